// The page's model of the frame pool, fed a small trace in the writer's form
// (one event a line) in pieces cut at every possible place, must tell at every
// moment what a plain scan of the events read so far tells, while the trace
// is still coming and after its end.
'use strict';
const assert = require('assert');
const path = require('path');
const {PoolModel} = require(path.join(__dirname, '..', '..', 'web', 'page', 'pool.js'));

const track = (tid, frame, kind, emsPage, half, first, dirty) => ({ph: 'M', pid: 1, tid, ts: 0,
  name: 'thread_name', args: {name: 'frame ' + frame, frame, kind, 'ems page': emsPage, half,
    'first page': first, 'first dirty': dirty}});
const mark = (tid, ts, name, page) => ({ph: 'i', pid: 1, tid, ts, name, s: 't', args: {page}});
const slice = (tid, ts, dur, name, args) => ({ph: 'X', pid: 1, tid, ts, dur, name,
  cat: name === 'stayed' ? 'stay' : 'residency', args});
const events = [
  {ph: 'M', pid: 1, tid: 1, ts: 0, name: 'thread_name', args: {name: 'pager'}},
  track(1000, 0, 'conventional', -1, -1, 0, 1),
  track(1001, 1, 'expanded', 0, 0, 1, 0),
  track(1002, 2, 'expanded', 0, 1, 2, 0),
  track(1003, 3, 'conventional', -1, -1, 4, 0),
  mark(1000, 2, 'stay', 0),
  mark(1001, 3, 'dirty', 1),
  {ph: 'i', pid: 1, tid: 1, ts: 5, name: 'page in', s: 't',
    args: {page: 3, replaced: 1, 'written back': 1, 'frame index': 1}},
  slice(1001, 0.5, 5, 'page 1', {page: 1, dirty: 1, 'written back': 1}),
  mark(1001, 6, 'dirty', 3),
  {ph: 'i', pid: 1, tid: 1, ts: 9, name: 'exchange', s: 't',
    args: {'stayed page': 3, 'to expanded': 4, 'ems page': 0, 'ems offset': 0,
      'stayed dirty': 1, 'to expanded dirty': 0, 'expanded frame': 1, 'conventional frame': 3}},
  mark(1003, 9.5, 'stay', 3),
  slice(1000, 1.5, 10, 'stayed', {page: 0}),
  {ph: 'i', pid: 1, tid: 1, ts: 12, name: 'page in', s: 't',
    args: {page: 5, replaced: 2, 'written back': 0, 'frame index': 2}},
  slice(1003, 9.2, 5, 'stayed', {page: 3}),
  mark(1002, 15, 'dirty', 5),
  {ph: 'C', pid: 1, tid: 1, ts: 16, name: 'dirty pages', args: {conventional: 2, expanded: 1}},
  slice(1000, 0.5, 20, 'page 0', {page: 0, dirty: 1, 'written back': 0, until: 'shut-down'}),
];
// As the trace writer lays the file out: the object's first line, then an
// event a line, each after the first preceded by a comma, then "]}".
const text = '{"displayTimeUnit":"ns","traceEvents":[\n' +
  events.map((e) => JSON.stringify(e)).join('\n,') + '\n]}\n';
const kEnd = 21;

// The plain answer from the events E read so far: the page frame F holds at
// T after the moves naming it, dirty and stayed as its marks say.
function oracle(E, f, t) {
  const meta = E.find((e) => e.ph === 'M' && e.args.frame === f);
  let page = meta.args['first page'];
  let since = 0;
  let dirty = meta.args['first dirty'] === 1;
  let exchanged = false; // arrived stayed, by an exchange
  for (const e of E) {
    if (e.ph !== 'i' || e.tid !== 1 || e.ts > t) continue;
    const a = e.args;
    if (e.name === 'page in' && a['frame index'] === f) {
      [page, since, dirty, exchanged] = [a.page, e.ts, false, false];
    } else if (e.name === 'exchange' && a['conventional frame'] === f) {
      [page, since, dirty, exchanged] = [a['stayed page'], e.ts, a['stayed dirty'] === 1, true];
    } else if (e.name === 'exchange' && a['expanded frame'] === f) {
      [page, since, dirty, exchanged] = [a['to expanded'], e.ts, a['to expanded dirty'] === 1, false];
    }
  }
  const tid = meta.tid;
  const mine = (e, name) => e.tid === tid && e.name === name && e.args.page === page &&
    e.ts >= since && e.ts <= t;
  dirty = dirty || E.some((e) => e.ph === 'i' && mine(e, 'dirty'));
  // An exchange moves a page because it is being stayed: stayed from the
  // move on, until the first "stayed" slice of it there ends.
  const stayEnd = (x) => x.ph === 'X' && x.tid === tid && x.name === 'stayed' &&
    x.args.page === page && x.ts + x.dur > since;
  const first = E.find(stayEnd);
  const stayed = (exchanged && (!first || t < first.ts + first.dur)) || E.some((e) => {
    if (e.ph !== 'i' || !mine(e, 'stay')) return false;
    const end = E.find((x) => x.ph === 'X' && x.tid === tid && x.name === 'stayed' &&
      x.ts < e.ts && e.ts <= x.ts + x.dur);
    return !end || t < end.ts + end.dur;
  });
  return {page, dirty, stayed};
}

