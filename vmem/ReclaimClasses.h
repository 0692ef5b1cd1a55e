// The reclaim's index, beside the free-block table: every node by the class
// of its block's size, so that the reclaim (the smallest block of at most a
// page, once every node is in use) reads the least class that holds a node
// from a bitmap and walks only that class's few nodes.
//
// Classes: one for each size below kExactClasses, where the reclaim mostly
// finds its block; one for each kCoarseStep sizes above, up to a page; and
// the class of none, for every node that has no listed block of a page or
// less. The nodes of each class form a ring through the class's own entry.
// The large sizes are not one class: vmstress's reclaims mostly find no
// block below kExactClasses, and one class of them walked its whole ring
// (vmstress's releases took 12.7 M instructions in place of 7.0 M).
//
// Invariants between operations, while Kept:
//  - every node stands in the ring of exactly one class: its listed block's
//    class, or the class of none;
//  - bit c of ClassHeld is set whenever class c's ring holds a node, and bit
//    w of WordHeld whenever ClassHeld[w] is not 0. The edits only set bits,
//    so a bit may stand for a class that has emptied since; the search
//    clears such bits as it meets them. The class of none always has nodes
//    and its bit, so the search for the least class always ends.
// Until the first reclaim the index is not kept at all (Kept false): a run
// whose nodes never run out pays nothing for it.
//
// It pays for itself: with the reclaim walking every list instead (all 511
// nodes), a step of the benchmarks' random mix takes 3,022 instructions in
// place of 812; the rings cost an edit about 40 and the reclaim about 70.
#pragma once

#include "vmem/FreeTable.h"
#include "vmem/VirtMem.h"

#include <algorithm>
#include <cstdint>

namespace VirtMem {

inline constexpr uint32_t kExactClasses = 512;
inline constexpr uint32_t kCoarseStep = 64;
inline constexpr uint32_t kNoClass = kExactClasses + (PageSize - kExactClasses) / kCoarseStep + 1;
inline constexpr uint32_t kClasses = kNoClass + 1;
inline constexpr uint32_t kClassWords = (kClasses + 63) / 64;
static_assert(kClassWords <= 64, "a word of the class bitmap in one summary bit");
// Ring links: entries below NodeCount are nodes, NodeCount + c is class c's own.
inline constexpr uint32_t kRingLinks = NodeCount + kClasses;
static_assert(kRingLinks <= 0xFFFF, "a ring link in 16 bits");

struct ReclaimClasses {
  uint16_t RingNext[kRingLinks]; // the nodes of each class, in a ring
  uint16_t RingPrev[kRingLinks];
  uint64_t ClassHeld[kClassWords]; // bit c: class c may have nodes
  uint64_t WordHeld;               // bit w: ClassHeld[w] may not be 0
  bool Kept;                       // the rings and bitmaps are kept
};

extern ReclaimClasses Classes;

// Without branches, since the sizes of edits follow no pattern: below
// kExactClasses the coarse class's unsigned difference wraps, and the size
// itself is the smaller.
inline uint32_t ClassOf(uint32_t Size) {
  const uint32_t Class = std::min(Size, kExactClasses + (Size - kExactClasses) / kCoarseStep);
  return Size > PageSize ? kNoClass : Class;
}

// Node's class becomes Class: it leaves its old ring for the new one, and
// the class's bits are set.
inline void SetClass(uint32_t Node, uint32_t Class) {
  const uint32_t Prev = Classes.RingPrev[Node], Next = Classes.RingNext[Node];
  Classes.RingNext[Prev] = uint16_t(Next);
  Classes.RingPrev[Next] = uint16_t(Prev);
  const uint32_t Home = NodeCount + Class;
  const uint32_t First = Classes.RingNext[Home];
  Classes.RingNext[Node] = uint16_t(First);
  Classes.RingPrev[Node] = uint16_t(Home);
  Classes.RingPrev[First] = uint16_t(Node);
  Classes.RingNext[Home] = uint16_t(Node);
  Classes.ClassHeld[Class / 64] |= uint64_t(1) << (Class % 64);
  Classes.WordHeld |= uint64_t(1) << (Class / 64);
}

// SetClass once the index is kept.
inline void Reclass(uint32_t Node, uint32_t Class) {
  if (Classes.Kept) SetClass(Node, Class);
}

// Class's bit is cleared if its ring is empty. The reclaim clears the class
// it took from, which it mostly empties, so that the next reclaim does not
// meet it.
inline void ClearIfEmpty(uint32_t Class) {
  const uint64_t Empty = Classes.RingNext[NodeCount + Class] == NodeCount + Class;
  Classes.ClassHeld[Class / 64] &= ~(Empty << (Class % 64));
}

// The reclaim's choice: the smallest block of at most a page, among equals
// the lowest list's, and on that list the one nearest its head. Its node, and
// its list in Bucket; 0 if none. The first call after the index's reset
// builds it from Tab.
uint16_t SmallestBlock(const FreeTable& Tab, uint16_t& Bucket);

} // namespace VirtMem
