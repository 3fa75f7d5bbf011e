// Plays a short tune in Firefox again and again and counts the runs
// whose page stopped answering, with what the browser's threads were
// doing then. Not a test: run it by hand in this folder, e.g.
//   ZUNDR_PAGE=../../build/page taskset -c 0,1 node firefox_stress.mjs 100 [page|browser]
// "page": a fresh page for each run in one browser; "browser": a fresh
// browser and sound server for each run. From the environment as well:
//   FIREFOX                  the browser (default: firefox-esr on the PATH)
//   ZUNDR_STRESS_PREFS       more Firefox prefs, as JSON
//   ZUNDR_STRESS_NO_PULSE=1  no sound server (the page plays in silence)
//   ZUNDR_STRESS_GDB=1       every thread's stack of a browser that stopped
//   ZUNDR_STRESS_SHOW=1      every run's Web Audio calls
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { pulseEnv, startPulse } from './pulse_server.mjs';
import { serveFolder } from './serve.mjs';

const runs = Number(process.argv[2] || 50);
const fresh = process.argv[3] || 'page';
const boundMs = 15000;
const tune = 'TONE 440 50\nTONE 660 50\nTONE 880 50\n';
const firefox = process.env.FIREFOX || execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim();
const prefs = JSON.parse(process.env.ZUNDR_STRESS_PREFS || '{}');
const noPulse = process.env.ZUNDR_STRESS_NO_PULSE === '1';

const scratch = mkdtempSync(join(tmpdir(), 'zundr-stress-'));
const { server, url } = await serveFolder(process.env.ZUNDR_PAGE);

// Every Web Audio call the page makes, written to the content process's
// stdout as it begins and ends: that process still answers when the
// browser does not.
function traceWebAudio() {
  const say = (what) => { try { window.dump(`ZW ${performance.now().toFixed(1)} ${what}\n`); } catch { /* none */ } };
  const wrap = (proto, name) => {
    const own = Object.getOwnPropertyDescriptor(proto, name);
    if (!own) return;
    if (typeof own.value === 'function') {
      const fn = own.value;
      proto[name] = function (...args) {
        say(`${name} <`);
        const result = fn.apply(this, args);
        say(`${name} >`);
        if (result instanceof Promise) result.then(() => say(`${name} settled`), (e) => say(`${name} failed ${e}`));
        return result;
      };
    } else if (own.get && name !== 'currentTime') {
      Object.defineProperty(proto, name, { ...own, get() { say(`${name} get <`); const v = own.get.call(this); say(`${name} get > ${v}`); return v; } });
    }
  };
  for (const name of ['resume', 'suspend', 'close', 'getOutputTimestamp', 'outputLatency', 'baseLatency']) {
    wrap(AudioContext.prototype, name);
    wrap(BaseAudioContext.prototype, name);
  }
  wrap(AudioWorklet.prototype, 'addModule');
  wrap(Worklet.prototype, 'addModule');
  const Context = window.AudioContext;
  window.AudioContext = function (...args) {
    say('AudioContext <');
    const c = new Context(...args);
    say(`AudioContext > ${c.state}`);
    c.addEventListener('statechange', () => say(`statechange ${c.state}`));
    return c;
  };
  window.AudioContext.prototype = Context.prototype;
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = function (...args) { say('AudioWorkletNode <'); const n = new Node(...args); say('AudioWorkletNode >'); return n; };
  window.AudioWorkletNode.prototype = Node.prototype;
}

let browser = null, pulse = null, launches = 0, trace = [];

async function launch() {
  const own = join(scratch, `b${++launches}`);
  pulse?.kill('SIGKILL');
  let env = { ...process.env, PULSE_SERVER: 'unix:/nonexistent' };
  if (!noPulse) ({ pulse, env } = await startPulse(own));
  env.own = own;
  browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true, env, userDataDir: join(own, 'profile'),
    protocolTimeout: 30000,
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, 'browser.dom.window.dump.enabled': true, ...prefs },
  });
  browser.own = own;
  browser.env = env;
  const out = (data) => { for (const line of String(data).split('\n')) if (line.startsWith('ZW ')) trace.push(line); };
  browser.process()?.stdout?.on('data', out);
  browser.process()?.stderr?.on('data', out);
}

