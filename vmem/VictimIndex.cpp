// The index of frames in list order: its build at start-up and the search for
// the oldest stamp. The search is one pass with a predictable branch: a new
// least stamp turns up a few times per pass, so the loads of the entries run
// ahead of the comparisons.
#include "vmem/VictimIndex.h"

namespace VirtMem {

uint32_t ListFrames[MaxFrames];
uint16_t ListCount = 0;

namespace {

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
  uint16_t Best = 0;
  int32_t Least = StampAt(ListFrames[0]);
  for (uint16_t I = 1; I < ListCount; ++I) {
    const int32_t Stamp = StampAt(ListFrames[I]);
    if (Stamp < Least) [[unlikely]] {
      Best = I;
      Least = Stamp;
    }
  }
  return Best;
}

} // namespace VirtMem
