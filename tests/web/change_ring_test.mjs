// The ring of tone changes between the page and its worklet
// (web/change_ring.js), on a plain buffer: what goes in comes out once
// and in order, across the wrap of its counts, and a batch that does not
// fit is refused whole.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

// The page's module as the browser takes it: node reads a .js file outside
// a package of modules as CommonJS, a data: URL always as a module.
const source = readFileSync(new URL('../../web/change_ring.js', import.meta.url));
const { kRingPairs, readPairs, ringOn, writePairs } = await import(`data:text/javascript;base64,${source.toString('base64')}`);

const newRing = () => ringOn(new SharedArrayBuffer(8 + kRingPairs * 16));
const taken = (ring) => {
  const out = [];
  readPairs(ring, (frame, value) => out.push(frame, value));
  return out;
};

describe('change ring', () => {
  it('gives each batch once, in order, however the batches and reads fall', () => {
    const ring = newRing();
    assert.ok(writePairs(ring, [100, 1, 200, 2]));
    assert.ok(writePairs(ring, [300, 3]));
    assert.deepEqual(taken(ring), [100, 1, 200, 2, 300, 3]);
    assert.deepEqual(taken(ring), []);
    assert.ok(writePairs(ring, [2 ** 40, 0]));
    assert.deepEqual(taken(ring), [2 ** 40, 0]);
  });

  // The counts start just short of the 32-bit wrap, and of the ring's end.
  for (const start of [2 ** 31 - 3, -2, kRingPairs - 1]) {
    it(`goes on across the wrap of its counts from ${start}`, () => {
      const ring = newRing();
      ring.control[0] = start;
      ring.control[1] = start;
      const batch = [];
      for (let i = 0; i < 10; i++) batch.push(i * 480, i);
      assert.ok(writePairs(ring, batch));
      assert.deepEqual(taken(ring), batch);
      assert.ok(writePairs(ring, [7, 7]));
      assert.deepEqual(taken(ring), [7, 7]);
    });
  }

  it('refuses a batch that does not fit, whole, and takes it once there is room', () => {
    const ring = newRing();
    const full = new Array(kRingPairs * 2 - 2).fill(1);
    assert.ok(writePairs(ring, full));
    assert.equal(writePairs(ring, [5, 5, 6, 6]), false);
    assert.ok(writePairs(ring, [5, 5]));
    assert.equal(writePairs(ring, [6, 6]), false);
    assert.equal(taken(ring).length, kRingPairs * 2);
    assert.ok(writePairs(ring, [6, 6]));
    assert.deepEqual(taken(ring), [6, 6]);
  });
});