const bounded = (promise, ms, what) => Promise.race([promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms))]);

function sh(cmd, args, env) {
  try { return execFileSync(cmd, args, { encoding: 'utf8', timeout: 20000, env, stdio: ['ignore', 'pipe', 'pipe'] }); } catch (e) { return `(${cmd} failed: ${e.message.split('\n')[0]})\n${e.stdout || ''}`; }
}

// The threads of the browser's parent process: name, state, wchan, CPU.
function threadsOf(pid) {
  const ticks = () => Object.fromEntries(readdirSync(`/proc/${pid}/task`).map((t) => {
    const stat = readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8').split(') ')[1].split(' ');
    return [t, Number(stat[11]) + Number(stat[12])];
  }));
  const a = ticks();
  execFileSync('sleep', ['1']);
  const b = ticks();
  return Object.keys(b).map((t) => {
    const read = (f) => { try { return readFileSync(`/proc/${pid}/task/${t}/${f}`, 'utf8').trim(); } catch { return '?'; } };
    return `${t} ${read('comm')} ${read('wchan')} ${(b[t] - (a[t] ?? b[t]))} ticks/s`;
  }).filter((l) => !l.endsWith(' 0 ticks/s') || /Main|firefox|cubeb|Audio|IPC|Media|Graph/i.test(l)).join('\n');
}

let hangs = 0;
const times = [];
await launch();
for (let i = 1; i <= runs; i++) {
  if (fresh === 'browser' && i > 1) { await browser.close().catch(() => {}); await launch(); }
  trace = [];
  const started = Date.now();
  let page = null;
  try {
    page = await bounded(browser.newPage(), boundMs, 'newPage');
    await bounded(page.evaluateOnNewDocument(traceWebAudio), boundMs, 'preload');
    await bounded(page.goto(url), boundMs, 'goto');
    await bounded(page.waitForFunction(() => window.zundrPage && zundrPage.state !== 'loading'), boundMs, 'load');
    await bounded(page.evaluate((t) => { zundrPage.play('t.txt', new TextEncoder().encode(t)); }, tune), boundMs, 'play');
    await bounded(page.waitForFunction(() => zundrPage.runs >= 1 && zundrPage.state !== 'running'), boundMs, 'finish');
    const status = await bounded(page.evaluate(() => document.getElementById('status').textContent), boundMs, 'status');
    times.push(Date.now() - started);
    console.log(`run ${i}: ${Date.now() - started} ms ${status} (${trace.length} calls traced${process.env.ZUNDR_STRESS_SHOW ? `\n${trace.join("\n")}` : ""})`);
    await bounded(page.close(), boundMs, 'close');
  } catch (error) {
    hangs++;
    const pid = browser.process()?.pid;
    console.log(`run ${i}: HANG ${error.message}`);
    console.log(`the page's last Web Audio calls:\n${trace.slice(-12).join('\n')}`);
    if (pid) {
      console.log(threadsOf(pid));
      if (process.env.ZUNDR_STRESS_GDB === '1') console.log(sh('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt 25']));
    }
    if (!noPulse) console.log(sh('pactl', ['info'], browser.env).split('\n').slice(0, 3).join('\n'));
    if (!noPulse) console.log(sh('pactl', ['list', 'short', 'sink-inputs'], browser.env));
    browser.process()?.kill('SIGKILL');
    await launch();
  }
}
console.log(`${hangs} hangs in ${runs} runs (${fresh}); median run ${times.sort((a, b) => a - b)[times.length >> 1]} ms`);
await browser.close().catch(() => {});
pulse?.kill('SIGKILL');
server.close();
rmSync(scratch, { recursive: true, force: true });
process.exit(0);
