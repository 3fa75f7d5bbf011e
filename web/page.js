// The page: the screen, the tune file (picked, dropped or an example),
// keys, and one run of the core after another without a reload.
//
// Everything is loaded when the page opens (the core, the PIT renderer,
// the worklet and the examples), so it goes on working offline; the
// service worker (offline_worker.js) keeps it all for a reload offline.
import { coreFile, startRun } from './core_run.js';
import { SilentSound, Sound } from './sound.js';
import { bytesOfText, lineAndColumn, textOfBytes } from './tune_text.js';
import { frequencyOf, kTimelineMaxBytes, markAt, noteOf, readTimeline } from './tune_timeline.js';
import { clearPicture, drawPicture, placeMoves, showPlace } from './tune_picture.js';
import { fragmentOf, kMaxFragment, tuneOfFragment } from './tune_link.js';
import { renderWav } from './wav_render.js';

const screenElement = document.getElementById('screen');
const statusElement = document.getElementById('status');

// What the program shows, as a terminal shows it; also kept as bytes.
// The console and standard output (the run-time error report) share it.
class Screen {
  constructor() {
    this.clear();
  }

  clear() {
    this.bytes = [];
    this.writes = [];  // {at: audio position when shown, count: bytes}
    this.decoder = new TextDecoder('utf-8');
    screenElement.textContent = '';
  }

  write(bytes) {
    for (const b of bytes) this.bytes.push(b);
    this.writes.push({ at: sound.position(), count: bytes.length });
    const text = this.decoder.decode(bytes, { stream: true });
    screenElement.textContent += text.replace(/\r\n/g, '\n').replace(/\r/g, '');
    screenElement.scrollTop = screenElement.scrollHeight;
  }
}

function showStatus(text, problem = false) {
  statusElement.textContent = text;
  statusElement.classList.toggle('problem', problem);
}

// The state that tests and the curious can read (window.zundrPage).
const page = {
  state: 'loading',   // loading, idle, running, ended, unsupported, failed
  runs: 0,
  exitCode: null,
  record: false,      // keep what the worklet plays, for recording()
  loadedAt: null,     // performance time at which the page was ready
  startedAt: null,    // performance time at which the last run was asked for
  begunAt: null,      // performance time at which it began, its timeline read and the audio clock run in
  get firstToneAt() { return sound.firstToneAt; },  // performance time of this run's first tone
  screen: new Screen(),
  transcript() { return this.screen.bytes.slice(); },
  writes() { return this.screen.writes.slice(); },
  // The audio position at which each key of the run reached the program.
  keysAt: [],
  // Samples of the run's timeline that the audio clock has rendered.
  position() { return sound.position(); },
  // The audio clock's largest step seen, in frames, and the lead that follows from it.
  clockStep() { return sound.clockStep; },
  leadFrames() { return sound.leadFrames(); },
  // Whether the tone changes go to the worklet through shared memory.
  sharesMemory() { return Boolean(sound.ring); },
  recording() { return sound.recording(); },
  play: null,
  soundOutput: true,  // false once the browser turned out to have no sound output
  coreFile: null,     // the core this browser runs: zundr.wasm (JSPI) or zundr-asyncify.wasm
  // The tune as a WAV file: {exitCode, screen, wav} (wav_render.js).
  renderWav: null,
  lastWav: null,      // the bytes of the WAV file the page last offered to save
};
window.zundrPage = page;

let sound = null;
let core = null;
let pitModule = null;
let run = null;
// The last tune opened, whole, for "Download WAV".
let lastTune = null;
const wavButton = document.getElementById('download-wav');

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The examples, fetched side by side, listed in their index's order.
async function loadExamples() {
  const names = await (await fetch('examples/index.json')).json();
  const tunes = await Promise.all(names.map(async (name) => ({ name, bytes: await fetchBytes(`examples/${name}`) })));
  const list = document.getElementById('examples');
  for (const { name, bytes } of tunes) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.textContent = name;
    button.addEventListener('click', () => openTune({ name, bytes }));
    item.append(button);
    list.append(item);
  }
}

