// A tune rendered into a WAV file, as fast as the browser can: a run of
// the same core on a clock of its own that answers every wait at once,
// whose changes of the PC's timer are then rendered with the same PIT
// renderer as the worklet's and the Linux output's (pit.wasm), at
// 48000 Hz. The file is byte for byte what zundr-wav writes for the tune.
import { startRun } from './core_run.js';

export const kWavRate = 48000;

// A sound that no one hears: it keeps the changes and the end of the
// timeline, and every wait is over at once.
export class RenderClock {
  constructor() {
    this.rate = kWavRate;
    this.changes = [];  // position, divisor after each other
    this.end = 0;       // the latest position the core reached
  }

  tone(position, divisor) {
    this.changes.push(position, divisor);
    this.end = Math.max(this.end, position);
  }

  waitUntil(position) {
    this.end = Math.max(this.end, position);
    return Promise.resolve();
  }

  heard() { return Promise.resolve(); }

  silence() {}

  position() { return this.end; }
}

// What the run shows, kept as bytes (the announcement, the total or an error).
class KeptScreen {
  constructor() { this.bytes = []; }

  write(bytes) { for (const b of bytes) this.bytes.push(b); }
}

// The samples from `changes` up to `end`, from the start of the timeline.
function renderSamples(pit, changes, end) {
  const samples = new Int16Array(end);
  const capacity = pit.pit_block_capacity();
  pit.pit_start(0);
  let at = 0;
  const renderUpTo = (position) => {
    while (at < position) {
      const count = Math.min(capacity, position - at);
      pit.pit_render(kWavRate, count);
      samples.set(new Int16Array(pit.memory.buffer, pit.pit_block(), count), at);
      at += count;
    }
  };
  for (let i = 0; i < changes.length; i += 2) {
    renderUpTo(changes[i]);
    pit.pit_start(changes[i + 1]);
  }
  renderUpTo(end);
  return samples;
}

// Renders `file` ({name, bytes}) with the compiled core `module` and the
// compiled PIT module `pitModule`. Resolves with {exitCode, screen (the
// bytes it showed), wav (the file's bytes, or null when the run did not
// end as a played tune does)}.
export async function renderWav({ module, pitModule, file }) {
  const clock = new RenderClock();
  const screen = new KeptScreen();
  const run = startRun({ module, file, screen, sound: clock });
  const exitCode = await run.ended;
  const pit = (await WebAssembly.instantiate(pitModule, {})).exports;
  if (exitCode !== 0 || clock.end > pit.wav_max_samples()) return { exitCode, screen: screen.bytes, wav: null };
  const samples = renderSamples(pit, clock.changes, clock.end);
  const headerSize = pit.wav_header_size();
  const header = new Uint8Array(pit.memory.buffer, pit.wav_header(kWavRate, samples.length), headerSize);
  const wav = new Uint8Array(headerSize + samples.length * 2);
  wav.set(header, 0);
  const data = new DataView(wav.buffer, headerSize);
  for (let i = 0; i < samples.length; i++) data.setInt16(i * 2, samples[i], true);
  return { exitCode, screen: screen.bytes, wav };
}
