// The picture of a tune: its tones and rests in the order they sound,
// each as wide as it lasts, a tone as high as its pitch and a rest along
// the bottom; the lines that do nothing (comments, blank and ignored
// lines) as narrow hatched columns where the core passes over them; and
// the place that is heard, a line across it (a layer above the drawing).
//
// It is drawn from the tune's timeline (tune_timeline.js), the core's
// own reading of the lines, so what counts here is what the core plays.
// It is drawn once for each tune and the place moved only when it moves:
// nothing runs while nothing changes.
import { frequencyOf, noteOf } from './tune_timeline.js';

const kSvg = 'http://www.w3.org/2000/svg';
// More pieces than this are not drawn: the picture says so instead.
export const kPictureMaxPieces = 4000;
// The drawing's own units; the picture stretches them to its width.
const kWidth = 1000;
const kHeight = 100;
const kToneHeight = 7;
const kRestHeight = 4;
// The width of a run of lines that do nothing, and of a tone or rest of
// no length, at most; less where there are many of them.
const kIgnoredWidth = 8;
const kInstantWidth = 2;

// The tune's pieces in order: {kind ('tone', 'rest' or 'ignored'), first
// and last line, from and to (samples), divisor}. A run of lines that do
// nothing is one piece of no length, at the time they are passed over.
export function piecesOf(timeline) {
  const { marks, end, lines } = timeline;
  const spans = [];
  for (let i = 0; i < marks.length; i++) {
    const { at, line, divisor } = marks[i];
    const to = i + 1 < marks.length ? marks[i + 1].at : end;
    const last = spans[spans.length - 1];
    if (last && last.first === line && last.divisor === divisor && last.to === at) {
      last.to = to;
      continue;
    }
    spans.push({ kind: divisor === 0 ? 'rest' : 'tone', first: line, last: line, from: at, to, divisor });
  }
  // A line that sounds for a while shows that, not the changes of no
  // length it also makes; one that makes only those (a tone of no length
  // and the silence after it) shows as its first.
  const shown = new Set(spans.filter((s) => s.to > s.from).map((s) => s.first));
  const pieces = [];
  let next = 1;
  const passOver = (upTo, at) => {
    if (upTo >= next) pieces.push({ kind: 'ignored', first: next, last: upTo, from: at, to: at, divisor: 0 });
  };
  for (const span of spans) {
    if (span.to === span.from) {
      if (shown.has(span.first)) continue;
      shown.add(span.first);
    }
    passOver(span.first - 1, span.from);
    pieces.push(span);
    next = Math.max(next, span.first + 1);
  }
  passOver(lines, end);
  return pieces;
}

const element = (name, attributes) => {
  const e = document.createElementNS(kSvg, name);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, String(value));
  return e;
};

const round = (v) => Math.round(v * 100) / 100;
const seconds = (samples, rate) => `${(samples / rate).toFixed(2)} s`;
const lineWords = (p) => (p.first === p.last ? `line ${p.first}` : `lines ${p.first}–${p.last}`);
const capitalised = (text) => text[0].toUpperCase() + text.slice(1);

function describe(piece, rate) {
  const where = capitalised(lineWords(piece));
  if (piece.kind === 'ignored') return `${where}: nothing to play`;
  const length = seconds(piece.to - piece.from, rate);
  if (piece.kind === 'rest') return `${where}: rest, ${length}`;
  const frequency = frequencyOf(piece.divisor);
  return `${where}: ${frequency.toFixed(2)} Hz, ${noteOf(frequency)}, ${length}`;
}

// Where each piece goes across: its time, and a fixed width for the
// pieces of no length, so that each shows in its place.
function layOut(pieces, end) {
  const ignored = pieces.filter((p) => p.kind === 'ignored').length;
  const instant = pieces.filter((p) => p.kind !== 'ignored' && p.to === p.from).length;
  const room = kWidth / 4;
  const ignoredWidth = Math.min(kIgnoredWidth, room / Math.max(1, ignored + instant));
  const instantWidth = Math.min(kInstantWidth, ignoredWidth);
  const fixed = ignored * ignoredWidth + instant * instantWidth;
  const scale = end > 0 ? (kWidth - fixed) / end : 0;
  let x = 0;
  for (const p of pieces) {
    p.x = x;
    p.width = p.kind === 'ignored' ? ignoredWidth : p.to === p.from ? instantWidth : (p.to - p.from) * scale;
    x += p.width;
  }
  return scale;
}

// Heights by pitch, on a scale of octaves between the tune's lowest and highest tone.
function heightOf(pieces) {
  const octaves = pieces.filter((p) => p.kind === 'tone').map((p) => Math.log2(frequencyOf(p.divisor)));
  const low = Math.min(...octaves), high = Math.max(...octaves);
  const top = 4, bottom = kHeight - kRestHeight - 8 - kToneHeight;
  return (divisor) => {
    if (high === low) return (top + bottom) / 2;
    return bottom - ((Math.log2(frequencyOf(divisor)) - low) / (high - low)) * (bottom - top);
  };
}