// A user's click or key on the page, from now on.
const aGesture = () => new Promise((resolve) => {
  const once = () => {
    document.removeEventListener('pointerdown', once, true);
    document.removeEventListener('keydown', once, true);
    resolve();
  };
  document.addEventListener('pointerdown', once, true);
  document.addEventListener('keydown', once, true);
});

const aWhile = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Resolves true once the audio context runs, false after `ms`.
function contextRuns(context, ms) {
  if (context.state === 'running') return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(context.state === 'running'), ms);
    context.addEventListener('statechange', () => {
      if (context.state !== 'running') return;
      clearTimeout(timer);
      resolve(true);
    });
  });
}

// Waits until the browser lets the page sound: it needs a click or a key
// on the page first, unless its policy allows sound at once. A context
// that does not run although the browser allows it has no sound output:
// the page then plays in silence on its own clock, the timing kept.
async function soundAllowed() {
  const context = sound.context;
  if (context.state === 'running') return;
  context.resume();
  if (await contextRuns(context, 100)) return;
  const allowed = navigator.getAutoplayPolicy?.('audiocontext') === 'allowed';
  if (!allowed) {
    showStatus('Click or press a key on the page to let it play sound.');
    await aGesture();
    context.resume();
  }
  if (await contextRuns(context, 1000)) return;
  context.close().catch(() => {});
  sound = new SilentSound();
  page.soundOutput = false;
}

// An audio clock that has only just begun has not shown its step yet
// (the frames it renders at once, which set the lead): the first run
// begins once the worklet has reported a step beyond one render quantum
// and the clock has run on by two such steps since (so that a second
// burst came as the first), or else once the clock has run 0.25 s (an
// engine that renders one quantum at a time reports none). The context
// is opened as the page begins (index.html), so most of that while
// passes as the page loads.
const kClockWarmUpS = 0.25;
const kQuantumFrames = 128;

async function clockMeasured() {
  const context = sound.context;
  let seenAt = null;
  for (;;) {
    const now = context.currentTime;
    if (now >= kClockWarmUpS) return;
    if (seenAt === null && sound.clockStep > kQuantumFrames) seenAt = now;
    if (seenAt !== null && now >= seenAt + (2 * sound.clockStep) / context.sampleRate) return;
    await aWhile(5);
  }
}

// A tune asked for before the page is ready: it plays once it is.
let waitingFile = null;

async function play(file) {
  if (core === null) {
    if (page.state !== 'loading') return;
    waitingFile = file;
    showStatus(`Loading… ${file.name} plays once the page is ready.`);
    return;
  }
  if (page.state === 'running') {
    showStatus(`Busy: ${file.name} is not played while a tune plays. Stop it first.`, true);
    return;
  }
  if (file.bytes) {
    lastTune = file;
    wavButton.disabled = false;
  }
  page.startedAt = performance.now();
  page.state = 'running';
  document.body.classList.add('running');
  // The text that plays stays as it is while it plays.
  editorText.readOnly = true;
  await prepareTimeline(file);
  await soundAllowed();
  await clockMeasured();
  page.runs++;
  page.exitCode = null;
  page.keysAt = [];
  page.screen.clear();
  sound.beginRun(page.record);
  page.begunAt = performance.now();
  showStatus(page.soundOutput ? `Playing ${file.name}: any key or Stop stops it.`
    : `No sound output was found: playing ${file.name} in silence, with its timing. Any key or Stop stops it.`);
  screenElement.focus();
  run = startRun({ module: core, file, screen: page.screen, sound });
  followRun(true);
  try {
    page.exitCode = await run.ended;
    page.state = 'ended';
    showStatus(`The program ended with exit code ${page.exitCode}.`);
  } catch (error) {
    page.state = 'failed';
    showStatus(`The program stopped unexpectedly: ${error.message}`, true);
  }
  run = null;
  followRun(false);
  document.body.classList.remove('running');
  editorText.readOnly = false;
}
page.play = (name, bytes) => play({ name, bytes: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes) });
// A file that hands out its bytes as it goes: read(capacity) gives the
// next ones, an empty array at the end (a tune file that never ends).
page.playFrom = (name, read) => play({ name, read });

const render = (file) => renderWav({ module: core, pitModule, file });
page.renderWav = (name, bytes) => render({ name, bytes: bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes) });

