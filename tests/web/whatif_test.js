// The PC that a click on the what-if chart asks for must have the frames
// clicked: start-up sizes the frame set from the free heap M and the EMS
// pages E (n = M div 8192 + 2E, then one frame less while the rest of the
// heap, M mod 8192 and 8192 more for each frame given up, cannot hold 24
// bytes per frame), so the heap the page gives must make exactly that many,
// in the run's share of EMS, with one conventional frame at least.
'use strict';
const assert = require('assert');
const path = require('path');
const {machineOf} = require(path.join(__dirname, '..', '..', 'web', 'page', 'whatif.js'));

function startUpFrames(heap, emsPages) {
  let n = Math.floor(heap / 8192) + 2 * emsPages;
  let r = heap % 8192;
  while (n * 24 > r) {
    n -= 1;
    r += 8192;
  }
  return {frames: n, conventional: n - 2 * emsPages};
}

const runs = [{frames: 60, ems: 0}, {frames: 28, ems: 16}, {frames: 252, ems: 192}];
for (const run of runs) {
  for (let frames = 2; frames <= 300; ++frames) {
    const m = machineOf(frames, run);
    const got = startUpFrames(m.heap, m.emsPages);
    const what = `${frames} frames in the share of ${JSON.stringify(run)}`;
    assert.deepStrictEqual(got, {frames, conventional: m.conventional}, what);
    assert.ok(m.conventional >= 1 && m.heap % 8 === 0, what);
    if (run.ems === 0) assert.strictEqual(m.emsPages, 0, what);
  }
}
console.log('ok      a click on the what-if chart asks for a heap that makes the frames clicked');
