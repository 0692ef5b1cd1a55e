// The index of frames in list order: its build at start-up and the search for
// the oldest stamp over the copies.
//
// The search takes the block with the least bound (the first among equals)
// and finds its least copy, which becomes its bound. When the bound was
// already that copy, no other block can hold a smaller one, nor an equal one
// earlier in list order, and the block's first entry with it is the victim;
// otherwise the bound rose and the search goes on. A page-in raises one copy,
// its victim's, whose block the next search brings up to date before it
// starts; so a search mostly reduces one or two blocks and the bounds once.
#include "vmem/VictimIndex.h"

#include <cstddef>

namespace VirtMem {

uint32_t ListFrames[MaxFrames];
uint16_t ListCount = 0;
int32_t BlockBound[MaxFrames / kBlock];
uint16_t RisenBlock = kNoBlock;

namespace {

size_t BlockCount() {
  return (size_t(ListCount) + kBlock - 1) / kBlock;
}

// Lanes of the reduction: one vector of copies.
constexpr size_t kLanes = 4;
static_assert(kBlock % kLanes == 0);

// The least copy in block B. Each lane keeps the least of its own column, so
// that the compiler sees independent minima that it can keep in one vector,
// not one chain of compares through every copy.
int32_t BlockLeast(size_t B) {
  const int32_t* Block = Copies.Stamps + B * kBlock;
  int32_t Lane[kLanes];
  for (size_t J = 0; J < kLanes; ++J)
    Lane[J] = Block[J];
  for (size_t K = kLanes; K < kBlock; K += kLanes)
    for (size_t J = 0; J < kLanes; ++J)
      Lane[J] = Block[K + J] < Lane[J] ? Block[K + J] : Lane[J];
  int32_t Least = Lane[0];
  for (size_t J = 1; J < kLanes; ++J)
    Least = Lane[J] < Least ? Lane[J] : Least;
  return Least;
}

// The first block with the least bound of all.
size_t LeastBoundBlock() {
  const size_t Count = BlockCount();
  int32_t Least = StayedStamp;
  for (size_t B = 0; B < Count; ++B)
    Least = BlockBound[B] < Least ? BlockBound[B] : Least;
  size_t B = 0;
  while (BlockBound[B] != Least)
    ++B;
  return B;
}

} // namespace

void BuildVictimIndex() {
  ListCount = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && ListCount < MaxFrames; F = F->Next) {
    ListFrames[ListCount] = F.LinearAddr();
    Copies.PositionOfSlot[ListCount] = ListCount;
    ++ListCount;
  }
  CopyStamps();
}

void CopyStamps() {
  for (size_t I = 0; I < MaxFrames; ++I)
    Copies.Stamps[I] = I < ListCount ? int32_t(ListFrame(uint16_t(I))->LastUse) : StayedStamp;
  for (size_t B = 0; B < MaxFrames / kBlock; ++B)
    BlockBound[B] = BlockLeast(B);
  RisenBlock = kNoBlock;
}

uint16_t OldestEntry() {
  // The block whose bound was just made its least copy, which needs no
  // second look when the search takes it.
  size_t Exact = kNoBlock;
  if (RisenBlock != kNoBlock) {
    BlockBound[RisenBlock] = BlockLeast(RisenBlock);
    Exact = RisenBlock;
    RisenBlock = kNoBlock;
  }
  for (;;) {
    const size_t B = LeastBoundBlock();
    const int32_t Least = B == Exact ? BlockBound[B] : BlockLeast(B);
    if (Least == BlockBound[B]) {
      size_t First = B * kBlock;
      while (Copies.Stamps[First] != Least)
        ++First;
      return uint16_t(First);
    }
    BlockBound[B] = Least;
    Exact = B;
  }
}

} // namespace VirtMem
