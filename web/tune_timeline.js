// Where a tune is at each sample of its timeline: the line that sounds
// and the PC timer's divisor, as the core itself reads the tune.
//
// The core runs the tune once on a clock that answers every wait at once
// (wav_render.js), and is handed the file one line at a time: each change
// of the timer and each wait then comes while the last piece handed out
// is the line that makes it. Lines that do nothing (comments, ignored
// lines) make neither, so they are never where the tune is.
import { startRun } from './core_run.js';
import { RenderClock } from './wav_render.js';

// Tunes larger than this play without the line and tone shown.
export const kTimelineMaxBytes = 1 << 20;

// The PC timer's input clock, as its tone is shown.
const kTimerHz = 1193182;
const kNoteNames = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];

export function frequencyOf(divisor) {
  return divisor === 0 ? 0 : kTimerHz / divisor;
}

// The nearest note of the equal-tempered scale, A4 = 440 Hz.
export function noteOf(frequency) {
  if (!(frequency > 0)) return '';
  const midi = Math.round(69 + 12 * Math.log2(frequency / 440));
  return `${kNoteNames[((midi % 12) + 12) % 12]}${Math.floor(midi / 12) - 1}`;
}

// The end of the line that begins at `from` as the core reads it (after
// its CR, and an LF right after that), at most `capacity` bytes on.
function lineEnd(bytes, from, capacity) {
  const limit = Math.min(bytes.length, from + capacity);
  for (let i = from; i < limit; i++) {
    if (bytes[i] !== 0x0d) continue;
    return i + 1 < limit && bytes[i + 1] === 0x0a ? i + 2 : i + 1;
  }
  return limit;
}

// The line breaks in `bytes` as the editor counts them: CR LF, CR or LF.
function breaksIn(bytes) {
  let breaks = 0;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x0a ? i === 0 || bytes[i - 1] !== 0x0d : bytes[i] === 0x0d) breaks++;
  }
  return breaks;
}

// Marks, in the order of their positions: {at (sample), line (from 1, as
// the editor counts lines: CR LF, CR or LF), divisor (0: silent)}.
class TimelineClock extends RenderClock {
  constructor() {
    super();
    this.marks = [];
    this.line = 1;
    this.divisor = 0;
  }

  tone(position, divisor) {
    super.tone(position, divisor);
    this.divisor = divisor;
    this.marks.push({ at: position, line: this.line, divisor });
  }

  waitUntil(position) {
    const last = this.marks[this.marks.length - 1];
    if (position > this.end && (last === undefined || last.line !== this.line)) {
      this.marks.push({ at: this.end, line: this.line, divisor: this.divisor });
    }
    return super.waitUntil(position);
  }
}

// Reads `file` ({name, bytes}) with the compiled core `module`; resolves
// with {marks, end (the timeline's length in samples), rate, lines (the
// file's lines, as the editor counts them, but for an empty one after
// the last line end)}.
export async function readTimeline({ module, file }) {
  const { bytes } = file;
  const clock = new TimelineClock();
  let offset = 0;
  let line = 1;
  const read = (capacity) => {
    // The editor's line of the piece's first byte.
    clock.line = line;
    const end = lineEnd(bytes, offset, capacity);
    const piece = bytes.subarray(offset, end);
    line += breaksIn(piece);
    if (piece.length > 0 && piece[piece.length - 1] === 0x0d && bytes[end] === 0x0a) line--;
    offset = end;
    return piece;
  };
  const run = startRun({ module, file: { name: file.name, read }, screen: { write() {} }, sound: clock });
  await run.ended;
  const last = bytes[bytes.length - 1];
  const lines = bytes.length === 0 ? 0 : 1 + breaksIn(bytes) - (last === 0x0a || last === 0x0d ? 1 : 0);
  return { marks: clock.marks, end: clock.end, rate: clock.rate, lines };
}

// The mark in force at `position`: the last one at or before it.
export function markAt(timeline, position) {
  const { marks } = timeline;
  let low = 0, high = marks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (marks[middle].at <= position) low = middle + 1; else high = middle;
  }
  return low === 0 ? null : marks[low - 1];
}
