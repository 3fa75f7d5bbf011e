// What the page costs against the lightest page that plays the same tune:
// one whose <audio> element plays it as a WAV file (zundr-wav's). Both
// play in Debian's chromium into a PulseAudio server of the test's own,
// each trial in a fresh browser and profile, the two pages in turn:
//
// - the first tone: from the navigation to the first sound heard at the
//   sink (its monitor recorded as it plays);
// - the CPU while playing: the renderers' and the audio service's, from
//   /proc, over the middle of the tune;
// - the GPU process's CPU while nothing on the screen changes (the tune
//   over), and while it plays.
//
// It prints each figure and the ratios, and holds the page to the
// figures that stay steady on two loaded cores (see kLimits).
//
// Settings from the environment (CTest sets them):
//   ZUNDR_PAGE        the built page's folder
//   ZUNDR_WAV_BINARY  zundr-wav, for the <audio> page's file
//   CHROMIUM          the browser (default: chromium on the PATH)
//   ZUNDR_WEIGHT_TRIALS  trials of each page (default 3)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import puppeteer from 'puppeteer-core';
import { it } from './counted_cases.mjs';
import { startPulse } from './pulse_server.mjs';
import { serveFolder } from './serve.mjs';

const kRate = 48000;
const kPage = process.env.ZUNDR_PAGE;
const kWavBinary = process.env.ZUNDR_WAV_BINARY;
const kTrials = Number(process.env.ZUNDR_WEIGHT_TRIALS || 3);
// The tune: 4 s of tones from the start, so that its first sample is its first tone.
const kTune = 'scale.txt';
// A sample of the sink's monitor past this is sound (the tones are at
// about a third of full scale; the silence between is exact zeros).
const kHeardLevel = 256;
// The CPU is taken over the tune's middle: from this long after its
// first tone, for this long.
const kCpuFromMs = 500;
const kCpuForMs = 2500;
// Nothing on the screen changes for this long after the tune.
const kStillMs = 2000;

// What the page is held to. The first tone and the CPU while playing
// are printed against the <audio> page; the GPU process has nothing to
// do while nothing on the screen changes: a page that draws a frame
// every vsync costs it 1-2 % of a core.
// While it plays, a frame whatever changes costs the renderer some
// milliseconds: the page changes what it shows at most once an update
// (zundrPage.followMs), not at every audio clock step or vsync. Its first
// tone, 2.0-2.2 x the <audio> page's on four cores or two busy ones and
// up to 3.1 x on two idle ones (where the page's loading has less of the
// machine), is held to 4 x: a page that waits for what it need not. The
// CPU ratio moves by half between trials on two busy cores and is printed.
const kLimits = { stillGpuPercent: 0.5, firstToneRatio: 4 };

let scratch, sound, zundr, audio, wavBytes;

before(async () => {
  assert.ok(kPage && kWavBinary, 'ZUNDR_PAGE and ZUNDR_WAV_BINARY must be set');
  scratch = mkdtempSync(join(tmpdir(), 'zundr-weight-'));
  const audioFolder = join(scratch, 'audio');
  mkdirSync(audioFolder);
  const tunePath = join(kPage, 'examples', kTune);
  execFileSync(kWavBinary, [tunePath, join(audioFolder, 'tune.wav')], { stdio: 'ignore' });
  wavBytes = readFileSync(join(audioFolder, 'tune.wav')).length;
  writeFileSync(join(audioFolder, 'index.html'), `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>tune</title><link rel="icon" href="data:,"></head>
<body><audio id="tune" src="tune.wav" autoplay></audio></body></html>
`);
  sound = await startPulse(scratch);
  zundr = await serveFolder(kPage);
  audio = await serveFolder(audioFolder);
});

after(() => {
  sound?.pulse.kill();
  zundr?.server.close();
  audio?.server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The processes below `root`, each with its kind: renderer, gpu, audio
// (the audio service) or other.
function processesBelow(root) {
  const parentOf = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parentOf.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* ended meanwhile */ }
  }
  const below = (pid) => {
    for (let p = pid; p > 1; p = parentOf.get(p)) if (p === root) return true;
    return false;
  };
  const found = [];
  for (const pid of parentOf.keys()) {
    if (!below(pid)) continue;
    let args;
    try {
      // Chromium sets its processes' titles: the arguments may be one string.
      args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    } catch {
      continue;
    }
    const type = args.find((a) => a.startsWith('--type='))?.slice(7);
    const sub = args.find((a) => a.startsWith('--utility-sub-type='))?.slice(19);
    let kind = 'other';
    if (type === 'renderer') kind = 'renderer';
    else if (type === 'gpu-process') kind = 'gpu';
    else if (type === 'utility' && sub?.startsWith('audio.')) kind = 'audio';
    else if (type === undefined) kind = 'browser';
    found.push({ pid, kind });
  }
  return found;
}

