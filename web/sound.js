// The audio clock and the PC's speaker on it (tone_worklet.js).
//
// The core hands over its timeline in samples from the start of its
// timeline; the first change or wait of a run anchors that start a
// little ahead of what the audio thread has rendered, so every change
// reaches the worklet before its frame. Waits are answered by the
// worklet once it has rendered up to the frame asked for.

import { kNewRun, kSilence, newRingBuffer, ringOn, writePairs } from './change_ring.js';

// How far ahead of the audio clock the core may run, beyond one step of
// that clock (the frames it renders at once, measured by the worklet as
// it plays: 128 to some thousands, by engine and device): the time a
// change takes to reach the audio thread, with room for a late wake-up
// of the page, and short enough that a key check follows what is heard.
export const kLeadMs = 20;
// The most the lead grows for the page's late wake-ups (100 ms).
const kMaxJitterFrames = 4800;
// The first change of a run lies this far ahead of the audio clock.
const kAnchorMs = 30;

export const kSampleRate = 48000;

// Gecko's outputLatency and getOutputTimestamp ask the sound server for
// the stream's latency there and then, holding the audio graph's lock;
// when the server's thread is just then waiting on a render callback,
// which needs that lock, the tab stops for good (one run in about 20 as
// a stream begins, through PulseAudio). There the page asks neither and
// takes the output's latency as the 40.3 ms Gecko reports through
// PulseAudio.
const kAsksOutputLatency = !/\bGecko\/\d/.test(navigator.userAgent);
const kGeckoOutputLatencyS = 0.0403;

// The audio context the page opened as it began (index.html), else a new one.
function openedContext() {
  const early = window.zundrEarlyAudio;
  delete window.zundrEarlyAudio;
  if (early && early.sampleRate === kSampleRate) return early;
  early?.close();
  return new AudioContext({ sampleRate: kSampleRate, latencyHint: 'interactive' });
}

