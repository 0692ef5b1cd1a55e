// The pager's replacement policy replayed from the run's reference string
// (its file form: docs/replay.md), so that the page can show at every page
// fault why the victim was chosen. Written from the policy's rules alone:
//
//  - the use clock ticks at each use and at each tick without a use that
//    the string records (an UnStay's comes just before it); a reset sets
//    every unstayed stamp to 0 and the clock starts again;
//  - a use raises its frame's stamp to the clock, or to the clock + 512 when
//    the page is dirty; a stay stamps it kStayed and counts one more stay
//    (from 1 again when an excess UnStay left the count below 0); the
//    UnStay that brings the count to 0 stamps it outright with the clock
//    (+ 512 when dirty);
//  - a page fault takes the frame of least stamp, the first in the frame
//    list among equals; the page read in is clean, unstayed, stamped with
//    the clock;
//  - a stay of a page in an EMS frame exchanges it with the conventional
//    frame of least stamp: the two frames swap their memory (the place the
//    page shows in), and keep their pages, stamps and list positions.
//
// Frames are numbered by list position; a frame's place is the memory it
// holds, which is what the trace's tracks and the pool's cells are.
'use strict';

const kRefMagic = 'VMREFS\r\n';
const kRefHeader = 16;
const kStayed = 0x7fffffff;
const kDirtyBonus = 512;
const kCheckEvery = 4096; // records between two saved states

class RefReplay {
  // Reads the file's bytes; throws with one line when they are no whole
  // reference string.
  constructor(bytes) {
    const word = (i) => bytes[i] | (bytes[i + 1] << 8);
    const magic = String.fromCharCode(...bytes.subarray(0, 8));
    if (bytes.length < kRefHeader || magic !== kRefMagic) throw new Error('not a reference string');
    this.conventional = word(10);
    this.ems = word(12);
    this.frames = this.conventional + this.ems;
    const body = bytes.subarray(kRefHeader);
    const n = body.length >> 1;
    this.records = new Uint16Array(n);
    for (let i = 0; i < n; ++i) this.records[i] = body[2 * i] | (body[2 * i + 1] << 8);
    this.end = this.records.findIndex((r) => r >> 13 === 7);
    if (this.end < 0) throw new Error('the reference string has no end record');
    this.moves = []; // page faults and exchanges, in order
    this.saved = [];
    const s = this.fresh();
    this.simulate(s, Infinity, true);
    this.faults = s.faults;
    this.writeBacks = s.writeBacks;
  }

  fresh() {
    const n = this.frames;
    const s = {at: 0, clock: 0, faults: 0, writeBacks: 0, page: new Int32Array(n),
      stamp: new Float64Array(n), dirty: new Uint8Array(n), stays: new Int32Array(n),
      place: new Int32Array(n), frameOf: new Int32Array(512).fill(-1)};
    for (let k = 0; k < n; ++k) {
      s.page[k] = k;
      s.place[k] = k;
      s.frameOf[k] = k;
    }
    return s;
  }

  copy(s) {
    const c = {...s};
    for (const k of ['page', 'stamp', 'dirty', 'stays', 'place', 'frameOf']) c[k] = s[k].slice();
    return c;
  }

  // Runs S on to the end, or to just before page fault number Stop, where
  // it gives the frames as the policy ranks them. The first pass records
  // the moves and saves the state now and then.
  simulate(s, stop, first) {
    const r = this.records;
    for (; s.at < this.end; ++s.at) {
      if (first && s.at % kCheckEvery === 0) this.saved.push(this.copy(s));
      const kind = r[s.at] >> 13;
      const arg = r[s.at] & 0x1fff;
      if (kind === 6) {
        for (let k = 0; k < this.frames; ++k) if (s.stamp[k] !== kStayed) s.stamp[k] = 0;
        s.clock = -1;
        continue;
      }
      if (kind === 5) {
        if (s.faults === stop) return this.ranking(s, arg);
        this.pageIn(s, arg, first);
        continue;
      }
      // An UnStay's tick is a ticks record of its own, just before it.
      if (kind === 3) {
        this.unStay(s, arg);
        continue;
      }
      s.clock += kind === 4 ? arg : 1;
      if (kind === 4) continue;
      if (s.frameOf[arg] < 0) {
        if (s.faults === stop) return this.ranking(s, arg);
        this.pageIn(s, arg, first);
      }
      this.use(s, s.frameOf[arg], kind, first);
    }
    return null;
  }

