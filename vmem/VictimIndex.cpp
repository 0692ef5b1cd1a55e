// The index of frames in list order: its build at start-up and the search for
// the oldest stamp, one pass over the entries in a few interleaved lanes.
#include "vmem/VictimIndex.h"

namespace VirtMem {

uint32_t ListFrames[MaxFrames];
uint16_t ListCount = 0;

namespace {

// Independent runs of comparisons in one pass.
constexpr int kLanes = 4;
// No entry has been seen with a stamp below StayedStamp.
constexpr uint16_t kNoEntry = 0xFFFF;

int32_t StampAt(uint32_t Linear) {
  return reinterpret_cast<const PageFrame*>(pc::HostAt(Linear))->LastUse;
}

} // namespace

void BuildVictimIndex() {
  ListCount = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && ListCount < MaxFrames; F = F->Next)
    ListFrames[ListCount++] = F.LinearAddr();
}

uint16_t OldestEntry() {
  // Lane L takes entries L, L + kLanes, ...: each keeps its least stamp and
  // the first entry that has it, and no comparison waits on another lane's.
  int32_t Least[kLanes];
  uint16_t Best[kLanes];
  for (int L = 0; L < kLanes; ++L) {
    Least[L] = StayedStamp;
    Best[L] = kNoEntry;
  }
  uint16_t I = 0;
  for (; I + kLanes <= ListCount; I = uint16_t(I + kLanes))
    for (int L = 0; L < kLanes; ++L) {
      const int32_t Stamp = StampAt(ListFrames[I + L]);
      if (Stamp < Least[L]) {
        Least[L] = Stamp;
        Best[L] = uint16_t(I + L);
      }
    }
  for (int L = 0; I + L < ListCount; ++L) {
    const int32_t Stamp = StampAt(ListFrames[I + L]);
    if (Stamp < Least[L]) {
      Least[L] = Stamp;
      Best[L] = uint16_t(I + L);
    }
  }
  // The least stamp of all, and among the lanes that have it the first entry;
  // no lane below StayedStamp: every frame is stayed, and entry 0 comes first.
  int32_t AllLeast = StayedStamp;
  uint16_t AllBest = kNoEntry;
  for (int L = 0; L < kLanes; ++L)
    if (Least[L] < AllLeast || (Least[L] == AllLeast && Best[L] < AllBest)) {
      AllLeast = Least[L];
      AllBest = Best[L];
    }
  return AllBest == kNoEntry ? 0 : AllBest;
}

} // namespace VirtMem