// The CPU time of each of a process's threads so far, in nanoseconds,
// by thread id, with the thread's name.
function threadsNs(pid) {
  const threads = new Map();
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return threads;
  }
  for (const task of tasks) {
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      threads.set(task, { ns, name: readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() });
    } catch { /* ended meanwhile */ }
  }
  return threads;
}

// The share of one core each kind of the browser's processes used over
// `ms`, and each thread of the renderers and the audio service by name
// (threads: {'renderer CrRendererMain': %, ...}).
async function cpuOver(browser, ms) {
  const processes = processesBelow(browser.process().pid);
  const before = processes.map((p) => threadsNs(p.pid));
  const started = performance.now();
  await new Promise((r) => setTimeout(r, ms));
  const wall = (performance.now() - started) * 1e6;
  const share = { renderer: 0, gpu: 0, audio: 0, browser: 0, other: 0, threads: {} };
  processes.forEach((p, i) => {
    for (const [task, { ns, name }] of threadsNs(p.pid)) {
      const percent = ((ns - (before[i].get(task)?.ns ?? 0)) / wall) * 100;
      share[p.kind] += percent;
      if (p.kind !== 'renderer' && p.kind !== 'audio') continue;
      const key = `${p.kind} ${name}`;
      share.threads[key] = (share.threads[key] ?? 0) + percent;
    }
  });
  share.kinds = [...new Set(processes.map((p) => p.kind))].sort().join(' ');
  return share;
}

// The sink's monitor, recorded from now on: resolves with the time
// (performance.now()) of the first sample past kHeardLevel.
function listenToSink(env) {
  const child = spawn('parec', ['-d', 'zundr.monitor', '--raw', '--format=s16le', `--rate=${kRate}`,
    '--channels=1', '--latency-msec=5'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let streaming, heard;
  const listener = {
    child,
    streaming: new Promise((resolve) => { streaming = resolve; }),
    heard: new Promise((resolve) => { heard = resolve; }),
    stop: () => child.kill(),
  };
  let rest = Buffer.alloc(0);
  let done = false;
  child.stdout.on('data', (data) => {
    const arrived = performance.now();
    streaming();
    if (done) return;
    const bytes = Buffer.concat([rest, data]);
    const count = bytes.length >> 1;
    rest = bytes.subarray(count * 2);
    for (let i = 0; i < count; i++) {
      if (Math.abs(bytes.readInt16LE(i * 2)) <= kHeardLevel) continue;
      // The chunk came when its last sample had been played.
      heard(arrived - ((count - i) * 1000) / kRate);
      done = true;
      return;
    }
  });
  return listener;
}

// In the page: how many tasks changed what it shows of where the tune is
// (the time, the line, the tone, the progress, the picture, the
// highlighted line) in `ms`; the observer's callback comes once a task.
function updatesIn(ms) {
  return new Promise((resolve) => {
    let count = 0;
    const observer = new MutationObserver(() => { count++; });
    for (const id of ['now', 'picture', 'text-frame']) {
      observer.observe(document.getElementById(id), { subtree: true, attributes: true, childList: true, characterData: true });
    }
    setTimeout(() => { observer.disconnect(); resolve(count); }, ms);
  });
}

// One trial of `which` ('zundr' or 'audio') in a fresh browser.
async function trial(which) {
  const profile = mkdtempSync(join(scratch, 'profile-'));
  const args = ['--headless', '--autoplay-policy=no-user-gesture-required', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    headless: true, args, env: sound.env,
    // Heard at the sink: puppeteer mutes the browser unless told not to.
    ignoreDefaultArgs: ['--mute-audio'],
  });
  const sink = listenToSink(sound.env);
  try {
    await sink.streaming;
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 720 });
    if (which === 'zundr') {
      // As a user who asks for the tune before the page is ready: it
      // plays as soon as it can.
      const bytes = [...readFileSync(join(kPage, 'examples', kTune))];
      await page.evaluateOnNewDocument((name, tune) => {
        let value;
        Object.defineProperty(window, 'zundrPage', {
          configurable: true,
          get: () => value,
          set: (v) => {
            value = v;
            queueMicrotask(() => v.play(name, new Uint8Array(tune)));
          },
        });
      }, kTune, bytes);
    }
    const navigated = performance.now();
    await page.goto(which === 'zundr' ? zundr.url : audio.url);
    const heardAt = await Promise.race([sink.heard, new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error(`nothing was heard at the sink from the ${which} page`)), 15000);
    })]);
    const firstTone = heardAt - navigated;
    const untilWindow = heardAt + kCpuFromMs - performance.now();
    if (untilWindow > 0) await new Promise((r) => setTimeout(r, untilWindow));
    // The zundr page's updates of what it shows over the same while:
    // each task that changes the screen costs a frame.
    const updates = which === 'zundr' ? page.evaluate(updatesIn, kCpuForMs) : null;
    const playing = await cpuOver(browser, kCpuForMs);
    playing.updatesPerS = (await updates) / (kCpuForMs / 1000);
    await page.waitForFunction(which === 'zundr' ? () => zundrPage.state === 'ended'
      : () => document.getElementById('tune').ended, { timeout: 30000 });
    // What the page showed settles within a frame or two.
    await new Promise((r) => setTimeout(r, 200));
    const still = await cpuOver(browser, kStillMs);
    // The page's own marks, from the navigation: ready, the run begun
    // (the tune's timeline read, the audio clock run in), the first tone
    // as the page reckons it.
    const marks = which === 'zundr' ? await page.evaluate(() => ({
      exitCode: zundrPage.exitCode, followMs: zundrPage.followMs, ready: zundrPage.loadedAt, begun: zundrPage.begunAt, firstTone: zundrPage.firstToneAt,
    })) : { exitCode: 0 };
    return { firstTone, playing, still, marks };
  } finally {
    sink.stop();
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value, digits = 2) => value.toFixed(digits);