  use(s, f, kind, first) {
    if (kind !== 0) s.dirty[f] = 1;
    if (kind === 2) {
      // A count that an excess UnStay left below 0 starts again at 1.
      s.stamp[f] = kStayed;
      s.stays[f] = s.stays[f] < 0 ? 1 : s.stays[f] + 1;
    } else {
      s.stamp[f] = Math.max(s.stamp[f], s.clock + (s.dirty[f] ? kDirtyBonus : 0));
    }
    if (s.stays[f] > 0 && s.place[f] >= this.conventional) this.exchange(s, f, first);
  }

  unStay(s, page) {
    const f = s.frameOf[page];
    if (f < 0) return;
    s.stays[f] -= 1;
    if (s.stays[f] <= 0) s.stamp[f] = s.clock + (s.dirty[f] ? kDirtyBonus : 0);
  }

  // The frame of least stamp, the first among equals, of those Fits takes.
  least(s, fits) {
    let best = -1;
    for (let k = 0; k < this.frames; ++k) {
      if (fits(k) && (best < 0 || s.stamp[k] < s.stamp[best])) best = k;
    }
    return best;
  }

  pageIn(s, page, first) {
    const v = this.least(s, () => true);
    const out = s.page[v];
    const written = s.dirty[v] === 1;
    if (first) {
      this.moves.push({kind: 'page fault', fault: s.faults, page, victim: out, frame: s.place[v],
        written});
    }
    s.faults += 1;
    if (written) s.writeBacks += 1;
    s.frameOf[out] = -1;
    s.frameOf[page] = v;
    s.page[v] = page;
    s.dirty[v] = 0;
    s.stamp[v] = s.clock;
    s.stays[v] = 0;
  }

  exchange(s, f, first) {
    const g = this.least(s, (k) => s.place[k] < this.conventional);
    if (first) {
      this.moves.push({kind: 'exchange', page: s.page[f], victim: s.page[g], frame: s.place[g],
        ems: s.place[f]});
    }
    [s.place[f], s.place[g]] = [s.place[g], s.place[f]];
  }

  // The frames at the fault that brings Page in, as the policy ranks them:
  // least stamp first (the victim), the stayed ones apart at the end.
  ranking(s, page) {
    const rows = [];
    for (let k = 0; k < this.frames; ++k) {
      const stayed = s.stamp[k] === kStayed;
      const bonus = s.dirty[k] && !stayed ? kDirtyBonus : 0;
      rows.push({position: k, place: s.place[k], page: s.page[k], stamp: s.stamp[k],
        dirty: s.dirty[k] === 1, stayed, bonus, idle: stayed ? null : s.clock - (s.stamp[k] - bonus)});
    }
    rows.sort((a, b) => a.stamp - b.stamp || a.position - b.position);
    return {clock: s.clock, page, rows};
  }

  // The ranking at page fault number K (from 0), from the last state saved
  // before it.
  rankingAt(k) {
    let i = this.saved.length - 1;
    while (i > 0 && this.saved[i].faults > k) --i;
    return this.simulate(this.copy(this.saved[i]), k, false);
  }
}

// The rule, in one sentence.
const kPolicyRule = 'Least recently used: the frame with the smallest stamp goes (the stamp is ' +
  'the tick of its page\'s last use, the pager\'s clock counting a tick at every use); a dirty ' +
  'page counts 512 ticks younger, a stayed one is never chosen, and among equal stamps the first ' +
  'in the frame list goes.';

if (typeof module !== 'undefined') module.exports = {RefReplay, kPolicyRule};
