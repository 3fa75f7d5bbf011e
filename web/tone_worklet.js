// The PC's speaker on the audio thread.
//
// The page sends the timer's changes, each with the sample frame of the
// audio clock on which it takes effect; this processor renders the tone
// between them with the PIT renderer compiled from the same C++ as the
// Linux output (pit.wasm), so each change lands on its exact frame. It
// also answers the page's "tell me when frame N has been rendered",
// which paces the core's waits, and can keep what it played for tests.
// Where the page shares memory with it, the changes come through a ring
// there (change_ring.js), read at every render call; else by message.

import { kNewRun, kSilence, readPairs, ringOn } from './change_ring.js';

// A batch that comes with less than this to spare (10 ms at 48 kHz)
// widens the page's lead by what it lacked.
const kMarginFrames = 480;
// A burst longer than this (100 ms) is a hold-up of the audio thread
// catching up, not the clock's step.
const kHoldUpFrames = 4800;

class PcToneProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const pit = new WebAssembly.Instance(new WebAssembly.Module(options.processorOptions.pitModule), {});
    this.pit = pit.exports;
    this.block = new Int16Array(this.pit.memory.buffer, this.pit.pit_block(), this.pit.pit_block_capacity());
    // Changes to come, frame and divisor after each other in the order of
    // their frames, from index `next` on: taking one costs the same
    // however many wait.
    this.changes = [];
    this.next = 0;
    this.notices = [];   // {id, frame}
    this.late = 0;       // changes that came after their frame was rendered
    this.lateBy = 0;     // frames: the most one of them came late
    // The audio clock's step: the frames rendered in one burst, the
    // render calls that follow each other within a millisecond (the
    // device asks for that much at once, and the page sees the clock
    // move by as much). A burst longer than a hold-up's bound counts
    // once one as large has come before (the second largest of them): an
    // audio thread that was held up (two busy cores) renders what it
    // missed in one burst of up to a second, once; taken as the step it
    // would put every key check that far ahead of the sound for the rest
    // of the page's life.
    this.step = 128;
    this.largestBurst = 128;
    this.burstFrames = 0;
    this.burstWall = 0;
    // The most frames the audio clock moved on while a message of the
    // page's was on its way here in this run (the page sends the frame it
    // saw as it posted), for the tests, which name it when a change came late:
    // none in Chromium, where a message comes before the next render
    // call; in WebKitGTK 2.50 on two cores up to some 60 ms, and more
    // when its audio thread was held up.
    this.portLag = 0;
    this.recording = null;
    this.ring = null;
    this.offeredRing = null;
    // The frame the next render call begins on. Under load Chromium has
    // handed a burst's later calls the `currentFrame` of its first (four
    // calls on one frame, then the clock on by all four), so the calls
    // are counted too: a change taken for a frame the call had passed
    // came a burst late although the page sent it in time.
    this.nextFrame = 0;
    this.pit.pit_start(0);
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.seen !== undefined) this.notePortLag(message.seen);
    switch (message.type) {
      case 'ring':
        this.offeredRing = ringOn(message.buffer);
        this.port.postMessage({ type: 'ring' });
        break;
      case 'by ring':
        // The changes and the runs' marks come by the ring from now on;
        // every message that brought some before has been taken.
        this.ring = this.offeredRing;
        break;
      case 'tones':
        this.compactChanges();
        for (const value of message.changes) this.changes.push(value);
        this.noteMargin(message.changes[0]);
        break;
      case 'notify':
        this.notices.push({ id: message.id, frame: message.frame });
        break;
      case 'silence':
        this.silence();
        break;
      case 'reset':
        this.newRun(message.record);
        this.notices = [];
        break;
      case 'recording': {
        const parts = this.recording || [];
        let length = 0;
        for (const part of parts) length += part.length;
        const samples = new Int16Array(length);
        let at = 0;
        for (const part of parts) {
          samples.set(part, at);
          at += part.length;
        }
        this.port.postMessage({
          type: 'recording', samples, late: this.late, lateBy: this.lateBy,
          portLag: this.portLag, largestBurst: this.largestBurst,
        }, [samples.buffer]);
        break;
      }
      default:
        break;
    }
  }

  // The changes taken drop out of the queue once they are half of it.
  compactChanges() {
    if (this.next > 0 && this.next * 2 >= this.changes.length) {
      this.changes = this.changes.slice(this.next);
      this.next = 0;
    }
  }

  // The run ended at once: nothing more sounds.
  silence() {
    this.changes = [];
    this.next = 0;
    this.pit.pit_start(0);
  }

  // A new run: the speaker is off, nothing is scheduled. The waits asked
  // for stay: by the ring a run's mark may come after its first wait,
  // and answering an earlier run's wait harms nothing.
  newRun(record) {
    this.changes = [];
    this.next = 0;
    this.late = 0;
    this.lateBy = 0;
    this.portLag = 0;
    this.pit.pit_start(0);
    this.recording = record ? [] : null;
  }

  // What the page has put in the ring since the last render call.
  takeFromRing() {
    let first = null;
    readPairs(this.ring, (frame, value) => {
      if (frame === kNewRun) {
        this.newRun(value === 1);
        first = null;
      } else if (frame === kSilence) {
        this.silence();
        first = null;
      } else {
        if (first === null) {
          this.compactChanges();
          first = frame;
        }
        this.changes.push(frame, value);
      }
    });
    if (first !== null) this.noteMargin(first);
  }

  // Renders `count` frames of the current tone into `out` from `at`.
  render(out, at, count) {
    while (count > 0) {
      const n = Math.min(count, this.block.length);
      this.pit.pit_render(sampleRate, n);
      for (let i = 0; i < n; i++) out[at + i] = this.block[i] / 32768;
      if (this.recording) this.recording.push(this.block.slice(0, n));
      at += n;
      count -= n;
    }
  }

  // How far ahead of the audio clock a batch came: the page widens its
  // lead when that is less than kMarginFrames, before a busy machine
  // makes it late. On two busy cores the page wakes up to tens of
  // milliseconds late now and then; a margin of a render quantum and a
  // half gave too little warning of that.
  noteMargin(firstFrame) {
    const margin = firstFrame - Math.max(currentFrame, this.nextFrame);
    if (margin < kMarginFrames) this.port.postMessage({ type: 'margin', lacking: kMarginFrames - margin });
  }

  notePortLag(seen) {
    this.portLag = Math.max(this.portLag, Math.max(currentFrame, this.nextFrame) - seen);
  }

  noteStep(frames) {
    const wall = Date.now();
    const inBurst = wall - this.burstWall <= 1;
    this.burstWall = wall;
    if (!inBurst) this.noteBurst(this.burstFrames);
    this.burstFrames = inBurst ? this.burstFrames + frames : frames;
  }

  // A burst has ended with `frames` rendered in it.
  noteBurst(frames) {
    if (frames <= this.largestBurst && frames <= this.step) return;
    // A burst within a hold-up's bound is the step at once: a busy
    // machine's audio thread that renders a few quanta together does so
    // again, and a lead short of it lets the page fall behind.
    const holdUp = frames > kHoldUpFrames;
    this.step = Math.max(this.step, holdUp ? Math.min(frames, this.largestBurst) : frames);
    this.largestBurst = Math.max(frames, this.largestBurst);
    this.port.postMessage({ type: 'step', step: this.step, largest: this.largestBurst });
  }

  process(inputs, outputs) {
    if (this.ring) this.takeFromRing();
    const out = outputs[0][0];
    // A clock that moved on past the calls (frames the browser did not
    // ask this processor for) is followed.
    const start = Math.max(currentFrame, this.nextFrame);
    this.noteStep(out.length);
    const end = start + out.length;
    this.nextFrame = end;
    let frame = start;
    while (frame < end) {
      const changes = this.changes;
      while (this.next < changes.length && changes[this.next] <= frame) {
        if (changes[this.next] < frame) {
          this.late++;
          this.lateBy = Math.max(this.lateBy, frame - changes[this.next]);
        }
        this.pit.pit_start(changes[this.next + 1]);
        this.next += 2;
      }
      const next = this.next < changes.length ? Math.min(changes[this.next], end) : end;
      this.render(out, frame - start, next - frame);
      frame = next;
    }
    if (this.notices.length > 0) {
      const remaining = [];
      for (const notice of this.notices) {
        if (notice.frame <= end) {
          this.port.postMessage({ type: 'reached', id: notice.id, frame: end });
        } else {
          remaining.push(notice);
        }
      }
      this.notices = remaining;
    }
    return true;
  }
}

registerProcessor('pc-tone', PcToneProcessor);