describe('page weight', () => {
  it('first tone, CPU while playing and GPU while still, against an <audio> page', async (t) => {
    const runs = { zundr: [], audio: [] };
    for (let i = 0; i < kTrials; i++) {
      for (const which of ['zundr', 'audio']) runs[which].push(await trial(which));
    }
    for (const run of runs.zundr) assert.equal(run.marks.exitCode, 0, 'the tune played to its end');
    const figure = (which, f) => median(runs[which].map(f));
    const of = {};
    for (const which of ['zundr', 'audio']) {
      of[which] = {
        firstTone: figure(which, (r) => r.firstTone),
        cpu: figure(which, (r) => r.playing.renderer + r.playing.audio),
        gpuPlaying: figure(which, (r) => r.playing.gpu),
        gpuStill: figure(which, (r) => r.still.gpu),
        kinds: runs[which][0].playing.kinds,
      };
      const all = (f) => runs[which].map((r) => fixed(f(r), 1)).join(' ');
      if (which === 'zundr') {
        t.diagnostic(`the page's own marks: ready ${all((r) => r.marks.ready)} ms, the run begun `
          + `${all((r) => r.marks.begun)} ms, first tone rendered for ${all((r) => r.marks.firstTone)} ms`);
      }
      t.diagnostic(`${which === 'zundr' ? 'the page' : '<audio>'}: first tone ${all((r) => r.firstTone)} ms; `
        + `renderer + audio service ${all((r) => r.playing.renderer + r.playing.audio)} % `
        + `(audio service ${all((r) => r.playing.audio)}); GPU process playing ${all((r) => r.playing.gpu)} %, `
        + `still ${all((r) => r.still.gpu)} %; processes: ${of[which].kinds}`);
      const names = [...new Set(runs[which].flatMap((r) => Object.keys(r.playing.threads)))].sort();
      const busy = names.map((name) => [name, figure(which, (r) => r.playing.threads[name] ?? 0)])
        .filter(([, percent]) => percent >= 0.1).sort((a, b) => b[1] - a[1]);
      t.diagnostic(`${which === 'zundr' ? 'the page' : '<audio>'}'s threads while playing (medians): `
        + busy.map(([name, percent]) => `${name} ${fixed(percent, 1)}`).join(', '));
    }
    const line = `first tone ${fixed(of.zundr.firstTone, 0)} ms against ${fixed(of.audio.firstTone, 0)} ms `
      + `(${fixed(of.zundr.firstTone / of.audio.firstTone)} x); CPU while playing ${fixed(of.zundr.cpu)} % against `
      + `${fixed(of.audio.cpu)} % (${fixed(of.zundr.cpu / of.audio.cpu)} x); GPU process while still `
      + `${fixed(of.zundr.gpuStill)} % against ${fixed(of.audio.gpuStill)} %, while playing `
      + `${fixed(of.zundr.gpuPlaying)} % against ${fixed(of.audio.gpuPlaying)} % (medians of ${kTrials}; `
      + `the WAV ${wavBytes} bytes)`;
    t.diagnostic(line);
    console.log(`page weight: ${line}`);
    const followMs = runs.zundr[0].marks.followMs;
    const updates = runs.zundr.map((r) => r.playing.updatesPerS);
    t.diagnostic(`the page's updates of what it shows while playing: ${updates.map((u) => fixed(u, 1)).join(' ')} a second `
      + `(one each ${followMs} ms at most)`);
    // A tick that comes late is not made up for, so the rate stays at or below it.
    for (const u of updates) assert.ok(u <= 1000 / followMs + 1, `the page updated ${fixed(u, 1)} times a second`);
    assert.ok(of.zundr.firstTone <= kLimits.firstToneRatio * of.audio.firstTone,
      `the first tone ${fixed(of.zundr.firstTone, 0)} ms after the navigation, the <audio> page's ${fixed(of.audio.firstTone, 0)} ms`);
    assert.ok(of.zundr.gpuStill <= kLimits.stillGpuPercent,
      `the GPU process works while nothing changes: ${fixed(of.zundr.gpuStill)} %`);
  });
});