function expectAgrees(m, E, what) {
  const frames = m.frameList();
  assert.deepStrictEqual(frames.map((f) => [f.number, f.ems]),
    [[0, false], [1, true], [2, true], [3, false]], what);
  for (let t = 0; t <= kEnd; t += 0.5) {
    for (const f of frames) {
      const {stay, dirty, stayed} = m.at(f, t);
      assert.deepStrictEqual({page: stay.page, dirty, stayed}, oracle(E, f.number, t),
        `${what}, frame ${f.number}, moment ${t}`);
    }
    const faults = E.filter((e) => e.name === 'page in' && e.ts <= t);
    assert.deepStrictEqual(m.countsAt(t), {
      faults: faults.length,
      writeBacks: faults.filter((e) => e.args['written back'] === 1).length,
      exchanges: E.filter((e) => e.name === 'exchange' && e.ts <= t).length,
    }, `${what}, moment ${t}`);
  }
}

// The events whose lines are whole within the first Cut characters.
function eventsWithin(cut) {
  const whole = text.slice(0, cut).split('\n').length - 1;
  return events.slice(0, Math.max(0, whole - 1));
}

for (let cut = 0; cut <= text.length; ++cut) {
  const m = new PoolModel();
  m.add(text.slice(0, cut));
  assert.ok(m.read());
  if (eventsWithin(cut).length >= 5) expectAgrees(m, eventsWithin(cut), `first ${cut} characters`);
  m.add(text.slice(cut));
  m.finish();
  assert.ok(m.read());
  expectAgrees(m, events, `cut at ${cut}`);
  assert.strictEqual(m.lastTs, 20.5);
}

// The moves in words, and the steps from one to the next of a kind.
const m = new PoolModel();
m.add(text);
m.finish();
m.read();
assert.deepStrictEqual(m.moves.map((x) => x.text), [
  'page fault: page 3 into frame 1; page 1 written back',
  'exchange: stayed page 3 into conventional frame 3; page 4 to frame 1 (EMS page 0, half 0)',
  'page fault: page 5 into frame 2; page 2 left clean',
]);
const ts = (x) => (x ? x.ts : null);
assert.deepStrictEqual([ts(m.step(0, 1, '')), ts(m.step(5, 1, '')), ts(m.step(9, 1, 'page fault')),
  ts(m.step(12, 1, '')), ts(m.step(12, -1, 'write-back')), ts(m.step(20, -1, 'exchange')),
  ts(m.step(5, -1, ''))], [5, 9, 12, null, 5, 9, null]);
assert.deepStrictEqual([m.moveAt(4), m.moveAt(5), m.moveAt(11), m.moveAt(30)], [-1, 0, 1, 2]);
assert.deepStrictEqual(m.dirtySeries, [[16, 3]]);
console.log('ok      the pool model agrees with a plain scan of the trace read so far, cut anywhere, ' +
  'and tells its moves in words');

// A trace cut after any line and closed by the page's own events is whole as
// a picture: on each track the slices nested or apart, every mark and every
// stay by amStay inside a residency slice of its page.
function wholePicture(E, what) {
  const isStay = (e) => e.ph === 'X' && e.cat === 'residency';
  for (const tid of new Set(E.filter((e) => e.ph === 'X').map((e) => e.tid))) {
    const xs = E.filter((e) => e.ph === 'X' && e.tid === tid);
    for (const a of xs) {
      for (const b of xs) {
        if (a === b) continue;
        const apart = a.ts + a.dur <= b.ts || b.ts + b.dur <= a.ts;
        const inside = (p, c) => p.ts < c.ts && c.ts + c.dur <= p.ts + p.dur;
        const nested = (inside(a, b) || inside(b, a)) && !(isStay(a) && isStay(b));
        assert.ok(apart || nested, `${what}: ${a.name} and ${b.name} on ${tid}`);
      }
    }
  }
  for (const e of E) {
    if (e.tid === 1 || !(e.ph === 'i' || (e.ph === 'X' && e.name === 'stayed'))) continue;
    const end = e.ts + (e.dur || 0);
    assert.ok(E.some((s) => isStay(s) && s.tid === e.tid && s.args.page === e.args.page &&
      s.ts < e.ts && end < s.ts + s.dur), `${what}: ${e.name} of page ${e.args.page} at ${e.ts}`);
  }
}
const lineEnds = [...text.matchAll(/\n/g)].map((x) => x.index + 1);
for (const cut of lineEnds.slice(0, -1)) {
  const c = new PoolModel();
  c.add(text.slice(0, cut));
  c.read();
  const closing = c.closingEvents('Stop');
  assert.ok(closing.every((e) => e.args.until === 'Stop'));
  wholePicture([...eventsWithin(cut), ...closing], `cut after ${cut} characters`);
}
console.log('ok      a trace cut after any line is whole once the page ends its open slices');
