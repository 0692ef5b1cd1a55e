// The curves of Lru and Optimal (replay/Classic.h) for every frame count in
// one pass over the string. Both are stack algorithms: each orders the pages
// by a priority that does not depend on the number of frames (Lru: the last
// use or UnStay; Optimal: the next use; a stayed page above all), and gives
// up the resident page of least priority. So the pages resident on f frames
// are always among those resident on f + 1, and one stack holds them all:
// the pages resident on f frames are its first f entries.
//
// A use of the page at depth d is a fault on every count below d. The stack
// then changes as the f-frame memories do: the page goes to the top, and for
// f = 1, 2, ..., d - 1 the victim on f frames is the lesser in priority of
// the victim on f - 1 frames (at first the old top) and entry f; the greater
// stays at entry f; the last victim takes the page's old entry d. So the
// victims change where an entry is given up after every one above it: the
// entries where Optimal's place in the order (one 32-bit number per entry,
// kept beside the stack) reaches a new most. The walk passes a block of
// entries whose bound is no more than the most so far.
//
// Write-backs: a page is dirty on f frames exactly when f >= its threshold,
// where a write or stay sets the threshold to 1 (dirty everywhere) and a
// read at depth d raises it to at least d (paged in clean below d). The
// victim on f frames is written back when f reaches its threshold.
//
// Lru needs no walk of the stack: its order is the order of the pages'
// last uses, with the stayed pages above all, so a page's depth is the
// number of stayed pages plus those not stayed that were used after it, a
// count over a tree of those moments. Between its uses a page only sinks,
// one entry at a time, and each step down from entry f is its eviction on f
// frames; so its write-backs are counted at its next use (or at the end) as
// the one range of frame counts it sank through while dirty.
#pragma once

#include "replay/Classic.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace replay {

class StackCurve {
public:
  // Policy is Classic::Lru or Classic::Optimal; Next is NextUses(String),
  // needed by Optimal.
  StackCurve(const RefString& String, Classic Policy, const std::vector<uint32_t>* Next = nullptr);

  // Applies String.Events[I]; I counts up from 0 by one.
  void Step(size_t I);
  // The counts so far on Frames frames (1 or more).
  Counts At(uint16_t Frames) const;
  // The counts so far on 1 .. Frames frames: entry f - 1 is f frames.
  std::vector<Counts> Upto(uint16_t Frames) const;

private:
  void Reference(uint16_t Page, bool New);
  void LruStep(const Event& E, size_t I);
  // Lru: the page's depth now; pages used after it, from the tree.
  uint32_t LruDepth(uint16_t Page) const;
  void Mark(uint32_t Moment, int Delta);
  // Lru: the write-backs of Page's sinking from Top to Depth, into Ranges.
  void Sank(uint16_t Page, uint32_t Depth, std::vector<int64_t>& Ranges) const;
  // Optimal: the places in the order of stayed pages are below this.
  static constexpr uint32_t kPinnedBelow = kMaxPages;
  // Optimal: entries a block of the walk, whose Far has a bound beside it.
  static constexpr size_t kBlock = 16;
  // Optimal: an unstayed page's place in the order, from its next use.
  uint32_t Unpinned(uint16_t Page) const {
    return NextUse[Page] == kNever ? kNever - kMaxPages + 1 + Page : kPinnedBelow + NextUse[Page];
  }
  // Optimal: sets an entry's Far, keeping its block's bound.
  void Raise(size_t At, uint32_t To) {
    Far[At] = To;
    Bounds[At / kBlock] = std::max(Bounds[At / kBlock], To);
  }

  const RefString& String;
  Classic Policy;
  const std::vector<uint32_t>* Next;
  std::vector<uint16_t> Stack;   // Optimal: pages, from the top
  std::vector<uint16_t> Depth;   // by page, from 1; 0: not in the stack
  std::vector<uint32_t> Far;     // beside Stack: the order the walk compares
  std::vector<uint16_t> Changes; // the walk's entries where the victim changes
  std::vector<uint32_t> Bounds;  // by block of kBlock entries: at least their most Far
  std::vector<uint32_t> NextUse; // by page: Optimal's next use
  std::vector<int32_t> Stays;    // by page
  std::vector<uint32_t> Dirty;   // by page: the threshold
  std::vector<uint64_t> Deeper;  // faults by the depth they came from
  uint64_t Everywhere = 0;       // faults on every frame count: growths
  uint16_t Failed = 0;           // the most frames whose victim was stayed
  // Lru's own: a tree (Fenwick) over the moments of the last uses of the
  // pages not stayed, each page's moment and entry after its last use, the
  // stayed pages' number, and write-backs by range ends.
  std::vector<int32_t> Tree;
  std::vector<uint32_t> Moment, Top;
  uint32_t Pinned = 0, Marked = 0;
  std::vector<int64_t> Ranges;
};

// The whole curve, from 1 to Frames frames: entry f - 1 is f frames.
std::vector<Counts> StackCurveOf(const RefString& String, Classic Policy, uint16_t Frames);

} // namespace replay