let picture = null;  // {figure, pieces, timed, scale, now, x}

function caption(figure, text) {
  figure.querySelector('figcaption').textContent = text;
}

function counted(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function summary(name, pieces, end, rate) {
  const count = (kind) => pieces.filter((p) => p.kind === kind).length;
  const ignored = pieces.filter((p) => p.kind === 'ignored');
  const lines = ignored.reduce((n, p) => n + p.last - p.first + 1, 0);
  const shown = ignored.slice(0, 8).map(lineWords).join(', ');
  const which = ignored.length === 0 ? '' : ` (${shown}${ignored.length > 8 ? ', …' : ''})`;
  return `${name}: ${counted(count('tone'), 'tone', 'tones')}, ${counted(count('rest'), 'rest', 'rests')}, `
    + `${seconds(end, rate).replace(' s', ' seconds')}; ${counted(lines, 'line does', 'lines do')} nothing${which}.`;
}

// Draws the tune of `timeline` ({marks, end, rate, lines}) named `name`
// in the figure `figure` (an svg and a figcaption in it).
export function drawPicture(figure, timeline, name) {
  const svg = figure.querySelector('svg');
  svg.replaceChildren();
  picture = null;
  figure.hidden = false;
  const pieces = piecesOf(timeline);
  if (pieces.length > kPictureMaxPieces) {
    caption(figure, `${name} is not drawn: it has ${pieces.length} tones, rests and runs of lines that do nothing, more than ${kPictureMaxPieces}.`);
    return;
  }
  const { end, rate } = timeline;
  const scale = layOut(pieces, end);
  const height = heightOf(pieces);
  const hatch = element('pattern', { id: 'picture-hatch', width: 4, height: 4, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' });
  hatch.append(element('rect', { width: 2, height: 4, class: 'hatch' }));
  const defs = element('defs', {});
  defs.append(hatch);
  svg.append(defs, element('rect', { class: 'rest-lane', x: 0, y: kHeight - kRestHeight - 4, width: kWidth, height: kRestHeight + 4 }));
  for (const p of pieces) {
    const y = p.kind === 'tone' ? height(p.divisor) : p.kind === 'rest' ? kHeight - kRestHeight - 2 : 0;
    const h = p.kind === 'tone' ? kToneHeight : p.kind === 'rest' ? kRestHeight : kHeight;
    const shape = element('rect', {
      class: p.kind, x: round(p.x), y: round(y), width: round(p.width), height: h,
      'data-lines': `${p.first}-${p.last}`, 'data-from': p.from, 'data-to': p.to,
    });
    if (p.kind === 'ignored') shape.setAttribute('fill', 'url(#picture-hatch)');
    const title = element('title', {});
    title.textContent = describe(p, rate);
    shape.append(title);
    svg.append(shape);
  }
  const now = figure.querySelector('.now');
  now.hidden = true;
  svg.setAttribute('aria-label', `The picture of ${name}`);
  caption(figure, summary(name, pieces, end, rate));
  const timed = pieces.filter((p) => p.to > p.from);
  picture = { figure, timed, scale, now, x: null };
}

// Where across the drawing the place heard at sample `heard` is.
function placeOf(heard) {
  const { timed, scale } = picture;
  let x = kWidth;
  // The piece that sounds at `heard`: the last one that begins at or before it.
  let low = 0, high = timed.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (timed[middle].from <= heard) low = middle + 1; else high = middle;
  }
  const piece = timed[low - 1];
  if (piece && heard < piece.to) x = piece.x + (heard - piece.from) * scale;
  else if (timed.length > 0 && low === 0) x = timed[0].x;
  return round(x);
}

// Whether the place heard at sample `heard` is not where the line stands.
export function placeMoves(heard) {
  return picture !== null && placeOf(heard) !== picture.x;
}

// Puts the place heard at sample `heard` of the tune drawn; moves the
// line only when it moves.
export function showPlace(heard) {
  if (picture === null) return;
  const x = placeOf(heard);
  if (x === picture.x) return;
  picture.x = x;
  const { now } = picture;
  now.dataset.x = x;
  now.style.transform = `translateX(${x / (kWidth / 100)}%)`;
  now.hidden = false;
}

// No picture: for a tune read without a timeline, with the reason.
export function clearPicture(figure, reason) {
  picture = null;
  figure.querySelector('.now').hidden = true;
  figure.querySelector('svg').replaceChildren();
  figure.hidden = reason === null;
  if (reason !== null) caption(figure, reason);
}
