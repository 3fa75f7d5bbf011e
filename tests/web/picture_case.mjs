// The picture of the tune, as page_test.mjs (Chromium, Firefox) and
// webkit_test.mjs (WebKitGTK) check it: a tune with tones, rests, a tone
// of no length and lines that do nothing; what the picture must hold;
// and the place on it during a run against the time shown and the sound.
import assert from 'node:assert/strict';

const kRate = 48000;
const ms = (n) => (n * kRate) / 1000;

export const pictureLines = ['; a comment', 'TONE 440 30', '', 'WAIT 20', 'tone 880 10', 'an ignored line', '; and another',
  'TONE 220 40', 'TONE 660 0', 'WAIT 10', '; the end'];
export const pictureSeconds = 1.1;

// What the picture must hold, in order: kind, lines, length in 10 ms.
const kExpected = [
  ['ignored', '1-1', 0], ['tone', '2-2', 30], ['ignored', '3-3', 0], ['rest', '4-4', 20], ['tone', '5-5', 10],
  ['ignored', '6-7', 0], ['tone', '8-8', 40], ['tone', '9-9', 0], ['rest', '10-10', 10], ['ignored', '11-11', 0],
];

// In the page: the pieces drawn.
export function readPicture() {
  return Array.from(document.querySelectorAll('#picture rect[data-lines]'), (r) => ({
    kind: r.getAttribute('class'), lines: r.dataset.lines, from: Number(r.dataset.from), to: Number(r.dataset.to),
    x: Number(r.getAttribute('x')), y: Number(r.getAttribute('y')), width: Number(r.getAttribute('width')),
    height: Number(r.getAttribute('height')), fill: r.getAttribute('fill'), title: r.textContent,
    caption: document.querySelector('#picture figcaption').textContent,
  }));
}

// In the page: the place on the picture, with the time shown and the sound heard.
export function readPlace() {
  const now = document.querySelector('#picture .now');
  return {
    running: zundrPage.state === 'running',
    heard: zundrPage.whereHeard()?.heard,
    elapsed: Number(document.getElementById('elapsed').textContent),
    x: Number(now.dataset.x),
    shown: !now.hidden,
  };
}

// The places seen while the run lasts, through `evaluate` (a function
// that runs a function in the page and gives its result).
export async function placesDuringRun(evaluate) {
  const places = [];
  for (;;) {
    const s = await evaluate(readPlace);
    if (!s.running) return places;
    if (s.shown) places.push(s);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// The same, polled by the page itself: through WebKitWebDriver a command
// takes long enough on a loaded machine that only some 15 places were
// seen in a run, and a command every few milliseconds holds up the
// browser's audio thread.
export function placesPolledInPage(evaluate) {
  return evaluate(async (source) => {
    const read = eval(`(${source})`);  // readPlace, sent as its source
    const places = [];
    for (;;) {
      const s = read();
      if (!s.running) return places;
      if (s.shown) places.push(s);
      await new Promise((r) => { setTimeout(r, 10); });
    }
  }, String(readPlace));
}

// The pieces of `drawn` (readPicture's) are the tune's, in order, side by
// side across the width, each as wide as it lasts; returns how the place
// on the picture reads as a time.
export function assertPictureOfTune(drawn, name) {
  assert.deepEqual(drawn.map((d) => [d.kind, d.lines, (d.to - d.from) / ms(10)]), kExpected);
  const timed = drawn.filter((d) => d.to > d.from);
  const scale = timed[0].width / (timed[0].to - timed[0].from);
  drawn.forEach((d, i) => {
    assert.ok(Math.abs(d.x - (i === 0 ? 0 : drawn[i - 1].x + drawn[i - 1].width)) < 0.02, `piece ${i} at ${d.x}`);
    if (d.to > d.from) assert.ok(Math.abs(d.width / (d.to - d.from) / scale - 1) < 0.001, `piece ${i} is ${d.width} wide`);
    else assert.ok(d.width > 0 && d.width <= 8, `piece ${i} of no length is ${d.width} wide`);
  });
  assert.ok(Math.abs(drawn.at(-1).x + drawn.at(-1).width - 1000) < 0.05, 'the pieces fill the width');
  // Higher tones higher up, rests below them all; the lines that do nothing hatched, full height.
  const pieceOf = (line) => drawn.find((d) => d.lines === `${line}-${line}`);
  assert.ok(pieceOf(5).y < pieceOf(9).y && pieceOf(9).y < pieceOf(2).y && pieceOf(2).y < pieceOf(8).y, 'tones by pitch');
  const lowestTone = Math.max(...drawn.filter((d) => d.kind === 'tone').map((t) => t.y));
  assert.ok(drawn.filter((d) => d.kind === 'rest').every((r) => r.y > lowestTone), 'rests below the tones');
  for (const d of drawn.filter((p) => p.kind === 'ignored')) {
    assert.equal(d.fill, 'url(#picture-hatch)');
    assert.equal(d.height, 100);
  }
  assert.match(pieceOf(5).title, /^Line 5: 880\.\d\d Hz, A5, 0\.10 s$/);
  assert.equal(drawn.find((d) => d.lines === '6-7').title, 'Lines 6–7: nothing to play');
  assert.equal(drawn[0].caption, `${name}: 4 tones, 2 rests, 1.10 seconds; 5 lines do nothing (line 1, line 3, lines 6–7, line 11).`);
  return (x) => {
    if (x >= 1000) return ms(pictureSeconds * 1000);
    const piece = timed.find((d) => x >= d.x - 0.01 && x <= d.x + d.width + 0.01);
    return piece.from + Math.max(0, x - piece.x) / scale;
  };
}

// The places seen during the run (readPlace's, while it was visible):
// each is the time shown; it moved across and never back but by what a
// change of the output's latency takes back (Firefox); and, given
// `behindMs`, it is no more than that behind the sound as it was read
// (the page's time between updates, a step of the test's own and one of
// the audio clock's) and not ahead of it by more than 30 ms.
export function assertPlacesFollow(places, timeOfX, behindMs) {
  assert.ok(places.length >= 20, `the place was seen ${places.length} times`);
  let before = 0;
  for (const { heard, elapsed, x } of places) {
    const at = timeOfX(x);
    const said = `shown at ${(at / kRate * 1000).toFixed(0)} ms, heard ${(heard / kRate * 1000).toFixed(0)} ms`;
    assert.ok(at >= before - ms(30), `the place went back from ${before} to ${at}`);
    before = at;
    assert.ok(Math.abs(at / kRate - elapsed) <= 0.0051, `${said}, the time shown ${elapsed} s`);
    if (behindMs === undefined || heard >= ms(pictureSeconds * 1000)) continue;
    assert.ok(at <= heard + ms(30) && at >= heard - ms(behindMs), said);
  }
  assert.ok(places.some((p) => p.x > 100) && places.some((p) => p.x > 500 && p.x < 900), 'the place moved across');
}

// In the page: how many changes the picture sees in `ms`.
export function pictureChangesIn(ms) {
  return new Promise((resolve) => {
    let count = 0;
    const observer = new MutationObserver((records) => { count += records.length; });
    observer.observe(document.getElementById('picture'), { subtree: true, attributes: true, childList: true, characterData: true });
    setTimeout(() => { observer.disconnect(); resolve(count); }, ms);
  });
}
