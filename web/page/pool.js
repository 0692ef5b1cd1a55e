// The frame pool as the trace tells it: one track per frame, named by a
// "thread_name" event whose arguments give the frame's number and kind, and
// on each track the stays
// of pages ("page N" complete events) with the "stayed" slices inside them;
// the pager's own track counts the page faults, write-backs and exchanges.
// The trace arrives in pieces while the program runs; the model queues each
// piece's lines as it comes, reads them when asked (a few milliseconds at a
// time, so that the page stays responsive), and can say what every frame held
// at any moment of what it has read.
'use strict';

class PoolModel {
  constructor() {
    this.rest = '';
    this.queue = []; // whole lines not read yet
    this.next = 0; // the first of them
    this.frames = []; // by frame number: {tid, label, ems, stays: [], stayed: [], open}
    this.byTid = new Map();
    this.faults = []; // timestamps of page-ins
    this.writeBacks = [];
    this.exchanges = [];
    this.lastTs = 0;
    this.events = 0;
  }

  // Takes the next piece of the trace file. The writer puts one event on a
  // line (after the comma that separates it from the one before), so a line
  // is parsed once it is whole.
  add(text) {
    const lines = (this.rest + text).split('\n');
    this.rest = lines.pop();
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
    if (s.startsWith('[') || s.startsWith(',')) s = s.slice(1);
    if (s.endsWith(',')) s = s.slice(0, -1);
    if (s === '' || s === ']') return;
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
    if (e.ph === 'M' && e.name === 'thread_name') {
      // A frame's track says what it is in its arguments; other tracks have none.
      if (typeof args.frame !== 'number') return;
      const frame = {tid: e.tid, number: args.frame, label: args.name || '',
        ems: args.kind === 'expanded', emsPage: args['ems page'], half: args.half,
        stays: [], stayed: [], open: null};
      this.frames[frame.number] = frame;
      this.byTid.set(e.tid, frame);
      return;
    }
    if (e.ph === 'X') {
      const frame = this.byTid.get(e.tid);
      if (!frame) return;
      if (e.name === 'stayed') {
        frame.stayed.push({ts: e.ts, end: e.ts + e.dur});
      } else if (/^page \d+$/.test(e.name)) {
        frame.stays.push({ts: e.ts, end: e.ts + e.dur, page: pageOf(e.name, args),
          dirty: truthy(args.dirty), written: truthy(args['written back'])});
        // The stay that a page-in or an exchange began has now been written.
        if (frame.open && e.ts >= frame.open.ts) frame.open = null;
      }
      return;
    }
    if (e.ph === 'i' && e.name === 'page in') {
      this.faults.push(e.ts);
      if (truthy(args['written back'])) this.writeBacks.push(e.ts);
      this.openStay(args['frame index'], args.page, e.ts);
    } else if (e.ph === 'i' && e.name === 'exchange') {
      this.exchanges.push(e.ts);
      this.openStay(args['conventional frame'], args['stayed page'], e.ts);
      this.openStay(args['expanded frame'], args['to expanded'], e.ts);
    }
  }

  // A page-in or an exchange names the frames it fills: the new page shows
  // there at once, before its stay ends and its complete event is written.
  openStay(n, page, ts) {
    if (typeof n !== 'number' || typeof page !== 'number' || !this.frames[n]) return;
    this.frames[n].open = {ts, end: Infinity, page, dirty: false, written: false};
  }

  frameList() {
    return this.frames.filter(Boolean);
  }

  // What frame F held at moment T: its stay then (or null before its first)
  // and whether the page was stayed then. From start-up on a frame always
  // holds a page; where the trace leaves a moment between one stay's end and
  // the next one's start (the writer may flush its file in between), the frame
  // shows the page that left, and after the trace's end the last one.
  at(frame, t) {
    let stay = latestBegun(frame.stays, t);
    const open = frame.open;
    if (open && open.ts <= t && (!stay || (stay.ts < open.ts && stay.end <= t))) stay = open;
    let stayed = false;
    if (stay && t >= this.lastTs && stay.end <= t) {
      // The trace's end closed the stay and the stay by amStay inside it
      // together, within a microsecond.
      const inner = frame.stayed[frame.stayed.length - 1];
      stayed = !!inner && inner.ts >= stay.ts && inner.end > stay.end - 1;
    } else if (stay) {
      const inner = latestBegun(frame.stayed, t);
      stayed = !!inner && inner.ts >= stay.ts && t < inner.end;
    }
    return {stay, stayed};
  }

  // The counts of page faults, write-backs and exchanges up to moment T.
  countsAt(t) {
    return {faults: upTo(this.faults, t), writeBacks: upTo(this.writeBacks, t),
      exchanges: upTo(this.exchanges, t)};
  }
}

function truthy(v) {
  return v === true || v === 1 || v === 'yes' || v === 'true';
}

function pageOf(name, args) {
  return typeof args.page === 'number' ? args.page : Number(name.slice(5));
}

// The last interval of a list sorted by start that began at or before T.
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

// How many of the sorted timestamps are at or before T.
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

if (typeof module !== 'undefined') module.exports = {PoolModel};