// "Download WAV": the last tune opened, rendered anew, offered as NAME.wav.
async function saveWav() {
  if (lastTune === null || core === null) return;
  if (page.state === 'running') {
    showStatus(`Busy: ${lastTune.name} is not saved while a tune plays. Stop it first.`, true);
    return;
  }
  const file = lastTune;
  const started = performance.now();
  const { wav } = await render(file);
  if (wav === null) {
    showStatus(`${file.name} cannot be saved: it is longer than a WAV file holds.`, true);
    return;
  }
  page.lastWav = wav;
  const name = `${file.name.replace(/\.[^.]*$/, '')}.wav`;
  offerFile(new Blob([wav], { type: 'audio/wav' }), name);
  const seconds = (wav.length - 44) / 2 / 48000;
  showStatus(`Saved ${name}: ${seconds.toFixed(2)} seconds of sound, rendered in ${Math.round(performance.now() - started)} ms.`);
}

// The editor: the tune's text, its name, the caret's line and column.
const editorText = document.getElementById('tune-text');
const editorName = document.getElementById('tune-name');
const caretElement = document.getElementById('caret');
// Bytes that were not UTF-8 are kept one byte a character (tune_text.js).
let editorBytewise = false;

function showCaret() {
  const { line, column } = lineAndColumn(editorText.value, editorText.selectionStart);
  caretElement.textContent = `Line ${line}, column ${column}`;
}

function editorBytes() {
  return bytesOfText(editorText.value, editorBytewise);
}

function loadEditor({ name, bytes }) {
  const { text, bytewise } = textOfBytes(bytes);
  editorText.value = text;
  editorBytewise = bytewise;
  editorName.value = name;
  editorText.setSelectionRange(0, 0);
  showCaret();
}

const editorFileName = () => editorName.value.trim() || 'tune.txt';

// A file opened (an example, picked or dropped) goes into the editor and
// plays as it is: a file whose line ends the editor changes (LF alone)
// plays as the program reads it, and Play then plays the editor's text.
function openTune(file) {
  if (page.state === 'running') {
    play(file);  // refused, with a word
    return;
  }
  loadEditor(file);
  play(file);
}

function playEditor() {
  play({ name: editorFileName(), bytes: editorBytes() });
}

// Save: the editor's text as a file, as it would play.
function saveText() {
  const bytes = editorBytes();
  page.lastSavedText = bytes;
  offerFile(new Blob([bytes], { type: 'text/plain' }), editorFileName());
  showStatus(`Saved ${editorFileName()}: ${bytes.length} bytes.`);
}

