// The page in a real headless browser (Debian's chromium, driven by
// puppeteer-core), as a user has it: tunes played from the examples, the
// file picker and a drop; keys and Ctrl-Break; what the screen shows,
// byte for byte against the Linux binary; and what the audio worklet
// played, sample for sample against the Linux renderer.
//
// Settings from the environment (CTest sets them):
//   ZUNDR_PAGE         the built page's folder
//   ZUNDR_BINARY       the Linux binary, for the expected screens
//   ZUNDR_SOUND_CHECK  web_sound_check, for the recorded samples
//   ZUNDR_WAV_BINARY   zundr-wav, for the saved sound (its tests skip without it)
//   CHROMIUM           the browser (default: chromium on the PATH)
//   ZUNDR_ASYNCIFY     1: the page is told the browser lacks JSPI
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import puppeteer from 'puppeteer-core';
import { it } from './counted_cases.mjs';
import { bytesOf, crlf, runLinux as runLinuxBinary } from './linux_run.mjs';
import { assertPictureOfTune, assertPlacesFollow, pictureChangesIn, pictureLines, placesDuringRun, readPicture } from './picture_case.mjs';
import { pulseEnv, startPulse } from './pulse_server.mjs';
import { serveFolder } from './serve.mjs';

const kRate = 48000;
const kPage = process.env.ZUNDR_PAGE;
const kBinary = process.env.ZUNDR_BINARY;
const kSoundCheck = process.env.ZUNDR_SOUND_CHECK;
const kWavBinary = process.env.ZUNDR_WAV_BINARY;
// Set: every page runs the Asyncify core, as browsers without JSPI do.
const kAsyncify = process.env.ZUNDR_ASYNCIFY === '1';

// The browser: Debian's chromium (the DevTools protocol) or firefox-esr
// (WebDriver BiDi), both through puppeteer-core.
const kFirefox = process.env.ZUNDR_BROWSER === 'firefox';

function browserPath() {
  if (kFirefox) return process.env.FIREFOX || execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim();
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

let server, url, browser, scratch, pulse;

// Every wait on the browser is bounded: a command it never answers
// fails its case in this time, not the whole file at the test's limit.
const kProtocolTimeoutMs = 60000;

before(async () => {
  assert.ok(kPage && kBinary && kSoundCheck, 'ZUNDR_PAGE, ZUNDR_BINARY and ZUNDR_SOUND_CHECK must be set');
  scratch = mkdtempSync(join(tmpdir(), 'zundr-web-'));
  ({ server, url } = await serveFolder(kPage));
  browser = await launchBrowser();
});

let launches = 0;

async function launchBrowser() {
  // Each browser its own profile: one left by a browser before may still be locked.
  const own = join(scratch, `browser-${++launches}`);
  const userDataDir = join(own, 'profile');
  if (kFirefox) {
    // And its own sound server.
    pulse?.kill();
    ({ pulse } = await startPulse(own));
    return puppeteer.launch({
      browser: 'firefox', executablePath: browserPath(), headless: true, env: pulseEnv(own), userDataDir,
      protocolTimeout: kProtocolTimeoutMs,
      // Sound without a click first, as chromium's flag below allows.
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
    });
  }
  const args = [
    '--headless', '--disable-gpu', '--autoplay-policy=no-user-gesture-required', '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`,
  ];
  // The browser's sandbox cannot start as root (CI containers).
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: browserPath(), headless: true, args, protocolTimeout: kProtocolTimeoutMs });
}

// A fresh Firefox for a case: in one Firefox a few runs ended at once by
// a second Ctrl-Break leave the next page unanswering (two cores, Firefox
// ESR 153). A fresh one makes that rarer, not gone.
async function freshBrowserInFirefox() {
  if (!kFirefox) return;
  await browser.close();
  browser = await launchBrowser();
}

after(async () => {
  await browser?.close();
  pulse?.kill();
  server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});


// A fresh page, loaded, recording what the worklet plays.
async function openPage(prepare) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  if (kAsyncify) await page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
  if (prepare) await prepare(page);
  await page.goto(url);
  await page.waitForFunction(() => window.zundrPage && zundrPage.state !== 'loading');
  await page.evaluate(() => { zundrPage.record = true; });
  page.problems = problems;
  return page;
}

const runLinux = (name, text) => runLinuxBinary(kBinary, scratch, name, text);

// Plays a tune on the page; `during` runs while it plays. Returns what
// the page showed and played.
async function play(page, name, text, during) {
  await page.evaluate((n, t) => { zundrPage.play(n, new TextEncoder().encode(t)); }, name, text);
  if (during) await during(page);
  return finish(page);
}