export class Sound {
  // `pitBytes` (a promise of them) may still be on their way: the
  // worklet is added meanwhile.
  static async open(pitBytes) {
    const context = openedContext();
    const [, pitCode] = await Promise.all([
      context.audioWorklet.addModule(new URL('tone_worklet.js', import.meta.url)),
      pitBytes,
    ]);
    const node = new AudioWorkletNode(context, 'pc-tone', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { pitModule: pitCode },
    });
    // The volume after the worklet: what it renders (and keeps for the
    // tests and Download WAV) stays the PC tone at its own level.
    const gain = new GainNode(context, { gain: 1 });
    node.connect(gain).connect(context.destination);
    const sound = new Sound(context, node);
    sound.gain = gain;
    sound.offerRing();
    return sound;
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    this.rate = context.sampleRate;
    this.nextId = 1;
    this.waiting = new Map();  // id -> resolve
    this.recordingWaiter = null;
    this.firstToneAt = null;   // performance time at which the run's first tone sounds
    // Changes not yet sent, frame and divisor after each other: they go
    // to the worklet in one message when the core waits or yields.
    this.batch = [];
    this.flushQueued = false;
    this.clockStep = 128;  // frames: the audio clock's step, as the worklet measures it
    this.largestBurst = 128;  // frames: the most it rendered at once, a hold-up's catching up too
    this.jitter = 0;       // frames: the page's late wake-ups seen
    this.ring = null;      // the shared ring of changes, once the worklet took it
    this.offeredRing = null;
    node.port.onmessage = (event) => this.receive(event.data);
    this.beginRun(false);
  }

  // Offers the worklet a ring in shared memory for the changes; they go
  // by it once the worklet has said it took it. The worklet reads it only
  // after the page's last message of changes, so that none overtakes one
  // sent before. An engine that cannot send shared memory to the worklet
  // refuses it here (DataCloneError).
  offerRing() {
    const buffer = newRingBuffer();
    if (!buffer) return;
    try {
      this.node.port.postMessage({ type: 'ring', buffer });
      this.offeredRing = buffer;
    } catch {
      // Messages, then.
    }
  }

  receive(message) {
    if (message.type === 'ring') {
      this.node.port.postMessage({ type: 'by ring' });
      this.ring = ringOn(this.offeredRing);
    } else if (message.type === 'step') {
      this.clockStep = Math.max(this.clockStep, message.step);
      this.largestBurst = Math.max(this.largestBurst, message.largest);
    } else if (message.type === 'margin') {
      // The page woke late (a busy machine): that much more lead.
      this.jitter = Math.min(this.jitter + message.lacking, kMaxJitterFrames);
    } else if (message.type === 'reached') {
      const resolve = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (resolve) resolve(message.frame);
    } else if (message.type === 'recording' && this.recordingWaiter) {
      this.recordingWaiter(message);
      this.recordingWaiter = null;
    }
  }

  // The output's level: `level` from 0 to 1 as a listener hears it
  // (squared, so that the slider's middle sounds half as loud), 0 when muted.
  setVolume(level, muted) {
    if (!this.gain) return;
    this.gain.gain.value = muted ? 0 : level * level;
  }

  // Starts a run's timeline; `record` keeps what the worklet plays.
  beginRun(record) {
    this.base = null;      // audio frame of the timeline's start
    this.corePosition = 0;  // the core's time: the latest position it reached
    this.firstToneAt = null;
    this.batch = [];
    this.behind = [];      // frames: how far behind the page was, each time its timeline moved on
    if (!this.ring || !writePairs(this.ring, [kNewRun, record ? 1 : 0])) this.node.port.postMessage({ type: 'reset', record });
  }

  // The audio frame the context has rendered up to, as the page sees it.
  renderedFrame() {
    return Math.round(this.context.currentTime * this.rate);
  }

  // Where the audio clock is on the run's timeline, in samples; null
  // before the first change or wait.
  position() {
    return this.base === null ? null : this.renderedFrame() - this.base;
  }

  // Frames between rendering and the listener's ear.
  latencyFrames() {
    return Math.round(((this.context.baseLatency || 0) + this.outputLatency()) * this.rate);
  }

  // Seconds from the output to the ear (none without an output).
  outputLatency() {
    if (!('outputLatency' in this.context)) return 0;
    return kAsksOutputLatency ? this.context.outputLatency || 0 : kGeckoOutputLatencyS;
  }

  // The run's first change lies beyond the largest burst seen, so that it
  // comes in time after a hold-up too (at most the jitter's bound more).
  anchor() {
    if (this.base !== null) return;
    const burst = Math.min(this.largestBurst, this.clockStep + kMaxJitterFrames);
    this.base = this.renderedFrame() + burst + Math.round(kAnchorMs * this.rate / 1000);
  }

  frameOf(position) {
    this.anchor();
    return this.base + position;
  }

  tone(position, divisor) {
    // A page that could not keep up (a busy or hidden tab) goes on the
    // lead ahead of where the audio clock is, keeping the rest of the
    // timeline whole, and keeps a wider lead from then on.
    const now = this.renderedFrame();
    if (this.base !== null && this.base + position < now) {
      this.behind.push(now - (this.base + position));
      this.jitter = Math.min(this.jitter + now - (this.base + position), kMaxJitterFrames);
      this.base = now + this.leadFrames() - position;
    }
    const frame = this.frameOf(position);
    this.corePosition = Math.max(this.corePosition, position);
    if (divisor !== 0 && this.firstToneAt === null) this.noteFirstTone(frame);
    // A change on the frame of the one before replaces it: the timer is
    // loaded afresh, so only the last of them is heard.
    const last = this.batch.length - 2;
    if (last >= 0 && this.batch[last] === frame) {
      this.batch[last + 1] = divisor;
    } else {
      this.batch.push(frame, divisor);
    }
    if (!this.flushQueued) {
      this.flushQueued = true;
      queueMicrotask(() => this.flush());
    }
  }

  // Sends the changes so far in one message.
  flush() {
    this.flushQueued = false;
    if (this.batch.length === 0) return;
    if (this.ring) {
      // A full ring (an audio thread that stopped taking them) keeps the
      // changes here for the next flush.
      if (writePairs(this.ring, this.batch)) this.batch = [];
      return;
    }
    const changes = Float64Array.from(this.batch);
    this.batch = [];
    this.post({ type: 'tones', changes }, [changes.buffer]);
  }

  // The speaker off at once, whatever was scheduled: a run ended by a break.
  silence() {
    this.batch = [];
    if (!this.ring || !writePairs(this.ring, [kSilence, 0])) this.node.port.postMessage({ type: 'silence' });
  }

  noteFirstTone(frame) {
    const stamp = kAsksOutputLatency ? this.context.getOutputTimestamp()
      : { contextTime: this.context.currentTime - this.outputLatency(), performanceTime: performance.now() };
    if (stamp.contextTime === undefined) return;
    this.firstToneAt = stamp.performanceTime + (frame / this.rate - stamp.contextTime) * 1000;
  }

  // Resolves once the audio thread has rendered up to `frame`.
  reached(frame) {
    this.flush();
    return new Promise((resolve) => {
      const id = this.nextId++;
      this.waiting.set(id, resolve);
      this.post({ type: 'notify', id, frame });
    });
  }

  // To the worklet, with the frame the page sees the clock at, by which
  // the worklet measures how far the clock moves while a message is on
  // its way.
  post(message, transfer = []) {
    message.seen = this.renderedFrame();
    this.node.port.postMessage(message, transfer);
  }

  // How far ahead of the audio clock the core runs.
  leadFrames() {
    return this.clockStep + this.jitter + Math.round(kLeadMs * this.rate / 1000);
  }

  // The core's wait up to `position`: back within the lead of it. Where
  // the audio clock is there already, the core goes on at once: an answer
  // from the audio thread comes a render callback later (some 10 ms), so
  // a tune of 10 ms tones that asked each time would lose a little of its
  // lead with every tone, and all of it in some nine seconds.
  waitUntil(position) {
    const frame = this.frameOf(position);
    this.corePosition = Math.max(this.corePosition, position);
    const until = frame - this.leadFrames();
    if (this.renderedFrame() >= until) {
      this.flush();
      return undefined;
    }
    return this.reached(until);
  }

  // Resolves once everything scheduled so far has been heard.
  async heard() {
    if (this.base === null) return;
    await this.reached(this.base + this.corePosition + this.latencyFrames());
  }

  // What the worklet played since the run began, when it was asked to keep it.
  recording() {
    return new Promise((resolve) => {
      this.recordingWaiter = (message) => resolve({ ...message, behind: this.behind.slice() });
      this.node.port.postMessage({ type: 'recording' });
    });
  }
}

// The same timeline with no sound output (a browser that found no
// device): the clock is the page's own, nothing is heard, and the waits
// keep the tune's timing.
class SilentContext {
  constructor(rate) {
    this.sampleRate = rate;
    this.state = 'running';
    this.start = performance.now();
  }

  get currentTime() { return (performance.now() - this.start) / 1000; }

  resume() { return Promise.resolve(); }

  getOutputTimestamp() { return { contextTime: this.currentTime, performanceTime: performance.now() }; }
}

export class SilentSound extends Sound {
  constructor(rate = kSampleRate) {
    super(new SilentContext(rate), { port: { postMessage() {} } });
    this.silent = true;
  }

  reached(frame) {
    this.batch = [];
    const ms = ((frame - this.renderedFrame()) * 1000) / this.rate;
    return new Promise((resolve) => { setTimeout(() => resolve(frame), Math.max(0, ms)); });
  }

  recording() {
    return Promise.resolve({ samples: new Int16Array(0), late: 0, lateBy: 0, behind: this.behind.slice() });
  }
}
