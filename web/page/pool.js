// The frame pool as the trace tells it, at every moment of what has been
// read. One track per frame, named by a "thread_name" event whose arguments
// give the frame's number, kind, EMS page and half and the page it holds
// from start-up. The pager's instants "page in" and "exchange" say as they
// happen which frames take which pages; on a frame's track the instants
// "dirty" (the first write to the page) and "stay" (the start of a stay by
// amStay) come as they happen too, and a "stayed" slice, written when the
// stay ends, gives its end. The residency slices are not needed: the moves
// tell the same, earlier.
//
// The trace arrives in pieces while the program runs; the model queues each
// piece's lines as it comes and reads them when asked (a few milliseconds at
// a time, so that the page stays responsive).
'use strict';

class PoolModel {
  constructor() {
    this.rest = '';
    this.queue = []; // whole lines not read yet
    this.next = 0; // the first of them
    this.frames = []; // by frame number
    this.byTid = new Map();
    this.moves = []; // page faults and exchanges, in time order
    this.moveTs = []; // their moments
    this.faults = []; // moments of the page faults
    this.writeBacks = [];
    this.exchanges = [];
    this.dirtySeries = []; // [moment, dirty pages] from the pager's counter
    this.lastTs = 0;
    this.receivedTs = 0; // the end of the last event received, read or not
    this.events = 0;
  }

  // Takes the next piece of the trace file. The writer puts one event on a
  // line (after the comma that separates it from the one before), so a line
  // is parsed once it is whole.
  add(text) {
    const lines = (this.rest + text).split('\n');
    this.rest = lines.pop();
    for (let i = lines.length - 1; i >= 0; --i) {
      const m = /"ts":([\d.]+)(?:.*"dur":([\d.]+))?/.exec(lines[i]);
      if (m) {
        this.receivedTs = Math.max(this.receivedTs, Number(m[1]) + Number(m[2] || 0));
        break;
      }
    }
    if (this.next === this.queue.length) {
      this.queue = lines;
      this.next = 0;
    } else {
      for (const line of lines) this.queue.push(line);
    }
  }

  // The end of the file: whatever is left is the last line.
  finish() {
    if (this.rest) this.queue.push(this.rest);
    this.rest = '';
  }

  // Reads queued lines until Deadline (a performance.now() moment; none:
  // all of them). True when none is left.
  read(deadline = Infinity) {
    const q = this.queue;
    while (this.next < q.length) {
      this.line(q[this.next++]);
      if ((this.next & 255) === 0 && performance.now() > deadline) break;
    }
    return this.next === q.length;
  }

  line(raw) {
    let s = raw.trim();
    // The file's first line opens the object and its array; the last closes them.
    if (s.startsWith('{"displayTimeUnit"') || s === '[') return;
    if (s.startsWith(',')) s = s.slice(1);
    if (s === '' || s === ']' || s === ']}') return;
    let e;
    try {
      e = JSON.parse(s);
    } catch (err) {
      return; // not an event of this writer's form
    }
    this.event(e);
  }

  event(e) {
    this.events += 1;
    if (typeof e.ts === 'number' && e.ph !== 'M') {
      const end = e.ph === 'X' ? e.ts + (e.dur || 0) : e.ts;
      if (end > this.lastTs) this.lastTs = end;
    }
    const args = e.args || {};
    if (e.ph === 'M') {
      if (e.name === 'thread_name' && typeof args.frame === 'number') this.track(e, args);
      return;
    }
    const frame = this.byTid.get(e.tid);
    if (e.ph === 'i' && e.name === 'page in') {
      this.pageIn(e.ts, args);
    } else if (e.ph === 'i' && e.name === 'exchange') {
      this.exchange(e.ts, args);
    } else if (e.ph === 'C' && e.name === 'dirty pages') {
      this.dirtySeries.push([e.ts, (args.conventional || 0) + (args.expanded || 0)]);
    } else if (frame && e.ph === 'i' && e.name === 'dirty') {
      const stay = last(frame.stays);
      if (stay && stay.page === args.page && stay.dirtyAt === Infinity) stay.dirtyAt = e.ts;
    } else if (frame && e.ph === 'i' && e.name === 'stay') {
      // An exchange began this stay already (below): the mark is its own.
      const open = last(frame.stayed);
      if (open && open.end === Infinity && open.page === args.page) open.markTs = e.ts;
      else frame.stayed.push({ts: e.ts, end: Infinity, page: args.page, markTs: e.ts});
    } else if (frame && e.ph === 'X' && e.cat === 'residency') {
      frame.residencyBegin = Math.max(frame.residencyBegin, e.ts);
      frame.residencyEnd = Math.max(frame.residencyEnd, e.ts + e.dur);
    } else if (frame && e.ph === 'X' && e.name === 'stayed') {
      // The stay that began last on this track before the slice did is this one.
      const stayed = latestBegun(frame.stayed, e.ts + e.dur);
      if (stayed && stayed.end === Infinity && stayed.markTs >= e.ts) {
        stayed.end = e.ts + e.dur;
      }
    }
  }

  track(e, args) {
    const frame = {tid: e.tid, number: args.frame, label: args.name || '',
      ems: args.kind === 'expanded', emsPage: args['ems page'], half: args.half,
      stays: [], stayed: [], faults: [], residencyBegin: -Infinity, residencyEnd: 0};
    if (typeof args['first page'] === 'number') {
      frame.stays.push({ts: 0, page: args['first page'],
        dirtyAt: args['first dirty'] === 1 ? 0 : Infinity, written: false});
    }
    this.frames[frame.number] = frame;
    this.byTid.set(e.tid, frame);
  }

