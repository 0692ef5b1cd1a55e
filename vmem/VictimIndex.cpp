// The index of frames in list order: its build at start-up and the search for
// the oldest stamp over the copies. The search takes two passes over blocks
// of entries side by side, which the compiler turns into vector code: the
// least stamp of all, then the first block that holds it and its entry there.
#include "vmem/VictimIndex.h"

#include <cstddef>

namespace VirtMem {

namespace {

// Entries of a block, four vectors' worth.
constexpr size_t kLanes = 16;
static_assert(MaxFrames % kLanes == 0);

// Some entry of the kLanes from Block on is Stamp; compares and ors of whole
// vectors.
[[gnu::noinline]] bool BlockHolds(const int32_t* Block, int32_t Stamp) {
  int32_t Hits = 0;
  for (size_t K = 0; K < kLanes; ++K)
    Hits |= Block[K] == Stamp ? -1 : 0;
  return Hits != 0;
}

} // namespace

uint32_t ListFrames[MaxFrames];
uint16_t ListCount = 0;
Internal::StampCopies Internal::Copies;

void BuildVictimIndex() {
  ListCount = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && ListCount < MaxFrames; F = F->Next) {
    ListFrames[ListCount] = F.LinearAddr();
    Copies.Stamps[ListCount] = F->LastUse;
    Copies.PositionOfSlot[ListCount] = ListCount;
    ++ListCount;
  }
}

void CopyStamps() {
  for (uint16_t I = 0; I < ListCount; ++I)
    Copies.Stamps[I] = ListFrame(I)->LastUse;
}

uint16_t OldestEntry() {
  const int32_t* Stamps = Copies.Stamps;
  const size_t Count = ListCount;
  // Pass 1: kLanes running minimums, so that each compare waits only on its
  // own lane's from kLanes entries before.
  int32_t Lane[kLanes];
  for (int32_t& L : Lane)
    L = StayedStamp;
  size_t I = 0;
  for (; I + kLanes <= Count; I += kLanes) {
    const int32_t* Block = Stamps + I;
    for (size_t K = 0; K < kLanes; ++K)
      Lane[K] = Block[K] < Lane[K] ? Block[K] : Lane[K];
  }
  int32_t Least = StayedStamp;
  for (; I < Count; ++I)
    Least = Stamps[I] < Least ? Stamps[I] : Least;
  for (const int32_t L : Lane)
    Least = L < Least ? L : Least;
  // Pass 2: the first block of kLanes entries that holds it, then its entry.
  size_t First = 0;
  while (First + kLanes <= Count && !BlockHolds(Stamps + First, Least))
    First += kLanes;
  while (Stamps[First] != Least)
    ++First;
  return uint16_t(First);
}

} // namespace VirtMem
