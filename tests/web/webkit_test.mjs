// The page in WebKitGTK (Debian's webkit2gtk-driver: WebKitWebDriver and
// its MiniBrowser, under Xvfb, W3C WebDriver), which lacks JSPI and so
// runs the Asyncify core: a tune's total, a key abort, Ctrl-Break, a
// second Ctrl-Break in a long WAIT and in a line without an end, the
// Stop control, a tap, the Tab order, a file picked while the page
// loads, a reload offline, and axe-core; and the workbench: a tune typed
// into the editor, its total and its picture, the place on the picture
// during the run, and a shared link.
//
// Settings from the environment (CTest sets them, and runs it under
// xvfb-run): ZUNDR_PAGE, ZUNDR_BINARY, ZUNDR_SOUND_CHECK as for
// page_test.mjs; WEBKIT_DRIVER and MINIBROWSER, the two programs.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { it } from './counted_cases.mjs';
import { crlf, runLinux } from './linux_run.mjs';
import { assertPictureOfTune, assertPlacesFollow, pictureLines, placesPolledInPage, readPicture } from './picture_case.mjs';
import { startPulse } from './pulse_server.mjs';
import { serveFolder } from './serve.mjs';
import { Keys, WebDriverSession } from './webdriver.mjs';

const kRate = 48000;
const ms = (n) => (n * kRate) / 1000;
const tone = (hz, count) => `TONE ${hz} ${count}`;
const wait = (count) => `WAIT ${count}`;

let server, url, scratch, pulse, env;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'zundr-webkit-'));
  ({ pulse, env } = await startPulse(scratch));
  ({ server, url } = await serveFolder(process.env.ZUNDR_PAGE));
});