// Waits until the page's run number `run` (its first by default) has
// ended. A picked or dropped file starts its run only once the browser
// has read it, so a page that is not running yet may not have begun.
// The end is asked for from here, a short command at a time, rather than
// waited for in the page: one wait there is one browser command, and a
// long tune's outlasts the bound every command has.
async function finish(page, run = 1, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (!(await page.evaluate((n) => zundrPage.runs >= n && zundrPage.state !== 'running', run))) {
    if (Date.now() >= deadline) throw new Error(`run ${run} did not end within ${timeout / 1000} s`);
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  return page.evaluate(async () => {
    const { samples, late, lateBy, behind } = await zundrPage.recording();
    const bytes = new Uint8Array(samples.buffer);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return {
      state: zundrPage.state,
      exitCode: zundrPage.exitCode,
      transcript: zundrPage.transcript(),
      writes: zundrPage.writes(),
      keysAt: zundrPage.keysAt.slice(),
      lead: zundrPage.leadFrames(),
      screen: document.getElementById('screen').textContent,
      status: document.getElementById('status').textContent,
      samples: btoa(binary),
      late,
      lateBy,
      behind,
      sharesMemory: zundrPage.sharesMemory(),
    };
  });
}

// What the screen must say: exactly the transcript, lines ended as lines.
function assertScreenShows(result, expectedBytes) {
  assert.deepEqual(Buffer.from(result.transcript).toString('latin1'), Buffer.from(expectedBytes).toString('latin1'));
  assert.equal(result.screen, Buffer.from(expectedBytes).toString('utf8').replace(/\r\n/g, '\n'));
  assert.match(result.status, new RegExp(`exit code ${result.exitCode}\\.`));
}

// The last line came once the sound before it had been heard: at the
// audio clock's position `samples` or later.
function assertShownAfter(result, samples) {
  const last = result.writes[result.writes.length - 1];
  assert.ok(last.at >= samples, `shown at sample ${last.at}, the sound ends at ${samples}`);
}

// The tune's length in samples, from its total line.
function totalSamples(result) {
  const figure = Buffer.from(result.transcript).toString('latin1').match(/([\d.]+) seconds total\.\r\n$/);
  assert.ok(figure, 'no total line');
  return Math.round(Number(figure[1]) * kRate);
}

// Checks the recorded samples with web_sound_check against `tune` (the
// lines that must have sounded); `tones`: each tone's pitch, length and
// onset as well.
function assertSoundOf(result, tune, { tones = false } = {}) {
  assert.equal(result.late, 0, `tone changes that reached the worklet after their frame, up to ${(result.lateBy * 1000 / kRate).toFixed(1)} ms (the lead ${(result.lead * 1000 / kRate).toFixed(1)} ms)`);
  const dir = mkdtempSync(join(scratch, 'sound-'));
  writeFileSync(join(dir, 'tune.txt'), tune, 'latin1');
  writeFileSync(join(dir, 'page.raw'), Buffer.from(result.samples, 'base64'));
  try {
    const args = [join(dir, 'tune.txt'), join(dir, 'page.raw')];
    execFileSync(kSoundCheck, tones ? ['--tones', ...args] : args, { encoding: 'utf8' });
  } catch (error) {
    // A page that fell behind the audio clock moved its timeline on: the tone before lasted longer.
    const behind = result.behind.length === 0 ? '' : `\nthe page fell behind the audio clock ${result.behind.length} times, by ${result.behind.map((f) => (f * 1000 / kRate).toFixed(1)).join(', ')} ms`;
    assert.fail(`the page's sound differs:\n${error.stdout}${behind}`);
  }
}

// From its first to its last sound, the page played what the Linux
// binary played through SDL's disk writer, sample for sample. Where
// another output took the Linux binary's sound (a sound server it
// prefers), there is no recording to hold against.
function assertSameSamplesAsLinux(result, linux, t) {
  if (!existsSync(linux.recording)) {
    t.diagnostic('the Linux binary wrote no disk recording: not compared');
    return;
  }
  const sounding = (bytes) => {
    const samples = new Int16Array(Uint8Array.from(bytes).buffer);
    let first = 0, last = samples.length;
    while (first < last && samples[first] === 0) first++;
    while (last > first && samples[last - 1] === 0) last--;
    return samples.subarray(first, last);
  };
  const page = sounding(Buffer.from(result.samples, 'base64'));
  const linuxSamples = sounding(readFileSync(linux.recording));
  assert.equal(page.length, linuxSamples.length, 'samples from the first to the last sound');
  const differ = page.findIndex((v, i) => v !== linuxSamples[i]);
  assert.equal(differ, -1, `sample ${differ} of the sound: ${page[differ]} on the page, ${linuxSamples[differ]} on Linux`);
}

// The audio clock's position on the run's timeline, in samples, once it
// has reached `samples`.
async function waitForPosition(page, samples) {
  try {
    await page.waitForFunction((s) => zundrPage.position() !== null && zundrPage.position() >= s,
      { polling: 2, timeout: 30000 }, samples);
  } catch (error) {
    // What the page was doing, if it still answers.
    const seen = await Promise.race([
      page.evaluate(() => JSON.stringify({ state: zundrPage.state, position: zundrPage.position(), status: document.getElementById('status').textContent })),
      new Promise((r) => { setTimeout(() => r('the page does not answer'), 5000); }),
    ]).catch((e) => e.message);
    throw new Error(`the audio clock did not reach sample ${samples} within 30 s: ${seen}`, { cause: error });
  }
}

const tone = (hz, count) => `TONE ${hz} ${count}`;
const wait = (count) => `WAIT ${count}`;
const ms = (n) => (n * kRate) / 1000;

describe('played tunes', () => {
  const cases = [
    {
      what: 'tones, pauses and rests of many lengths, each tone on its sample with its pitch',
      name: 'tune.txt',
      tones: true,
      lines: [tone(440, 25), wait(10), tone(262, 13), wait(3), tone(1000, 7), tone(18, 10), tone(2000, 4),
        wait(2), tone(523, 20), wait(1), tone(3000, 1), wait(1), tone(100, 30), wait(4), tone(4000, 2),
        tone(0, 3), tone(30, 21)],
    },
    { what: 'equal tones in a row, each restarting the wave', name: 'again.txt', lines: [tone(440, 10), tone(440, 10), tone(440, 10)] },
    { what: 'a tone of no length between two others', name: 'click.txt', lines: [tone(523, 5), tone(440, 0), wait(5), tone(660, 5)] },
    { what: 'a tune of no sound at all', name: 'quiet.txt', lines: ['; nothing but a comment', wait(0)] },
    { what: 'a lower-case name with a space and a letter beyond ASCII', name: 'my tüne.txt', lines: [tone(880, 5)] },
  ];
  for (const c of cases) {
    it(c.what, async (t) => {
      const text = crlf(c.lines);
      const page = await openPage();
      const [result, linux] = await Promise.all([play(page, c.name, text), runLinux(c.name, text)]);
      assert.equal(linux.code, 0);
      assert.equal(result.exitCode, 0);
      assertScreenShows(result, linux.screen);
      assertSoundOf(result, text, c);
      assertSameSamplesAsLinux(result, linux, t);
      assertShownAfter(result, totalSamples(result));
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it('every bundled example, from the list, one after another without a reload', async (t) => {
    const page = await openPage();
    const names = await page.$$eval('#examples button', (buttons) => buttons.map((b) => b.textContent));
    assert.ok(names.includes('scale.txt') && names.includes('rules.txt'), names.join());
    for (const name of names) {
      const text = readFileSync(join(kPage, 'examples', name), 'latin1');
      const linux = runLinux(name, text);
      const buttons = await page.$$('#examples button');
      await buttons[names.indexOf(name)].click();
      const result = await finish(page, names.indexOf(name) + 1);
      assert.equal(result.exitCode, 0, name);
      assertScreenShows(result, (await linux).screen);
      assertSoundOf(result, text);
      assertSameSamplesAsLinux(result, await linux, t);
      assertShownAfter(result, totalSamples(result));
    }
    assert.equal(await page.evaluate(() => zundrPage.runs), names.length);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

// The Linux binary's lines up to and with the announcement.
function upToAnnouncement(screen) {
  const text = Buffer.from(screen).toString('latin1');
  const end = text.indexOf('...\r\n', text.indexOf('Scanning ')) + 5;
  return bytesOf(text.slice(0, end));
}

// Presses `key` with `modifiers` held, as a user does.
async function press(page, key, modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
}

// One trial of a key case: the tune plays, the key goes in once the
// audio clock has reached `c.at`. The announcement is read in the same
// step as the position, so nothing lies between that step and the key.
async function keyTrial(c, text) {
  const page = await openPage();
  const result = await play(page, 'keys.txt', text, async () => {
    // A case with `seenBy` presses its key as late as the page's lead and
    // one clock step (by which the position moves) allow.
    const reached = await page.waitForFunction((at, seenBy) => {
      const position = zundrPage.position();
      const key = seenBy === null ? at : seenBy - zundrPage.leadFrames() - zundrPage.clockStep();
      return position !== null && position >= key && document.getElementById('screen').textContent;
    }, { polling: 2, timeout: 30000 }, c.at, c.seenBy ?? null);
    for (const key of c.before || []) await press(page, key);
    await press(page, c.key, c.modifiers);
    // The announcement is on the screen while the tune plays.
    assert.match(await reached.jsonValue(), /Scanning KEYS\.TXT\.\.\.\n$/);
  });
  result.problems = page.problems;
  await page.close();
  return result;
}

// A key that reaches the page before a tone's end less the page's lead
// over the audio clock (20 ms and one step of that clock, measured by
// the page as it plays) is seen by the check after that tone.
const kTrials = 5;

describe('keys', () => {
  const threeTones = [tone(440, 40), tone(660, 40), tone(880, 40)];
  const pauseFirst = [tone(440, 20), wait(40), tone(660, 20), tone(880, 20)];
  const abortAfter = (figure) => crlf(['', `Aborted after ${figure} seconds.`]);
  // `seenBy`: the case holds for a key that reaches the page the lead before then; a
  // trial whose key the browser delivered later is tried again.
  const cases = [
    { what: 'a letter while a tone sounds', lines: threeTones, at: ms(200), key: 'a', shows: abortAfter('    0.40'), code: 0, sounded: 1 },
    { what: 'F1, an extended key of two codes', lines: threeTones, at: ms(200), key: 'F1', shows: abortAfter('    0.40'), code: 0, sounded: 1 },
    { what: 'Ctrl+C, which is a key like any other', lines: threeTones, at: ms(200), key: 'KeyC', modifiers: ['Control'], shows: abortAfter('    0.40'), code: 0, sounded: 1 },
    { what: 'Enter, the lead and a clock step before the tone ends: the tune stops after that tone', lines: threeTones, seenBy: ms(400), key: 'Enter', shows: abortAfter('    0.40'), code: 0, sounded: 1 },
    { what: 'a key during a pause: the next tone sounds whole first', lines: pauseFirst, at: ms(400), key: 'Escape', shows: abortAfter('    0.80'), code: 0, sounded: 3 },
    { what: 'Ctrl+\\ is Ctrl-Break: the break mark and exit code 255', lines: threeTones, at: ms(200), key: 'Backslash', modifiers: ['Control'], shows: crlf(['^C']), code: 255, sounded: 1 },
    { what: 'Ctrl+Break (Pause)', lines: threeTones, at: ms(200), key: 'Pause', modifiers: ['Control'], shows: crlf(['^C']), code: 255, sounded: 1 },
    { what: 'Ctrl+Break (Cancel) during a pause, after keys typed before it', lines: pauseFirst, at: ms(400), key: 'Cancel', before: ['x', 'y'], shows: crlf(['^C']), code: 255, sounded: 3 },
  ];

  // The Linux binary's screen up to the announcement, the same for every
  // case: it plays the tune alone, not beside the browser's audio clock.
  let announced;
  before(async () => {
    announced = upToAnnouncement((await runLinux('keys.txt', crlf(threeTones))).screen);
  });

  for (const c of cases) {
    it(c.what, async (t) => {
      const text = crlf(c.lines);
      // A key that never came is no reason to try again: the checks below say so.
      const latest = (lead) => c.seenBy - lead;
      const late = (at, lead) => c.seenBy !== undefined && at !== undefined && at > latest(lead);
      let result;
      const arrivals = [];
      for (let trial = 0; trial < kTrials; trial++) {
        result = await keyTrial(c, text);
        const arrived = result.keysAt.at(-1);
        arrivals.push(arrived);
        if (!late(arrived, result.lead)) break;
        t.diagnostic(`trial ${trial + 1}: the key reached the page at ${(arrived * 1000 / kRate).toFixed(1)} ms, too late for this case`);
      }
      t.diagnostic(`the page's lead over the audio clock: ${(result.lead * 1000 / kRate).toFixed(1)} ms`);
      assert.ok(!late(arrivals.at(-1), result.lead),
        `in ${kTrials} trials the browser never delivered the key by ${(latest(result.lead) * 1000 / kRate).toFixed(1)} ms: at ${arrivals.map((a) => (a * 1000 / kRate).toFixed(1)).join(', ')} ms`);
      assert.equal(result.keysAt.length, (c.before || []).length + 1, 'every key reached the program');
      assert.equal(result.exitCode, c.code);
      assertScreenShows(result, [...announced, ...bytesOf(c.shows)]);
      const sounded = crlf(c.lines.slice(0, c.sounded));
      assertSoundOf(result, sounded);
      // The report or the mark comes once the tone it follows has been heard.
      assertShownAfter(result, ms(c.lines.slice(0, c.sounded).reduce((sum, line) => sum + 10 * Number(line.split(' ').pop()), 0)));
      assert.deepEqual(result.problems, []);
    });
  }
});

// Waits until the run has begun to play: the announcement is on the screen.
async function waitForAnnouncement(page) {
  await page.waitForFunction(() => /Scanning [^\n]*\.\.\.\n$/.test(document.getElementById('screen').textContent),
    { polling: 10, timeout: 30000 });
}

describe('ways out', () => {
  const longWait = crlf([tone(440, 10), wait(3000)]);
  const untilBreak = crlf(['^C']);
  const cases = [
    { what: 'a second Ctrl+\\ in a 30 s WAIT ends the run at once', text: longWait, at: ms(200),
      act: async (page) => { await press(page, 'Backslash', ['Control']); await press(page, 'Backslash', ['Control']); } },
    { what: 'a second Ctrl+Break in a line without an end ends the run at once', endless: true,
      act: async (page) => { await press(page, 'Pause', ['Control']); await press(page, 'Pause', ['Control']); } },
    { what: 'the Break control twice in a 30 s WAIT', text: longWait, at: ms(200),
      act: async (page) => { await page.click('#break'); await page.click('#break'); } },
    // Tones of 1 s: a click that Firefox through WebDriver BiDi delivers
    // 300 ms after it was sent (two busy cores) still comes within the first.
    { what: 'the Stop control: the tune stops after the tone that sounds', text: crlf([tone(440, 100), tone(660, 100)]), at: ms(100),
      act: (page) => page.click('#stop'), shows: crlf(['', 'Aborted after     1.00 seconds.']), code: 0 },
    { what: 'a tap on the screen is a key', text: crlf([tone(440, 100), tone(660, 100)]), at: ms(100),
      act: (page) => page.tap('#screen'), shows: crlf(['', 'Aborted after     1.00 seconds.']), code: 0 },
  ];
  let announced;
  before(async () => {
    announced = (name) => bytesOf(`\r\nZunderlo v1.0\r\nMade by the Zunderlo authors.\r\n`
      + `The Zunderlo authors <authors@zunderlo.example>\r\n\r\nScanning ${name.toUpperCase()}...\r\n`);
  });
  for (const c of cases) {
    it(c.what, async () => {
      await freshBrowserInFirefox();
      const page = await openPage();
      const name = c.endless ? 'endless.txt' : 'out.txt';
      if (c.endless) {
        await page.evaluate(() => {
          const line = new Uint8Array(4096).fill(0x78);
          zundrPage.playFrom('endless.txt', (capacity) => line.subarray(0, Math.min(capacity, line.length)));
        });
        await waitForAnnouncement(page);
        await new Promise((r) => setTimeout(r, 300));
      } else {
        await page.evaluate((n, t) => { zundrPage.play(n, new TextEncoder().encode(t)); }, name, c.text);
        await waitForPosition(page, c.at);
      }
      const started = Date.now();
      await c.act(page);
      const result = await finish(page);
      const took = Date.now() - started;
      assert.equal(result.exitCode, c.code ?? 255);
      assertScreenShows(result, [...announced(name), ...bytesOf(c.shows ?? untilBreak)]);
      assert.ok(took < 3000, `the run took ${took} ms to end`);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it('leaves the reload keys to the browser and Escape to both', async () => {
    await freshBrowserInFirefox();
    const page = await openPage();
    await page.evaluate((t) => { zundrPage.play('out.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 300)]));
    await waitForPosition(page, ms(50));
    const taken = await page.evaluate(() => [
      { key: 'F5' }, { key: 'r', ctrlKey: true }, { key: 'R', ctrlKey: true, shiftKey: true }, { key: 'Escape' },
    ].map((init) => {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      document.getElementById('screen').dispatchEvent(event);
      return [init.key, event.defaultPrevented, zundrPage.keysAt.length];
    }));
    assert.deepEqual(taken, [['F5', false, 0], ['r', false, 0], ['R', false, 0], ['Escape', false, 1]]);
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    await page.close();
  });
});

// zundr-wav's file for a tune: its bytes, and the messages it wrote.
function zundrWav(name, text) {
  const dir = mkdtempSync(join(scratch, 'wav-'));
  writeFileSync(join(dir, name), text, 'latin1');
  execFileSync(kWavBinary, [name, 'out.wav'], { cwd: dir, stdio: ['ignore', 'ignore', 'ignore'] });
  return readFileSync(join(dir, 'out.wav'));
}

// The page's WAV file of a tune, with what the run showed and how long the rendering took.
async function pageWav(page, name, text) {
  return page.evaluate(async (n, t) => {
    const started = performance.now();
    const { exitCode, screen, wav } = await zundrPage.renderWav(n, new TextEncoder().encode(t));
    const took = performance.now() - started;
    let binary = '';
    for (let i = 0; i < wav.length; i += 0x8000) binary += String.fromCharCode(...wav.subarray(i, i + 0x8000));
    return { exitCode, screen, took, wav: btoa(binary) };
  }, name, text);
}

function assertSameFile(pageBytes, linuxBytes, what) {
  assert.equal(pageBytes.length, linuxBytes.length, `${what}: the page's file has ${pageBytes.length} bytes, zundr-wav's ${linuxBytes.length}`);
  const differ = pageBytes.findIndex((v, i) => v !== linuxBytes[i]);
  assert.equal(differ, -1, `${what}: byte ${differ} differs`);
}

describe('saved sound', () => {
  it('renders every example and test tune to zundr-wav\'s file, byte for byte, faster than real time', async (t) => {
    if (!kWavBinary) return t.skip('ZUNDR_WAV_BINARY is not set');
    const page = await openPage();
    const examples = await page.evaluate(async () => {
      const names = await (await fetch('examples/index.json')).json();
      return Promise.all(names.map(async (name) => ({ name, text: await (await fetch(`examples/${name}`)).text() })));
    });
    const tunes = [
      ...examples,
      { name: 'rests.txt', text: crlf([wait(5), tone(440, 25), tone(0, 10), tone(18, 5), tone(262, 13), wait(3), tone(19, 20), tone(12000, 4), wait(7)]) },
      { name: 'rows.txt', text: crlf([tone(440, 10), tone(440, 10), tone(880, 0), tone(660, 3)]) },
      { name: 'lexical.txt', text: 'tone $1B8 1_0 remark\r Wait 5\r\nTONE\t440 10\r\n;TONE 1 1\r\nTONE 440Hz 10\r\nTONE 330 1\x1aTONE 880 10\r\n' },
      { name: 'lf.txt', text: 'TONE 440 10\nTONE 880 10\n' },
      { name: 'empty.txt', text: '' },
      { name: 'wrapped.txt', text: crlf([tone(440, 1), wait(-1)]) },
    ];
    for (const { name, text } of tunes) {
      const result = await pageWav(page, name, text);
      assert.equal(result.exitCode, 0, name);
      assertSameFile(Buffer.from(result.wav, 'base64'), zundrWav(name, text), name);
      const seconds = (Buffer.from(result.wav, 'base64').length - 44) / 2 / kRate;
      if (seconds >= 1) assert.ok(result.took < seconds * 1000, `${name}: ${seconds} s rendered in ${result.took} ms`);
      t.diagnostic(`${name}: ${seconds.toFixed(2)} s of sound in ${result.took.toFixed(1)} ms`);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('saves the last tune played with Download WAV, as NAME.wav, the same file as zundr-wav\'s', async (t) => {
    if (!kWavBinary) return t.skip('ZUNDR_WAV_BINARY is not set');
    const page = await openPage();
    assert.equal(await page.$eval('#download-wav', (b) => b.disabled), true, 'nothing to save before a tune');
    // Where the browser saves a download: told through the DevTools
    // protocol, which Firefox's WebDriver BiDi lacks.
    const downloads = mkdtempSync(join(scratch, 'downloads-'));
    if (!kFirefox) {
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    }
    const text = crlf([tone(523, 10), wait(5), tone(659, 10), tone(0, 5), tone(784, 20)]);
    const result = await play(page, 'my tune.txt', text);
    assert.equal(result.exitCode, 0);
    await page.focus('#download-wav');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^Saved /.test(document.getElementById('status').textContent), { timeout: 30000 });
    const status = await page.$eval('#status', (s) => s.textContent);
    assert.match(status, /^Saved my tune\.wav: 0\.50 seconds of sound, rendered in \d+ ms\.$/);
    const expected = zundrWav('my tune.txt', text);
    const offered = await page.evaluate(() => Array.from(zundrPage.lastWav));
    assertSameFile(Buffer.from(offered), expected, 'the file offered');
    // And what the page played: from its first sound on, the file's samples.
    const fromFirstSound = (samples) => samples.subarray(Math.max(0, samples.findIndex((v) => v !== 0)));
    const played = fromFirstSound(new Int16Array(Uint8Array.from(Buffer.from(result.samples, 'base64')).buffer));
    const file = fromFirstSound(new Int16Array(Uint8Array.from(expected.subarray(44)).buffer));
    assert.ok(played.length >= file.length, `the page played ${played.length} samples from its first sound, the file holds ${file.length}`);
    const differ = file.findIndex((v, i) => v !== played[i]);
    assert.equal(differ, -1, `sample ${differ} from the first sound: ${played[differ]} played, ${file[differ]} in the file`);
    if (kFirefox) {
      t.diagnostic('Firefox: the browser\'s own download is not checked');
      await page.close();
      return;
    }
    // The browser's own download, once it has finished writing it.
    const saved = join(downloads, 'my tune.wav');
    for (let i = 0; i < 100 && !existsSync(saved); i++) await new Promise((r) => { setTimeout(r, 50); });
    assert.ok(existsSync(saved), 'the browser saved no my tune.wav');
    assertSameFile(readFileSync(saved), expected, 'the downloaded file');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

// `count` tones of 10 ms, each change on its frame, the sound exact to
// the sample: the page must not lose its lead, little by little or at once.
function shortTonesCase(count) {
  it(`${count} tones of 10 ms, each change on its frame, the sound exact to the sample`, async (t) => {
    const lines = [];
    for (let i = 0; i < count; i++) lines.push(tone(i % 2 ? 880 : 440, 1));
    const text = crlf(lines);
    const playOnce = async () => {
      const page = await openPage();
      await page.evaluate((n, t) => { zundrPage.play(n, new TextEncoder().encode(t)); }, 'short.txt', text);
      const result = await finish(page, 1, 30000 + count * 20);
      await page.close();
      return result;
    };
    let result = await playOnce();
    // A machine busy with more than this test can hold the page or its
    // audio thread up past the whole lead, which the page counts; such
    // a run is played once more, in a fresh page, and that one must be
    // exact. A fault of the page's own timing comes back the second time.
    if (result.late > 0 || result.behind.length > 0) {
      t.diagnostic(`held up once (${result.late} changes late by up to ${result.lateBy} frames, `
        + `behind ${result.behind.length} times: ${result.behind.slice(0, 5).join(', ')} frames): played again`);
      result = await playOnce();
    }
    assert.equal(result.exitCode, 0);
    // The tests' server isolates the page, so the changes go by shared memory.
    assert.ok(result.sharesMemory, 'the changes went by messages');
    assert.equal(totalSamples(result), ms(10 * count));
    // Tones without a gap between them: the samples, not each tone, are compared.
    assertSoundOf(result, text);
  });
}

// A hundred seconds of them, a group of its own (CMake's
// ZUNDR_TEN_THOUSAND_TONES_TESTS): about every 30 s Chromium's garbage
// collector holds the page's main thread up, some 25 ms on two idle cores
// against a lead of about 40, and most of a second where anything else
// keeps a core busy (README).
describe('ten thousand tones', () => {
  shortTonesCase(10000);
});

describe('long tunes', () => {
  shortTonesCase(1000);

  it('a million tones of no length finish within three times the Linux binary\'s time', async (t) => {
    const count = 1000000;
    const text = crlf([tone(440, 0)]).repeat(count);
    const linuxStart = Date.now();
    const linux = await runLinux('million.txt', text);
    const linuxMs = Date.now() - linuxStart;
    assert.equal(linux.code, 0);
    const page = await openPage();
    await page.evaluate(() => { zundrPage.record = false; });
    // WebDriver BiDi (Firefox) gives no figure of the heap.
    const heap = async () => (kFirefox ? null : (await page.metrics()).JSHeapUsedSize);
    const heapBefore = await heap();
    const pageMs = await page.evaluate(async (n) => {
      const bytes = new TextEncoder().encode('TONE 440 0\r\n'.repeat(n));
      const start = performance.now();
      zundrPage.play('million.txt', bytes);
      while (zundrPage.state !== 'ended' && zundrPage.state !== 'failed') await new Promise((r) => setTimeout(r, 5));
      return performance.now() - start;
    }, count);
    const heapAfter = await heap();
    t.diagnostic(`figure: ${count} tones of no length: ${pageMs.toFixed(0)} ms on the page, ${linuxMs} ms on Linux; `
      + (kFirefox ? 'heap not measured' : `heap ${(heapBefore / 1e6).toFixed(1)} MB before, ${(heapAfter / 1e6).toFixed(1)} MB after`));
    const screen = await page.$eval('#screen', (e) => e.textContent);
    assert.equal(screen, Buffer.from(linux.screen).toString('latin1').replace(/\r\n/g, '\n'));
    assert.ok(pageMs < 3 * linuxMs, `${pageMs.toFixed(0)} ms on the page, ${linuxMs} ms on Linux`);
    // Nothing kept per tone: the heap grows by less than the file's own size.
    if (!kFirefox) assert.ok(heapAfter - heapBefore < text.length, `the heap grew by ${heapAfter - heapBefore} bytes`);
    await page.close();
  });
});

describe('the page', () => {
  it('plays a file from the picker under its own name', async () => {
    const name = 'Picked Tune.txt';
    const text = crlf([tone(440, 10), wait(5), tone(660, 10)]);
    const file = join(mkdtempSync(join(scratch, 'pick-')), name);
    writeFileSync(file, text);
    const page = await openPage();
    const linux = runLinux(name, text);
    const input = await page.$('#pick');
    await input.uploadFile(file);
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assertScreenShows(result, (await linux).screen);
    assertSoundOf(result, text, { tones: true });
    await page.close();
  });

  it('plays a file picked while the page loads once it is ready, and the same file picked again', async () => {
    const name = 'early.txt';
    const text = crlf([tone(440, 5)]);
    const file = join(mkdtempSync(join(scratch, 'pick-')), name);
    writeFileSync(file, text);
    // The core comes late from a server of its own, so that the pick falls within the loading.
    const slow = await serveFolder(kPage, 0, { holdBack: (path) => (/^\/zundr.*\.wasm$/.test(path) ? 1500 : 0) });
    const page = await browser.newPage();
    await page.goto(slow.url);
    await page.waitForSelector('#pick');
    assert.equal(await page.evaluate(() => zundrPage.state), 'loading');
    await (await page.$('#pick')).uploadFile(file);
    await page.evaluate(() => { zundrPage.record = true; });
    const linux = await runLinux(name, text);
    const first = await finish(page, 1);
    assert.equal(first.exitCode, 0);
    assertScreenShows(first, linux.screen);
    await (await page.$('#pick')).uploadFile(file);
    const second = await finish(page, 2);
    assert.equal(second.exitCode, 0);
    assertScreenShows(second, linux.screen);
    await page.close();
    slow.server.close();
  });

  it('refuses a file picked during a run, with a word that says so', async () => {
    const file = join(mkdtempSync(join(scratch, 'pick-')), 'second.txt');
    writeFileSync(file, crlf([tone(440, 5)]));
    const page = await openPage();
    await page.evaluate((t) => { zundrPage.play('first.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 100)]));
    await waitForPosition(page, ms(50));
    await (await page.$('#pick')).uploadFile(file);
    await page.waitForFunction(() => /^Busy: second\.txt is not played/.test(document.getElementById('status').textContent));
    assert.ok(await page.$eval('#status', (e) => e.classList.contains('problem')));
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assert.equal(await page.evaluate(() => zundrPage.runs), 1);
    await page.close();
  });

  it('plays a dropped file', async () => {
    const name = 'dropped.txt';
    const text = crlf([tone(523, 10)]);
    const page = await openPage();
    const linux = runLinux(name, text);
    await page.evaluate((n, t) => {
      const data = new DataTransfer();
      data.items.add(new File([t], n, { type: 'text/plain' }));
      document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, name, text);
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assertScreenShows(result, (await linux).screen);
    assertSoundOf(result, text);
    assert.equal(await page.$eval('#drop-note', (e) => e.hidden), true);
    await page.close();
  });

  it('goes on working offline once loaded, and after a reload offline', async () => {
    // A server of its own, stopped to take the network away for real.
    const own = await serveFolder(kPage);
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(own.url);
    await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null
      && zundrPage.state === 'idle');
    await new Promise((done) => { own.server.close(done); own.server.closeAllConnections(); });
    const linux = runLinux('scale.txt', readFileSync(join(kPage, 'examples', 'scale.txt'), 'latin1'));
    const playScale = async () => {
      await page.waitForFunction(() => zundrPage.state === 'idle' || zundrPage.state === 'ended');
      await page.evaluate(() => { zundrPage.record = true; });
      await page.$$eval('#examples button', (buttons) => buttons.find((b) => b.textContent === 'scale.txt').click());
      await waitForPosition(page, ms(100));
      await press(page, 'q');
    };
    for (const reload of [false, true]) {
      if (reload) await page.reload();
      await playScale();
      const result = await finish(page, 1);  // the reload begins the count again
      assert.equal(result.exitCode, 0, reload ? 'after the reload' : 'before the reload');
      assertScreenShows(result, [...upToAnnouncement((await linux).screen), ...bytesOf(crlf(['', 'Aborted after     0.25 seconds.']))]);
    }
    // Every file of the page is kept, the examples too (the worker itself the browser keeps).
    const kept = await page.evaluate(async () => (await (await caches.open('zundr-page')).keys())
      .map((r) => decodeURIComponent(new URL(r.url).pathname.slice(1))));
    const pageFiles = readdirSync(kPage).filter((f) => f !== 'examples' && f !== 'offline_worker.js')
      .concat(readdirSync(join(kPage, 'examples')).map((f) => `examples/${f}`));
    assert.deepEqual(pageFiles.filter((f) => !kept.includes(f)), [], 'files not kept for offline use');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('plays through the Asyncify core where the browser lacks JSPI', async () => {
    const page = await openPage((p) => p.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; }));
    assert.equal(await page.evaluate(() => zundrPage.coreFile), 'zundr-asyncify.wasm');
    const text = crlf([tone(440, 10), wait(5), tone(660, 10)]);
    const [result, linux] = await Promise.all([play(page, 'async.txt', text), runLinux('async.txt', text)]);
    assert.equal(result.exitCode, 0);
    assertScreenShows(result, linux.screen);
    assertSoundOf(result, text, { tones: true });
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('plays in silence with the timing kept where the browser has no sound output', async () => {
    // A context that never runs, as Firefox's without a sound server.
    const page = await openPage((p) => p.evaluateOnNewDocument(() => {
      const Original = AudioContext;
      window.AudioContext = class extends Original {
        constructor(options) {
          super(options);
          this.suspend();
        }

        get state() { return 'suspended'; }

        resume() { return Promise.resolve(); }
      };
    }));
    const text = crlf([tone(440, 50), wait(30)]);
    const started = Date.now();
    // Chromium asks for a click first; the context does not run after it either.
    // Firefox, told to allow sound, does not ask.
    const clicked = async (p) => {
      const said = await p.waitForFunction(() => /^(Click or press a key|No sound output was found)/.exec(document.getElementById('status').textContent)?.[1]);
      if (await said.jsonValue() === 'No sound output was found') return;
      await p.click('#status');
      await p.waitForFunction(() => /^No sound output was found/.test(document.getElementById('status').textContent));
    };
    const [result, linux] = await Promise.all([play(page, 'silent.txt', text, clicked), runLinux('silent.txt', text)]);
    assert.equal(result.exitCode, 0);
    assertScreenShows(result, linux.screen);
    // The total came once the page's own clock had passed the tune's length.
    assertShownAfter(result, totalSamples(result));
    assert.ok(Date.now() - started >= 800, `the run took ${Date.now() - started} ms, the tune 800 ms`);
    assert.equal(await page.evaluate(() => zundrPage.soundOutput), false);
    await page.close();
  });

  it('says which feature is missing where the browser cannot run it', async () => {
    const page = await openPage((p) => p.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; }));
    assert.equal(await page.evaluate(() => zundrPage.state), 'unsupported');
    assert.equal(await page.$eval('#status', (e) => e.textContent),
      'This browser cannot run Zunderlo: it lacks the Web Audio API\'s AudioWorklet.');
    await page.close();
  });

  it('maps browser keys to the PC\'s codes', async () => {
    const page = await openPage();
    const table = [
      [{ key: 'a' }, { code: 0x1e61 }],
      [{ key: 'A', shiftKey: true }, { code: 0x1e41 }],
      [{ key: ' ' }, { code: 0x3920 }],
      [{ key: 'Enter' }, { code: 0x1c0d }],
      [{ key: 'Escape' }, { code: 0x011b }],
      [{ key: 'Backspace' }, { code: 0x0e08 }],
      [{ key: 'Tab' }, { code: 0x0f09 }],
      [{ key: 'Tab', shiftKey: true }, { code: 0x0f00 }],
      [{ key: 'F1' }, { code: 0x3b00 }],
      [{ key: 'F12' }, { code: 0x8600 }],
      [{ key: 'F1', ctrlKey: true }, { code: 0x5e00 }],
      [{ key: 'ArrowUp' }, { code: 0x4800 }],
      [{ key: 'Delete' }, { code: 0x5300 }],
      [{ key: 'c', ctrlKey: true }, { code: 0x2e03 }],
      [{ key: '[', ctrlKey: true }, { code: 0x011b }],
      [{ key: 'x', altKey: true }, { code: 0x2d00 }],
      [{ key: '1', altKey: true }, { code: 0x7800 }],
      [{ key: 'é' }, { code: 0x00e9 }],
      [{ key: '\\', code: 'Backslash', ctrlKey: true }, { ctrlBreak: true }],
      [{ key: 'Pause' }, { ctrlBreak: true }],
      [{ key: 'Cancel', ctrlKey: true }, { ctrlBreak: true }],
      [{ key: 'Shift', shiftKey: true }, null],
      [{ key: 'Control', ctrlKey: true }, null],
      [{ key: 'Dead' }, null],
    ];
    const got = await page.evaluate(async (events) => {
      const { pcKeyOf } = await import('./key_map.js');
      const stub = new Proxy({}, { get: () => () => 0 });
      const { instance } = await WebAssembly.instantiate(await (await fetch('zundr.wasm')).arrayBuffer(), { zundr: stub });
      return events.map((init) => pcKeyOf(new KeyboardEvent('keydown', init), instance.exports));
    }, table.map(([event]) => event));
    table.forEach(([event, expected], i) => assert.deepEqual(got[i], expected, JSON.stringify(event)));
    await page.close();
  });

  it('has no accessibility violations, idle and during a run', async () => {
    const page = await openPage();
    const violations = async () => {
      await page.addScriptTag({ path: join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, 'node_modules/axe-core/axe.min.js') });
      return page.evaluate(async () => (await axe.run()).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`));
    };
    assert.deepEqual(await violations(), [], 'idle');
    await page.evaluate((t) => { zundrPage.play('long.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 300)]));
    await waitForPosition(page, ms(50));
    assert.deepEqual(await violations(), [], 'during a run');
    await page.click('#stop');
    await finish(page);
    await page.close();
  });

  it('takes the file chooser first in the Tab order, opens it with Enter and Space, and rings the focus', async () => {
    const page = await openPage();
    // The contrast of each focused element's ring against the page.
    const focused = () => page.evaluate(() => {
      const luminance = (colour) => {
        const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
          const c = Number(v) / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const element = document.activeElement;
      const style = getComputedStyle(element);
      const [a, b] = [luminance(style.outlineColor), luminance(getComputedStyle(document.body).backgroundColor)];
      return { id: element.id || element.textContent, ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
        contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
    });
    const order = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.equal(order[0].id, 'pick-button');
    for (const f of order) assert.ok(f.ring && f.contrast >= 3, `${f.id}: ring ${f.ring}, contrast ${f.contrast.toFixed(2)}`);
    await page.focus('#screen');
    const screen = await focused();
    assert.ok(screen.ring && screen.contrast >= 3, `the screen: contrast ${screen.contrast.toFixed(2)}`);
    // Each key clicks the hidden file input, which opens the browser's
    // chooser (held back here: a test cannot close a real one reliably).
    await page.evaluate(() => {
      window.chooserClicks = 0;
      document.getElementById('pick').addEventListener('click', (event) => { event.preventDefault(); window.chooserClicks++; });
    });
    for (const [key, clicks] of [['Enter', 1], [' ', 2]]) {
      await page.focus('#pick-button');
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => window.chooserClicks), clicks, key);
    }
    await page.close();
  });

  // The looks of the screen's cursor, seen every 50 ms for 1.2 s of a tune.
  const cursorLooks = (page) => page.evaluate(async () => {
    const seen = new Set();
    for (let i = 0; i < 24; i++) {
      seen.add(getComputedStyle(document.getElementById('screen'), '::after').visibility);
      await new Promise((r) => setTimeout(r, 50));
    }
    return [...seen].sort();
  });

  it('blinks the screen\'s cursor while a tune plays, drawing nothing between', async () => {
    const page = await openPage();
    await page.evaluate((t) => { zundrPage.play('long.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 300)]));
    await waitForPosition(page, ms(50));
    assert.deepEqual(await cursorLooks(page), ['hidden', 'visible']);
    // No animation: the browser draws only when something changes.
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0);
    await page.keyboard.press('q');
    await finish(page);
    await page.close();
  });

  it('fits a 390 px phone, stops blinking for reduced motion, and follows a light scheme', async (t) => {
    // A phone's touch and the media features are emulated through the
    // DevTools protocol alone: in Firefox the width and the tap are checked.
    const page = await openPage(async (p) => {
      if (kFirefox) {
        await p.setViewport({ width: 390, height: 844 });
        return;
      }
      await p.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
      await p.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }, { name: 'prefers-color-scheme', value: 'light' }]);
    });
    await page.evaluate((t) => { zundrPage.play('long.txt', new TextEncoder().encode(t)); }, crlf([tone(440, 300)]));
    await waitForPosition(page, ms(50));
    const look = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth,
      background: getComputedStyle(document.body).backgroundColor,
      picture: document.querySelector('#picture svg').getBoundingClientRect().right,
      tone: getComputedStyle(document.querySelector('#picture .tone')).fill,
    }));
    assert.ok(look.width <= 390, `the page is ${look.width} px wide`);
    assert.ok(look.picture > 300 && look.picture <= 390, `the picture ends at ${look.picture} px`);
    if (kFirefox) {
      t.diagnostic('Firefox: reduced motion and the light scheme are not emulated');
    } else {
      assert.deepEqual(await cursorLooks(page), ['visible']);
      assert.equal(look.tone, 'rgb(0, 87, 184)', 'the picture in the light scheme');
      assert.equal(look.background, 'rgb(250, 250, 250)');
    }
    await page.tap('#screen');
    const result = await finish(page);
    assert.match(Buffer.from(result.transcript).toString('latin1'), /Aborted after +3\.00 seconds\.\r\n$/);
    await page.close();
  });

  it('reports the time from loading to the first tone', async () => {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.zundrPage && zundrPage.state === 'idle');
    await page.$$eval('#examples button', (buttons) => buttons.find((b) => b.textContent === 'scale.txt').click());
    await page.waitForFunction(() => zundrPage.position() !== null && zundrPage.position() > 0);
    const { ready, firstTone } = await page.evaluate(() => ({ ready: zundrPage.loadedAt, firstTone: zundrPage.firstToneAt }));
    assert.ok(ready > 0 && firstTone > ready, `ready ${ready}, first tone ${firstTone}`);
    console.log(`figure: page ready ${ready.toFixed(0)} ms after the start of loading, first tone ${firstTone.toFixed(0)} ms`);
    await page.keyboard.press('q');
    await page.waitForFunction(() => zundrPage.state === 'ended');
    await page.close();
  });
});

// The editor's bytes, as Play would play them.
const latin1 = (text) => [...Buffer.from(text, 'latin1')];
const editorBytes = (page) => page.evaluate(() => Array.from(zundrPage.editorBytes()));

describe('workbench', () => {
  it('plays a tune typed into the editor with the right total, its lines ended CR LF', async () => {
    const page = await openPage();
    await page.click('#tune-name', { count: 3 });
    await page.keyboard.type('typed.txt');
    await page.click('#tune-text');
    // Typed as a user types: Enter between the lines, a comment that does nothing.
    const lines = ['; a comment', tone(440, 12), wait(5), 'tone 660 8', tone(18, 3)];
    await page.keyboard.type(`${lines.join('\n')}\n`);
    assert.equal(await page.$eval('#caret', (e) => e.textContent), 'Line 6, column 1');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('End');
    assert.equal(await page.$eval('#caret', (e) => e.textContent), `Line 5, column ${tone(18, 3).length + 1}`);
    const text = crlf(lines);
    assert.deepEqual(await editorBytes(page), [...bytesOf(text)]);
    const linux = runLinux('typed.txt', text);
    await page.keyboard.press('Tab');  // to Play, by keyboard
    assert.equal(await page.evaluate(() => document.activeElement.id), 'play-text');
    await page.keyboard.press('Enter');
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assertScreenShows(result, (await linux).screen);
    assert.match(Buffer.from(result.transcript).toString('latin1'), / {4}0\.28 seconds total\.\r\n$/);
    assertSoundOf(result, text);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('loads an opened file into the editor, plays it as the program reads it, and Play plays the text as shown', async () => {
    const cases = [
      // Line ends the editor keeps: the same bytes come back.
      { what: 'CR LF', name: 'crlf.txt', bytes: latin1(crlf([tone(440, 5), wait(2)])), same: true },
      { what: 'a byte that is not UTF-8', name: 'pc.txt', bytes: latin1(`; caf\xe9\r\n${tone(523, 5)}\r\n`), same: true },
      { what: 'UTF-8', name: 'utf8.txt', bytes: [...Buffer.from(`; café\r\n${tone(523, 5)}\r\n`, 'utf8')], same: true },
      // LF alone: one long line to the program, three lines in the editor.
      { what: 'LF alone', name: 'lf.txt', bytes: latin1(`${tone(440, 5)}\n${tone(660, 5)}\n`), shown: crlf([tone(440, 5), tone(660, 5)]) },
      { what: 'CR alone', name: 'cr.txt', bytes: latin1(`${tone(440, 5)}\r${tone(660, 5)}\r`), shown: crlf([tone(440, 5), tone(660, 5)]) },
    ];
    const page = await openPage();
    let runs = 0;
    for (const c of cases) {
      const file = join(mkdtempSync(join(scratch, 'pick-')), c.name);
      writeFileSync(file, Uint8Array.from(c.bytes));
      await (await page.$('#pick')).uploadFile(file);
      const picked = await finish(page, ++runs);
      const asRead = await runLinux(c.name, Buffer.from(c.bytes).toString('latin1'));
      assertScreenShows(picked, asRead.screen);
      assert.equal(await page.$eval('#tune-name', (e) => e.value), c.name, c.what);
      const expected = c.same ? c.bytes : [...bytesOf(c.shown)];
      assert.deepEqual(await editorBytes(page), [...expected], c.what);
      await page.click('#play-text');
      const played = await finish(page, ++runs);
      const asShown = await runLinux(c.name, Buffer.from(expected).toString('latin1'));
      assertScreenShows(played, asShown.screen);
    }
    // An example too, the same bytes as the bundled file.
    await page.$$eval('#examples button', (buttons) => buttons.find((b) => b.textContent === 'rules.txt').click());
    await finish(page, ++runs);
    assert.deepEqual(await editorBytes(page), [...readFileSync(join(kPage, 'examples', 'rules.txt'))]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('saves the text as written, CR LF, under the name given; Ctrl+Enter plays it; the text is read-only while it plays', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      window.offered = [];
      HTMLAnchorElement.prototype.click = function click() { window.offered.push(this.download); };
    });
    await page.evaluate(() => zundrPage.typeTune('saved.txt', ''));
    await page.click('#tune-text');
    await page.keyboard.type('TONE 440 40\nWAIT 1');
    await page.click('#save-text');
    assert.deepEqual(await page.evaluate(() => window.offered), ['saved.txt']);
    assert.deepEqual(await page.evaluate(() => Array.from(zundrPage.lastSavedText)), [...bytesOf('TONE 440 40\r\nWAIT 1')]);
    await page.click('#tune-text');
    await press(page, 'Enter', ['Control']);
    await waitForPosition(page, ms(100));
    assert.equal(await page.$eval('#tune-text', (e) => e.readOnly), true);
    await page.keyboard.press('x');  // a key for the program, not the text
    const result = await finish(page);
    assert.match(Buffer.from(result.transcript).toString('latin1'), /Aborted after +0\.40 seconds\.\r\n$/);
    assert.equal(await page.$eval('#tune-text', (e) => [e.readOnly, e.value].join()), 'false,TONE 440 40\nWAIT 1');
    await page.close();
  });

  it('shows the line that sounds, the tone as the timer sounds it and its note, and the time, as the sound is heard', async () => {
    const lines = ['; the first line does nothing', tone(440, 40), '; nor does this one', wait(20), tone(262, 40), tone(1000, 30), 'an ignored line', tone(330, 30)];
    // Each sounding line's line number, span in ms and what the page must show.
    const timer = (hz) => 1193182 / Math.floor(1193181 / hz);
    const spans = [
      { line: 2, from: 0, to: 400, tone: `${timer(440).toFixed(2)} Hz, A4` },
      { line: 4, from: 400, to: 600, tone: 'silence' },
      { line: 5, from: 600, to: 1000, tone: `${timer(262).toFixed(2)} Hz, C4` },
      { line: 6, from: 1000, to: 1300, tone: `${timer(1000).toFixed(2)} Hz, B5` },
      { line: 8, from: 1300, to: 1600, tone: `${timer(330).toFixed(2)} Hz, E4` },
    ];
    const spanAt = (msHeard) => spans.find((s) => msHeard >= s.from && msHeard < s.to);
    const page = await openPage();
    await page.evaluate((t) => zundrPage.typeTune('where.txt', t), lines.join('\n'));
    await page.click('#play-text');
    await page.waitForFunction(() => zundrPage.state === 'running' && zundrPage.whereHeard() !== null);
    assert.equal(await page.$eval('#total', (e) => e.textContent), '1.60');
    const samples = [];
    for (;;) {
      const s = await page.evaluate(() => ({
        running: zundrPage.state === 'running',
        where: zundrPage.whereHeard(),
        shown: {
          line: document.getElementById('now-line-number').textContent,
          tone: document.getElementById('now-tone').textContent,
          elapsed: Number(document.getElementById('elapsed').textContent),
          progress: document.getElementById('progress').value,
          bar: !document.getElementById('now-line').hidden,
        },
      }));
      if (!s.running) break;
      samples.push(s);
      await new Promise((r) => setTimeout(r, 15));
    }
    // What the page shows lags what is heard by up to its time between
    // updates, a frame and a late wake-up.
    const lagMs = await page.evaluate(() => zundrPage.followMs) + 40;
    const seen = new Set();
    for (const { where, shown } of samples) {
      const heardMs = where.heard * 1000 / kRate;
      // Away from a change, by more than that.
      const span = spanAt(heardMs);
      if (!span || heardMs - span.from < lagMs || span.to - heardMs < 10) continue;
      seen.add(span.line);
      assert.equal(where.line, span.line, `at ${heardMs.toFixed(0)} ms`);
      assert.equal(shown.line, String(span.line), `shown at ${heardMs.toFixed(0)} ms`);
      assert.equal(shown.tone, span.tone, `at ${heardMs.toFixed(0)} ms`);
      assert.ok(shown.bar, 'the line is highlighted');
      assert.ok(Math.abs(shown.elapsed * 1000 - heardMs) <= lagMs, `elapsed ${shown.elapsed} s at ${heardMs.toFixed(0)} ms`);
      assert.ok(Math.abs(shown.progress - heardMs / 1600) <= lagMs / 1600, `progress ${shown.progress} at ${heardMs.toFixed(0)} ms`);
    }
    assert.deepEqual([...seen].sort((a, b) => a - b), [2, 4, 5, 6, 8], 'every sounding line was seen');
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assert.equal(await page.$eval('#now-line', (e) => e.hidden), true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('sets the volume and mutes by keyboard, keeps both across a reload, and leaves what the worklet renders as it was', async () => {
    const page = await openPage();
    const state = () => page.evaluate(() => ({
      value: document.getElementById('volume').value,
      pressed: document.getElementById('mute').getAttribute('aria-pressed'),
      gain: zundrPage.outputGain(),
    }));
    assert.deepEqual(await state(), { value: '100', pressed: 'false', gain: 1 });
    await page.focus('#volume');
    await page.keyboard.press('Home');
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
    assert.deepEqual(await state(), { value: '50', pressed: 'false', gain: 0.25 });
    await page.focus('#mute');
    await page.keyboard.press(' ');
    assert.deepEqual(await state(), { value: '50', pressed: 'true', gain: 0 });
    await page.reload();
    await page.waitForFunction(() => zundrPage.state === 'idle');
    assert.deepEqual(await state(), { value: '50', pressed: 'true', gain: 0 });
    await page.focus('#mute');
    await page.keyboard.press('Enter');
    assert.deepEqual(await state(), { value: '50', pressed: 'false', gain: 0.25 });
    // The level is the output's: the tone rendered is the PC's, as zundr-wav writes it.
    await page.evaluate(() => { zundrPage.record = true; });
    const text = crlf([tone(440, 10), wait(5), tone(660, 10)]);
    const result = await play(page, 'quiet.txt', text);
    assertSoundOf(result, text, { tones: true });
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('shares a tune by a link that reopens it byte for byte, compressed or, without CompressionStream, as it is', async () => {
    const name = 'my tüne & co.txt';
    const text = `; café, 100% ${'TONE 440 5\n'.repeat(3)}\x1a after the end\nWAIT 3   \n  TONE 880 5\n`;
    for (const compressed of [true, false]) {
      const page = await openPage(compressed ? undefined : (p) => p.evaluateOnNewDocument(() => { delete window.CompressionStream; }));
      await page.evaluate((n, t) => zundrPage.typeTune(n, t), name, text);
      const written = await editorBytes(page);
      await page.focus('#share');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => /^The link to /.test(document.getElementById('status').textContent));
      const link = await page.$eval('#share-link', (e) => e.value);
      assert.equal(link, await page.evaluate(() => location.href));
      assert.match(link, compressed ? /[#&]tune=d\./ : /[#&]tune=p\./);
      await page.close();
      const opened = await browser.newPage();
      await opened.goto(link);
      await opened.waitForFunction(() => /^Opened /.test(document.getElementById('status')?.textContent));
      assert.equal(await opened.$eval('#tune-name', (e) => e.value), name);
      assert.deepEqual(await editorBytes(opened), written, compressed ? 'deflate-raw' : 'plain');
      await opened.close();
    }
  });

  it('refuses to share a tune too large for an address, and says what is wrong with a link too long or damaged', async () => {
    const page = await openPage();
    // Comments that do not compress: random hexadecimal, 60 KB.
    let noise = '';
    for (let i = 0; i < 1500; i++) noise += `; ${[...Array(38)].map(() => Math.floor(Math.random() * 16).toString(16)).join('')}\n`;
    await page.evaluate((t) => zundrPage.typeTune('big.txt', t), noise);
    const before = await page.evaluate(() => location.href);
    await page.click('#share');
    await page.waitForFunction(() => /^Too large to share: big\.txt needs \d+ KB/.test(document.getElementById('status').textContent));
    assert.ok(await page.$eval('#status', (e) => e.classList.contains('problem')));
    assert.equal(await page.evaluate(() => location.href), before, 'no link made');
    assert.equal(await page.$eval('#share-link', (e) => e.hidden), true);
    await page.close();
    const links = [
      { hash: `#name=long.txt&tune=p.${'A'.repeat(40000)}`, says: /^This link does not open a tune: its tune is too large for a link \(40 KB, at most 32 KB\)\.$/ },
      { hash: '#name=cut.txt&tune=d.q1ZUK', says: /^This link does not open a tune: its tune cannot be read/ },
      { hash: '#name=bad.txt&tune=x.AAAA', says: /^This link does not open a tune: its tune cannot be read/ },
    ];
    for (const l of links) {
      const opened = await browser.newPage();
      await opened.goto(`${url}${l.hash}`);
      await opened.waitForFunction(() => /^This link/.test(document.getElementById('status')?.textContent));
      assert.match(await opened.$eval('#status', (e) => e.textContent), l.says);
      assert.equal(await opened.$eval('#tune-text', (e) => e.value), '');
      await opened.close();
    }
  });

  it('draws the typed tune\'s tones and rests in order with their lengths, the lines that do nothing as such, and the place as it is heard', async () => {
    const page = await openPage();
    await page.evaluate(() => zundrPage.typeTune('picture.txt', ''));
    await page.click('#tune-text');
    await page.keyboard.type(pictureLines.join('\n'));
    await page.click('#play-text');
    await page.waitForFunction(() => zundrPage.state === 'running' && zundrPage.whereHeard() !== null);
    const timeOfX = assertPictureOfTune(await page.evaluate(readPicture), 'picture.txt');
    const places = await placesDuringRun((fn) => page.evaluate(fn));
    // Behind by the page's time between updates, a step of the test's own and one of the audio clock's.
    assertPlacesFollow(places, timeOfX, await page.evaluate(() => zundrPage.followMs) + 40);
    const result = await finish(page);
    assert.equal(result.exitCode, 0);
    assert.equal(await page.$eval('#picture .now', (e) => [e.dataset.x, e.style.transform].join()), '1000,translateX(100%)', 'at the end once the tune has ended');
    assert.equal(await page.evaluate(pictureChangesIn, 300), 0, 'nothing drawn anew once nothing moves');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('keeps the place where a key stopped the tune', async () => {
    const page = await openPage();
    await page.evaluate((t) => zundrPage.typeTune('stop.txt', t), [tone(440, 40), tone(660, 40), tone(880, 40)].join('\n'));
    await page.click('#play-text');
    await waitForPosition(page, ms(150));
    await page.keyboard.press('q');
    await finish(page);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.$eval('#elapsed', (e) => e.textContent), '0.40');
    assert.equal(await page.$eval('#total', (e) => e.textContent), '1.20');
    assert.equal(await page.$eval('#now-line-number', (e) => e.textContent), '–');
    await page.close();
  });
});
