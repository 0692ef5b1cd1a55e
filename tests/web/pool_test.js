// The page's model of the frame pool, fed a small trace in the writer's form
// (one event a line) in pieces cut at every possible place, must tell at every
// moment what a plain scan of the same events tells.
'use strict';
const assert = require('assert');
const path = require('path');
const {PoolModel} = require(path.join(__dirname, '..', '..', 'web', 'page', 'pool.js'));

const events = [
  {ph: 'M', pid: 1, tid: 1, ts: 0, name: 'thread_name', args: {name: 'pager'}},
  {ph: 'M', pid: 1, tid: 2, ts: 0, name: 'thread_name', args: {name: 'frame 0: conventional', frame: 0, kind: 'conventional', 'ems page': -1, half: -1}},
  {ph: 'M', pid: 1, tid: 3, ts: 0, name: 'thread_name', args: {name: 'frame 1: EMS page 0, half 0', frame: 1, kind: 'expanded', 'ems page': 0, half: 0}},
  {ph: 'M', pid: 1, tid: 4, ts: 0, name: 'thread_name', args: {name: 'frame 2: EMS page 0, half 1', frame: 2, kind: 'expanded', 'ems page': 0, half: 1}},
  {ph: 'i', pid: 1, tid: 1, ts: 9.5, name: 'page in', s: 't',
    args: {page: 3, replaced: 0, 'written back': 1, 'frame index': 0}},
  {ph: 'X', pid: 1, tid: 2, ts: 1, dur: 9, name: 'page 0', cat: 'residency',
    args: {page: 0, dirty: 1, 'written back': 1}},
  {ph: 'X', pid: 1, tid: 2, ts: 4, dur: 2, name: 'stayed', cat: 'residency', args: {}},
  {ph: 'i', pid: 1, tid: 1, ts: 20, name: 'exchange', s: 't',
    args: {'stayed page': 5, 'to expanded': 2, 'expanded frame': 2, 'conventional frame': -1}},
  {ph: 'i', pid: 1, tid: 1, ts: 24.5, name: 'page in', s: 't',
    args: {page: 4, replaced: 1, 'written back': 0, 'frame index': 1}},
  {ph: 'X', pid: 1, tid: 3, ts: 1, dur: 24, name: 'page 1', cat: 'residency',
    args: {page: 1, dirty: 0, 'written back': 0}},
  {ph: 'X', pid: 1, tid: 2, ts: 10, dur: 30, name: 'page 3', cat: 'residency',
    args: {page: 3, dirty: 0, 'written back': 0}},
  {ph: 'X', pid: 1, tid: 4, ts: 20, dur: 20, name: 'page 2', cat: 'residency',
    args: {page: 2, dirty: 0, 'written back': 0}},
  {ph: 'X', pid: 1, tid: 3, ts: 25, dur: 15, name: 'page 4', cat: 'residency',
    args: {page: 4, dirty: 1, 'written back': 0}},
];
// As the trace writer lays the file out: "[", then an event a line, each
// after the first preceded by a comma, then "]".
const text = '[\n' + events.map((e) => JSON.stringify(e)).join('\n,') + '\n]\n';

// The plain answer: the stay on the frame's track that covers T; between two
// stays the one that ended, and after the trace's end the last one.
function oracle(tid, t) {
  const stays = events.filter((e) => e.ph === 'X' && e.tid === tid && e.name !== 'stayed');
  const begun = stays.filter((e) => e.ts <= t);
  const stay = begun.find((e) => e.ts === Math.max(...begun.map((b) => b.ts)));
  const stayed = events.some((e) => e.ph === 'X' && e.tid === tid && e.name === 'stayed' &&
    e.ts <= t && t < e.ts + e.dur);
  return stay ? {page: stay.args.page, dirty: stay.args.dirty === 1, stayed} : null;
}

for (let cut = 0; cut <= text.length; ++cut) {
  const m = new PoolModel();
  m.add(text.slice(0, cut));
  m.add(text.slice(cut));
  m.finish();
  assert.ok(m.read());
  const frames = m.frameList();
  assert.deepStrictEqual(frames.map((f) => [f.number, f.ems]), [[0, false], [1, true], [2, true]]);
  for (let t = 0; t <= 41; ++t) {
    frames.forEach((f) => {
      const {stay, stayed} = m.at(f, t);
      const want = oracle(f.tid, t);
      const got = stay ? {page: stay.page, dirty: stay.dirty, stayed} : null;
      assert.deepStrictEqual(got, want, `cut ${cut}, frame ${f.number}, moment ${t}`);
    });
    const faults = events.filter((e) => e.name === 'page in' && e.ts <= t);
    assert.deepStrictEqual(m.countsAt(t), {
      faults: faults.length,
      writeBacks: faults.filter((e) => e.args['written back'] === 1).length,
      exchanges: events.filter((e) => e.name === 'exchange' && e.ts <= t).length,
    });
  }
  assert.strictEqual(m.lastTs, 40);
}

// While the run goes, a page-in shows its page in the frame it names before
// the stay's own event is written; the frame's earlier stays still replay.
const live = new PoolModel();
live.add(text.slice(0, text.indexOf('"dur":9')));
live.add(text.slice(text.indexOf('"dur":9'), text.indexOf('"ts":20')));
live.read();
const f0 = live.frameList()[0];
assert.deepStrictEqual([live.at(f0, 12).stay.page, live.at(f0, 5).stay.page, live.at(f0, 5).stayed],
  [3, 0, true]);
console.log('ok      the pool model agrees with a plain scan of the trace, cut anywhere, and shows a page-in at once');