// Hands `blob` to the browser to save as `name`.
function offerFile(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Share link: the editor's tune in the address's fragment.
const shareLink = document.getElementById('share-link');

async function shareTune() {
  const name = editorFileName();
  const link = await fragmentOf(name, editorBytes());
  if (link.tooLarge) {
    shareLink.hidden = true;
    showStatus(`Too large to share: ${name} needs ${Math.ceil(link.tooLarge / 1024)} KB in the address, `
      + `more than a link holds (${kMaxFragment / 1024} KB). Save it as a file instead.`, true);
    return;
  }
  history.replaceState(null, '', `#${link.fragment}`);
  shareLink.value = location.href;
  shareLink.hidden = false;
  // Selected, for Ctrl+C. Not written to the clipboard unasked: a page
  // that does so without a click of its own is refused by some browsers.
  shareLink.focus();
  shareLink.select();
  showStatus(`The link to ${name} is in the address bar and below the editor, selected.`);
}

// A link that holds a tune opens with it in the editor.
async function openLinkedTune() {
  const tune = await tuneOfFragment(location.hash);
  if (tune === null) return;
  if (tune.problem) {
    showStatus(`This link does not open a tune: ${tune.problem}.`, true);
    return;
  }
  loadEditor(tune);
  showStatus(`Opened ${tune.name} from the link: Play plays it.`);
}

page.editorBytes = editorBytes;
page.typeTune = (name, text) => { loadEditor({ name, bytes: bytesOfText(text, false) }); };

// Where the tune is, as it is heard: the audio clock's position less
// the output's latency, on the timeline the core read before the run.
const nowLine = document.getElementById('now-line');
const progressElement = document.getElementById('progress');
const elapsedElement = document.getElementById('elapsed');
const totalElement = document.getElementById('total');
const lineNumberElement = document.getElementById('now-line-number');
const toneElement = document.getElementById('now-tone');
const pictureElement = document.getElementById('picture');
let timeline = null;
let followTimer = null;

function heardPosition() {
  const position = sound.position();
  return position === null ? null : Math.max(0, position - sound.latencyFrames());
}

// What the page shows of where the tune is; null outside a run with a timeline.
function whereHeard() {
  if (timeline === null) return null;
  // No further than the core went: a run stopped by a key stays where it stopped.
  const heard = heardPosition() === null ? null : Math.min(heardPosition(), sound.corePosition);
  const at = heard === null ? 0 : Math.min(heard, timeline.end);
  const mark = heard === null || heard >= timeline.end ? null : markAt(timeline, at);
  const frequency = mark ? frequencyOf(mark.divisor) : 0;
  return { heard: at, total: timeline.end, line: mark ? mark.line : null, divisor: mark ? mark.divisor : 0, frequency, note: noteOf(frequency) };
}
page.whereHeard = whereHeard;

// What the page shows of where the tune is, as last written: each tick
// writes only what differs from it, since every change costs the
// browser a frame.
let shown = {};

// The editor's line height and padding, and where its text begins in
// the frame, read once and again only when the editor's size changes:
// reading them per tick would force a style and layout pass each time.
let editorGeometry = null;

function geometryOfEditor() {
  if (editorGeometry === null) {
    const style = getComputedStyle(editorText);
    editorGeometry = {
      lineHeight: parseFloat(style.lineHeight),
      textTop: editorText.offsetTop + editorText.clientTop + parseFloat(style.paddingTop),
      height: editorText.clientHeight,
    };
  }
  return editorGeometry;
}

// The highlight under the line that sounds, where the editor now shows it.
function placeNowLine(line) {
  const { lineHeight, textTop, height } = geometryOfEditor();
  const top = (line - 1) * lineHeight;
  // The line that sounds stays in view.
  let scroll = editorText.scrollTop;
  if (top < scroll || top + lineHeight > scroll + height) {
    scroll = Math.max(0, top - height / 3);
    editorText.scrollTop = scroll;
    scroll = editorText.scrollTop;
  }
  nowLine.style.top = `${textTop + top - scroll}px`;
}

// What showWhere() writes, each element's text or value; null outside a
// run with a timeline.
function whatToShow() {
  const where = whereHeard();
  if (where === null) return null;
  return {
    heard: where.heard,
    elapsed: (where.heard / timeline.rate).toFixed(2),
    progress: where.total === 0 ? 1 : where.heard / where.total,
    line: where.line,
    tone: where.line === null ? '–' : where.divisor === 0 ? 'silence' : `${where.frequency.toFixed(2)} Hz, ${where.note}`,
  };
}

// Whether `now` (whatToShow's) differs from what is shown, and so needs a frame.
function changed(now) {
  return now !== null && (now.elapsed !== shown.elapsed || now.line !== shown.line || now.tone !== shown.tone
    || placeMoves(now.heard));
}

// Writes what differs from what is shown.
function showWhere(now = whatToShow()) {
  if (now === null) return;
  showPlace(now.heard);
  if (now.elapsed !== shown.elapsed) elapsedElement.textContent = shown.elapsed = now.elapsed;
  progressElement.value = now.progress;
  if (now.tone !== shown.tone) toneElement.textContent = shown.tone = now.tone;
  if (now.line === shown.line) return;
  shown.line = now.line;
  lineNumberElement.textContent = now.line ?? '–';
  nowLine.hidden = now.line === null;
  if (now.line !== null) placeNowLine(now.line);
}

// Before a run: the tune's timeline, when it is small enough to read twice.
async function prepareTimeline(file) {
  timeline = null;
  shown = {};
  nowLine.hidden = true;
  lineNumberElement.textContent = '–';
  toneElement.textContent = '–';
  elapsedElement.textContent = '0.00';
  progressElement.value = 0;
  totalElement.textContent = '–';
  if (!file.bytes || file.bytes.length > kTimelineMaxBytes) {
    clearPicture(pictureElement, file.bytes ? `${file.name} is not drawn: it is larger than ${kTimelineMaxBytes >> 20} MB.` : null);
    return;
  }
  const started = performance.now();
  timeline = await readTimeline({ module: core, file });
  page.timelineMs = performance.now() - started;
  drawPicture(pictureElement, timeline, file.name);
  totalElement.textContent = (timeline.end / timeline.rate).toFixed(2);
}

// The screen's cursor: on and off for half a second each (page.css
// keeps it on for reduced motion), on a timer of its own.
const kBlinkMs = 500;
let blinkTimer = null;

function blinkCursor(on) {
  clearInterval(blinkTimer);
  blinkTimer = on ? setInterval(() => screenElement.classList.toggle('cursor-off'), kBlinkMs) : null;
  screenElement.classList.remove('cursor-off');
}

// Where the tune is heard is looked at every kFollowMs, and shown in
// the next frame when what the page shows of it changes. Every change
// costs the browser a frame (some milliseconds of the renderer and the
// GPU process, whatever changed), and asking for a frame costs one too,
// so a frame is asked for only then; a hidden page draws nothing.
// Every 40 ms (25 a second, as a film moves) halves what 20 ms cost (in
// headless Chromium 156, renderer and audio service while a scale plays:
// 33 % at 20 ms, 19 % at 50 ms, 6 % with no updates at all).
const kFollowMs = 40;
page.followMs = kFollowMs;
let followFrame = null;

function followTick() {
  if (followFrame !== null || document.hidden || !changed(whatToShow())) return;
  followFrame = requestAnimationFrame(() => {
    followFrame = null;
    showWhere();
  });
}

function followRun(on) {
  clearInterval(followTimer);
  cancelAnimationFrame(followFrame);
  followFrame = null;
  followTimer = on ? setInterval(followTick, kFollowMs) : null;
  blinkCursor(on);
  if (!on) {
    // The time where the run ended; no line or tone sounds any more.
    showWhere();
    nowLine.hidden = true;
    lineNumberElement.textContent = '–';
    toneElement.textContent = '–';
    shown = {};
  }
}

// Volume and mute, kept between visits.
const volumeInput = document.getElementById('volume');
const muteButton = document.getElementById('mute');
const kVolumeKey = 'zundr.volume';
const kMutedKey = 'zundr.muted';

// Storage may be refused (a private window, a file: page): the controls work all the same.
function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch { /* not kept */ }
}

