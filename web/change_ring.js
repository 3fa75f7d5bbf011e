// Tone changes from the page to the audio thread through shared memory:
// a ring of (frame, value) pairs, one writer (the page) and one reader
// (the worklet, at every render call). A message to the worklet can take
// tens of milliseconds to arrive in some engines (WebKitGTK: 23-26 ms at
// the median, up to 80 ms, while the audio clock runs on), longer than
// the lead a key check allows; memory both sides see is read at once.
//
// Offered only where the page is cross-origin isolated; the memory is a
// shared WebAssembly.Memory, which engines without a SharedArrayBuffer
// constructor (WebKitGTK) still give. Where the engine cannot send it to
// the worklet, the page keeps to messages.
//
// Two words of control, the count of pairs written and the count read,
// then the pairs. The counts wrap at 32 bits; the ring's size is a power
// of two, so a count masked is a slot either way.

export const kRingPairs = 1 << 16;
const kControlBytes = 8;
const kPages = Math.ceil((kControlBytes + kRingPairs * 16) / 65536);

// A frame below 0 is the run's own mark rather than a change: a new run
// (its value 1 when the worklet keeps what it plays), or silence at once.
export const kNewRun = -1;
export const kSilence = -2;

// The ring's views on a shared buffer.
export function ringOn(buffer) {
  return {
    control: new Int32Array(buffer, 0, 2),
    pairs: new Float64Array(buffer, kControlBytes, kRingPairs * 2),
  };
}

// A shared buffer for the ring, or null where the page may not share memory.
export function newRingBuffer() {
  if (!globalThis.crossOriginIsolated) return null;
  try {
    return new WebAssembly.Memory({ initial: kPages, maximum: kPages, shared: true }).buffer;
  } catch {
    return null;
  }
}

// Writes `values` (frame and value after each other) whole, or nothing
// when they do not fit; false then.
export function writePairs(ring, values) {
  const count = values.length / 2;
  const written = Atomics.load(ring.control, 0);
  const read = Atomics.load(ring.control, 1);
  if (((written - read) | 0) + count > kRingPairs) return false;
  let at = written;
  for (let i = 0; i < values.length; i += 2) {
    const slot = (at & (kRingPairs - 1)) * 2;
    ring.pairs[slot] = values[i];
    ring.pairs[slot + 1] = values[i + 1];
    at = (at + 1) | 0;
  }
  // The pairs are seen by a reader that sees this count.
  Atomics.store(ring.control, 0, at);
  return true;
}

// Hands each pair written since the last call to `take(frame, value)`.
export function readPairs(ring, take) {
  const written = Atomics.load(ring.control, 0);
  let at = Atomics.load(ring.control, 1);
  while (at !== written) {
    const slot = (at & (kRingPairs - 1)) * 2;
    take(ring.pairs[slot], ring.pairs[slot + 1]);
    at = (at + 1) | 0;
  }
  Atomics.store(ring.control, 1, at);
}