  // Frame N takes Page at moment Ts, dirty already when Dirty (an exchange
  // moves a page with its flag); the page it held leaves, written back when
  // Written.
  arrive(n, page, ts, written, dirty) {
    const frame = this.frames[n];
    if (!frame || typeof page !== 'number') return;
    const old = last(frame.stays);
    if (old) old.written = written;
    frame.stays.push({ts, page, dirtyAt: dirty ? ts : Infinity, written: false});
  }

  pageIn(ts, args) {
    const n = args['frame index'];
    const written = args['written back'] === 1;
    this.faults.push(ts);
    if (written) this.writeBacks.push(ts);
    this.arrive(n, args.page, ts, written, false);
    if (this.frames[n]) this.frames[n].faults.push(ts);
    this.moveTs.push(ts);
    this.moves.push({ts, kind: 'page fault', written, frames: [n], page: args.page,
      victim: args.replaced, text: 'page fault: page ' + args.page + ' into frame ' + n +
        (written ? '; page ' + args.replaced + ' written back'
          : '; page ' + args.replaced + ' left clean')});
  }

  exchange(ts, args) {
    const conv = args['conventional frame'];
    const ems = args['expanded frame'];
    this.exchanges.push(ts);
    this.arrive(conv, args['stayed page'], ts, false, args['stayed dirty'] === 1);
    this.arrive(ems, args['to expanded'], ts, false, args['to expanded dirty'] === 1);
    // A page is exchanged only because it is being stayed: its stay begins
    // with the move, though the writer marks it on the new track just after.
    if (this.frames[conv]) {
      this.frames[conv].stayed.push({ts, end: Infinity, page: args['stayed page']});
    }
    this.moveTs.push(ts);
    this.moves.push({ts, kind: 'exchange', written: false, frames: [conv, ems],
      page: args['stayed page'], victim: args['to expanded'],
      text: 'exchange: stayed page ' + args['stayed page'] + ' into conventional frame ' + conv +
        '; page ' + args['to expanded'] + ' to frame ' + ems + ' (EMS page ' + args['ems page'] +
        ', half ' + (args['ems offset'] ? 1 : 0) + ')'});
  }

  // The trace of a run cut short (by the page's Stop) lacks the slices still
  // open, and those ended in the writer's buffer but not yet written: these
  // events end them after the last moment read, so that every mark has its
  // slice. On its track each such stay begins after the slice before it and
  // ends just after the move that ended it. A page leaves its frame stayed
  // only by an exchange, out of an EMS frame, where no stay is drawn; so a
  // stay by amStay still open is in its page's last stay. The page's clock steps by whole microseconds,
  // so a nanosecond apart no two of these meet another event.
  closingEvents(until) {
    const out = [];
    const end = Math.floor(this.lastTs) + 1;
    for (const f of this.frameList()) {
      const missing = f.stays.filter((s) => s.ts > f.residencyBegin);
      const spans = missing.map((s, j) => ({stay: s,
        begin: j === 0 ? f.residencyEnd + 0.001 : s.ts + 0.002,
        end: j + 1 < missing.length ? missing[j + 1].ts + 0.001 : end + 1}));
      for (const s of f.stayed) {
        // A stay the writer has not marked yet has no slice to end.
        if (s.end !== Infinity || s.markTs === undefined) continue;
        out.push({ph: 'X', pid: 1, tid: f.tid, ts: s.markTs - 0.001, dur: end - s.markTs + 0.001,
          name: 'stayed', cat: 'stay', args: {page: s.page, until}});
      }
      for (const x of spans) {
        out.push({ph: 'X', pid: 1, tid: f.tid, ts: x.begin, dur: x.end - x.begin,
          name: 'page ' + x.stay.page, cat: 'residency',
          args: {page: x.stay.page, dirty: x.stay.dirtyAt < Infinity ? 1 : 0, 'written back': 0,
            until}});
      }
    }
    return out;
  }

  frameList() {
    return this.frames.filter(Boolean);
  }

  // What frame F holds at moment T: its stay then (null before its first),
  // whether the page is dirty and whether it is stayed.
  at(frame, t) {
    const stay = latestBegun(frame.stays, t);
    if (!stay) return {stay: null, dirty: false, stayed: false};
    const inner = latestBegun(frame.stayed, t);
    const stayed = !!inner && inner.ts >= stay.ts && t < inner.end;
    return {stay, dirty: stay.dirtyAt <= t, stayed};
  }

  // The counts of page faults, write-backs and exchanges up to moment T.
  countsAt(t) {
    return {faults: upTo(this.faults, t), writeBacks: upTo(this.writeBacks, t),
      exchanges: upTo(this.exchanges, t)};
  }

  // The index of the last move at or before T; -1 when none.
  moveAt(t) {
    return upTo(this.moveTs, t) - 1;
  }

  // The next (Dir 1) or previous (Dir -1) move after or before moment T of
  // the kind asked ('page fault', 'write-back', 'exchange' or '' for any).
  step(t, dir, kind) {
    const fits = (m) => !kind || m.kind === kind || (kind === 'write-back' && m.written);
    if (dir > 0) {
      for (const m of this.moves) if (m.ts > t && fits(m)) return m;
    } else {
      for (let i = this.moves.length - 1; i >= 0; --i) {
        if (this.moves[i].ts < t && fits(this.moves[i])) return this.moves[i];
      }
    }
    return null;
  }
}

function last(list) {
  return list.length ? list[list.length - 1] : null;
}

// The last item of a list sorted by ts that began at or before T.
function latestBegun(list, t) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].ts <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo > 0 ? list[lo - 1] : null;
}

// How many of the sorted moments are at or before T.
function upTo(list, t) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

if (typeof module !== 'undefined') module.exports = {PoolModel, upTo};