function recalled(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function applyVolume() {
  const muted = muteButton.getAttribute('aria-pressed') === 'true';
  sound?.setVolume(Number(volumeInput.value) / 100, muted);
}

function recallVolume() {
  const level = Number(recalled(kVolumeKey));
  if (recalled(kVolumeKey) !== null && level >= 0 && level <= 100) volumeInput.value = String(level);
  muteButton.setAttribute('aria-pressed', recalled(kMutedKey) === '1' ? 'true' : 'false');
  applyVolume();
}

function listenToVolume() {
  volumeInput.addEventListener('input', () => {
    remember(kVolumeKey, volumeInput.value);
    applyVolume();
  });
  muteButton.addEventListener('click', () => {
    const muted = muteButton.getAttribute('aria-pressed') !== 'true';
    muteButton.setAttribute('aria-pressed', String(muted));
    remember(kMutedKey, muted ? '1' : '0');
    applyVolume();
  });
}
page.outputGain = () => (sound?.gain ? sound.gain.gain.value : null);

async function playFileObject(fileObject) {
  if (!fileObject) return;
  openTune({ name: fileObject.name, bytes: new Uint8Array(await fileObject.arrayBuffer()) });
}

// Keys the browser keeps even during a run: a reload is a way out of
// anything.
function browserKey(event) {
  if (event.key === 'F5') return true;
  return (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R');
}

// Keys that go to the program and still do what the browser does with
// them (Escape leaves full screen or closes the browser's own dialogs).
const kSharedKeys = new Set(['Escape']);

// Attached at once, so that nothing done while the page loads is lost.
function listen() {
  document.getElementById('pick').addEventListener('change', (event) => {
    playFileObject(event.target.files[0]);
    // Picking the same file again is a change too.
    event.target.value = '';
  });
  document.getElementById('pick-button').addEventListener('click', () => document.getElementById('pick').click());
  document.getElementById('stop').addEventListener('click', () => run?.stopKey());
  wavButton.addEventListener('click', () => saveWav());
  listenToVolume();
  document.getElementById('play-text').addEventListener('click', () => playEditor());
  document.getElementById('save-text').addEventListener('click', () => saveText());
  document.getElementById('share').addEventListener('click', () => shareTune());
  window.addEventListener('hashchange', () => { if (page.state !== 'running') openLinkedTune(); });
  for (const type of ['input', 'keyup', 'click', 'select', 'focus']) editorText.addEventListener(type, showCaret);
  // The highlight goes with the text when it scrolls or the editor changes size.
  editorText.addEventListener('scroll', () => { if (shown.line) placeNowLine(shown.line); });
  new ResizeObserver(() => {
    editorGeometry = null;
    if (shown.line) placeNowLine(shown.line);
  }).observe(editorText);
  // Ctrl+Enter in the editor plays it, as Play does.
  editorText.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || run !== null) return;
    event.preventDefault();
    playEditor();
  });
  document.getElementById('break').addEventListener('click', () => run?.breakKey());
  // A tap on the screen is a key: a phone has no other.
  screenElement.addEventListener('click', () => run?.stopKey());
  const dropNote = document.getElementById('drop-note');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (page.state !== 'running') dropNote.hidden = false;
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) dropNote.hidden = true;
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dropNote.hidden = true;
    playFileObject(event.dataTransfer.files[0]);
  });
  // While the program runs, keys go to it, but for the browser's reload;
  // the page asks for sound at the first key or click.
  document.addEventListener('keydown', (event) => {
    sound?.context.resume();
    if (run === null || browserKey(event)) return;
    // Keys on the page's controls work the controls.
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ' || event.key === 'Tab')) return;
    const at = sound.position();
    if (!run.key(event)) return;
    if (!kSharedKeys.has(event.key)) event.preventDefault();
    page.keysAt.push(at);
  }, true);
  document.addEventListener('pointerdown', () => sound?.context.resume(), true);
}