after(async () => {
  pulse?.kill();
  server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// A fresh browser for each case: on two cores one MiniBrowser through
// many runs comes to hold up its audio thread for up to a second.
const startBrowser = () => WebDriverSession.start(process.env.WEBKIT_DRIVER || 'WebKitWebDriver', {
  browserName: 'MiniBrowser',
  'webkitgtk:browserOptions': { binary: process.env.MINIBROWSER, args: ['--automation'] },
}, env);

// The page in a fresh browser, loaded (at `at`, the tests' server by default).
async function openPage(at = url) {
  const session = await startBrowser();
  await session.goto(at);
  await session.waitFor(() => window.zundrPage && zundrPage.state !== 'loading');
  await allowSound(session);
  return session;
}

// The browser lets the page sound after a click on it.
async function allowSound(session) {
  await session.click('#status');
  await session.evaluate(() => { zundrPage.record = true; });
}

// Waits until the page's run number `run` has ended.
async function finish(session, run = 1) {
  await session.waitFor((n) => zundrPage.runs >= n && zundrPage.state !== 'running', [run]);
  return session.evaluate(async () => {
    const { late, lateBy, portLag, largestBurst } = await zundrPage.recording();
    return {
      exitCode: zundrPage.exitCode, late, lateBy, portLag, largestBurst, coreFile: zundrPage.coreFile, lead: zundrPage.leadFrames(),
      sharesMemory: zundrPage.sharesMemory(),
      screen: document.getElementById('screen').textContent,
    };
  });
}

const announced = (name) => `\r\nZunderlo v1.0\r\nMade by the Zunderlo authors.\r\n`
  + `The Zunderlo authors <authors@zunderlo.example>\r\n\r\nScanning ${name.toUpperCase()}...\r\n`;
const shown = (text) => text.replace(/\r\n/g, '\n');

describe('WebKit', () => {
  // Tones long enough that a key pressed early in the first is checked
  // after it, whatever WebKit's lead (up to some 250 ms).
  const threeTones = crlf([tone(440, 60), tone(660, 60), tone(880, 60)]);
  const longWait = crlf([tone(440, 10), wait(3000)]);
  const twice = (key, modifiers) => async (s) => { await s.press(key, modifiers); await s.press(key, modifiers); };
  const cases = [
    { what: 'a tune\'s total', text: crlf([tone(440, 10), wait(5), tone(660, 10)]), linux: true },
    { what: 'a key abort', text: threeTones, at: ms(50), act: (s) => s.press('a'), shows: crlf(['', 'Aborted after     0.60 seconds.']), code: 0 },
    { what: 'Ctrl+\\ is Ctrl-Break', text: threeTones, at: ms(50), act: (s) => s.press('\\', [Keys.Control]), shows: crlf(['^C']), code: 255 },
    { what: 'a second Ctrl+\\ in a 30 s WAIT ends the run at once', text: longWait, at: ms(50), act: twice('\\', [Keys.Control]), shows: crlf(['^C']), code: 255 },
    { what: 'a second Ctrl+Break in a line without an end ends the run at once', endless: true, act: twice(Keys.Pause, [Keys.Control]), shows: crlf(['^C']), code: 255 },
    { what: 'the Stop control', text: threeTones, at: ms(50), act: (s) => s.click('#stop'), shows: crlf(['', 'Aborted after     0.60 seconds.']), code: 0 },
    { what: 'a tap on the screen', text: threeTones, at: ms(50), act: (s) => s.click('#screen'), shows: crlf(['', 'Aborted after     0.60 seconds.']), code: 0 },
  ];
  for (const c of cases) {
    it(c.what, async (t) => {
      const session = await openPage();
      try {
        const name = c.endless ? 'endless.txt' : 'tune.txt';
        if (c.endless) {
          await session.evaluate(() => {
            const line = new Uint8Array(4096).fill(0x78);
            zundrPage.playFrom('endless.txt', (capacity) => line.subarray(0, Math.min(capacity, line.length)));
          });
          await session.waitFor(() => /Scanning ENDLESS\.TXT\.\.\.\n$/.test(document.getElementById('screen').textContent));
        } else {
          await session.evaluate((n, text) => { zundrPage.play(n, new TextEncoder().encode(text)); }, name, c.text);
        }
        if (c.at) await session.waitFor((s) => zundrPage.position() !== null && zundrPage.position() >= s, [c.at]);
        const started = Date.now();
        if (c.act) await c.act(session);
        const result = await finish(session);
        t.diagnostic(`lead over the audio clock ${(result.lead * 1000 / kRate).toFixed(1)} ms; `
          + `changes by ${result.sharesMemory ? 'shared memory' : 'messages'}`);
        // JSPI where the engine has it (WebKitGTK 2.54 has, 2.50 has not),
        // else the Asyncify core.
        const jspi = await session.evaluate(() => typeof WebAssembly.Suspending === 'function');
        assert.equal(result.coreFile, jspi ? 'zundr.wasm' : 'zundr-asyncify.wasm');
        // What came late is named with what WebKit did meanwhile: how far
        // its audio clock moved on while a message went to the worklet, and
        // the most it rendered at once (a held-up audio thread catching up).
        const msOf = (frames) => `${(frames * 1000 / kRate).toFixed(1)} ms`;
        assert.equal(result.late, 0, `tone changes that reached the worklet after their frame, up to ${msOf(result.lateBy)}`
          + ` (the lead ${msOf(result.lead)}; the clock moved up to ${msOf(result.portLag)} while a message went to the worklet;`
          + ` its largest burst ${msOf(result.largestBurst)})`);
        if (c.linux) {
          const linux = await runLinux(process.env.ZUNDR_BINARY, scratch, name, c.text);
          assert.equal(result.exitCode, linux.code);
          assert.equal(result.screen, shown(Buffer.from(linux.screen).toString('latin1')));
        } else {
          assert.equal(result.exitCode, c.code);
          assert.equal(result.screen, shown(announced(name) + c.shows));
          assert.ok(Date.now() - started < 3000, 'the run ended within 3 s');
        }
      } finally {
        await session.close();
      }
    });
  }

  it('takes the controls and the screen in the Tab order', async () => {
    const session = await openPage();
    try {
      const order = [];
      await session.evaluate(() => { document.activeElement?.blur(); });
      for (let i = 0; i < 4; i++) {
        await session.press(Keys.Tab);
        order.push(await session.evaluate(() => document.activeElement.id || document.activeElement.textContent));
      }
      assert.equal(order[0], 'pick-button');
      assert.ok(order.includes('screen') || order.slice(1).every((name) => name.endsWith('.txt')), order.join());
    } finally {
      await session.close();
    }
  });

  it('plays a file picked while the page loads once it is ready, and the same file picked again', async () => {
    const text = crlf([tone(440, 5)]);
    const file = join(mkdtempSync(join(scratch, 'pick-')), 'early.txt');
    writeFileSync(file, text);
    // The core comes late, so that the pick falls within the loading.
    const slow = await serveFolder(process.env.ZUNDR_PAGE, 0, { holdBack: (path) => (/^\/zundr.*\.wasm$/.test(path) ? 1500 : 0) });
    const session = await startBrowser();
    try {
      await session.goto(slow.url);
      await session.waitFor(() => window.zundrPage !== undefined);
      assert.equal(await session.evaluate(() => zundrPage.state), 'loading');
      await session.upload('#pick', file);
      await session.waitFor(() => zundrPage.state !== 'loading');
      await allowSound(session);
      const linux = await runLinux(process.env.ZUNDR_BINARY, scratch, 'early.txt', text);
      for (const run of [1, 2]) {
        if (run === 2) await session.upload('#pick', file);
        const result = await finish(session, run);
        assert.equal(result.exitCode, 0, `run ${run}`);
        assert.equal(result.screen, shown(Buffer.from(linux.screen).toString('latin1')), `run ${run}`);
      }
    } finally {
      await session.close();
      slow.server.close();
    }
  });

  it('goes on working offline after a reload', async () => {
    // A server of its own, stopped to take the network away for real.
    const own = await serveFolder(process.env.ZUNDR_PAGE);
    const session = await openPage(own.url);
    try {
      await session.waitFor(async () => (await navigator.serviceWorker.ready).active !== null);
      await new Promise((done) => { own.server.close(done); own.server.closeAllConnections(); });
      await session.reload();
      await session.waitFor(() => window.zundrPage && zundrPage.state === 'idle');
      await allowSound(session);
      await session.evaluate(() => [...document.querySelectorAll('#examples button')].find((b) => b.textContent === 'scale.txt').click());
      await session.waitFor((s) => zundrPage.position() !== null && zundrPage.position() >= s, [ms(100)]);
      await session.press('q');
      const result = await finish(session);
      assert.equal(result.exitCode, 0);
      assert.match(result.screen, /Scanning SCALE\.TXT\.\.\.\n\nAborted after +[\d.]+ seconds\.\n$/);
    } finally {
      await session.close();
    }
  });

  it('has no accessibility violations, idle and during a run', async () => {
    const session = await openPage();
    try {
      const axe = readFileSync(join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, 'node_modules/axe-core/axe.min.js'), 'utf8');
      await session.evaluate((source) => { (0, eval)(source); }, axe);
      const violations = () => session.evaluate(async () => (await axe.run()).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`));
      assert.deepEqual(await violations(), [], 'idle');
      await session.evaluate((t) => { zundrPage.play('long.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 300)]));
      await session.waitFor((s) => zundrPage.position() !== null && zundrPage.position() >= s, [ms(50)]);
      assert.deepEqual(await violations(), [], 'during a run');
      await session.click('#stop');
      await finish(session);
    } finally {
      await session.close();
    }
  });
});

describe('WebKit workbench', () => {
  const editorBytes = (session) => session.evaluate(() => Array.from(zundrPage.editorBytes()));

  it('plays a tune typed into the editor with its total, its lines ended CR LF, and draws it with the place heard on it', async () => {
    const session = await openPage();
    try {
      await session.evaluate(() => zundrPage.typeTune('picture.txt', ''));
      await session.type('#tune-text', pictureLines.join(Keys.Enter));
      const text = pictureLines.join('\r\n');
      assert.deepEqual(await editorBytes(session), [...Buffer.from(text, 'latin1')]);
      await session.click('#play-text');
      await session.waitFor(() => zundrPage.state === 'running' && zundrPage.whereHeard() !== null);
      const timeOfX = assertPictureOfTune(await session.evaluate(readPicture), 'picture.txt');
      const places = await placesPolledInPage((fn, ...args) => session.evaluate(fn, ...args));
      // Against the time shown only: WebKitGTK's audio clock moves in steps of up to 200 ms.
      assertPlacesFollow(places, timeOfX);
      const result = await finish(session);
      const linux = await runLinux(process.env.ZUNDR_BINARY, scratch, 'picture.txt', text);
      assert.equal(result.exitCode, linux.code);
      assert.equal(result.screen, shown(Buffer.from(linux.screen).toString('latin1')));
    } finally {
      await session.close();
    }
  });

  it('shares a tune by a link that reopens it byte for byte', async () => {
    const session = await openPage();
    try {
      await session.evaluate(() => zundrPage.typeTune('my tüne.txt', '; café\nTONE 440 5\n\nWAIT 3\n'));
      const written = await editorBytes(session);
      await session.click('#share');
      await session.waitFor(() => /^The link to /.test(document.getElementById('status').textContent));
      const link = await session.evaluate(() => document.getElementById('share-link').value);
      assert.match(link, /#name=.*&tune=[dp]\./);
      await session.goto('about:blank');
      await session.goto(link);
      await session.waitFor(() => /^Opened /.test(document.getElementById('status')?.textContent));
      assert.equal(await session.evaluate(() => document.getElementById('tune-name').value), 'my tüne.txt');
      assert.deepEqual(await editorBytes(session), written);
    } finally {
      await session.close();
    }
  });
});