// What the page needs of the browser and does not find, or null.
function missingFeature() {
  if (typeof WebAssembly !== 'object') return 'WebAssembly';
  if (typeof AudioWorkletNode !== 'function') return 'the Web Audio API\'s AudioWorklet';
  return null;
}

async function load() {
  const missing = missingFeature();
  if (missing !== null) {
    page.state = 'unsupported';
    showStatus(`This browser cannot run Zunderlo: it lacks ${missing}.`, true);
    return;
  }
  try {
    // Everything at once, none waiting for another: the core fetched and
    // compiled as it streams in, the PIT renderer, the audio context
    // opened (its clock starts now, so that it has run a while by the
    // first tune) with the worklet added, and the examples.
    const pitBytes = fetchBytes('pit.wasm');
    const [module, pit, opened] = await Promise.all([
      WebAssembly.compileStreaming(fetch(page.coreFile = coreFile())),
      pitBytes.then((bytes) => WebAssembly.compile(bytes)),
      Sound.open(pitBytes),
      loadExamples(),
    ]);
    pitModule = pit;
    sound = opened;
    applyVolume();
    core = module;
  } catch (error) {
    page.state = 'failed';
    showStatus(`The page could not load: ${error.message}`, true);
    return;
  }
  page.state = 'idle';
  page.loadedAt = performance.now();
  // Storage is opened only now: its first use can block the page for a
  // while, which the page's loading need not wait for.
  recallVolume();
  showStatus('Ready: open or drop a tune file, play an example, or write a tune and press Play.');
  // Only now: the service worker fetches every file of the page, which
  // the page's own loading need not share the machine with.
  keepForOffline();
  await openLinkedTune();
  if (waitingFile !== null) {
    const file = waitingFile;
    waitingFile = null;
    play(file);
  }
}

// Where the browser allows service workers (not on a file: page).
function keepForOffline() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('offline_worker.js').catch((error) => {
    console.warn(`The page is not kept for offline use: ${error.message}`);
  });
}

listen();
load();
