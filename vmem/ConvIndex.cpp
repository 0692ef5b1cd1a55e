// The index of conventional frames: its build at start-up and its change at
// an exchange. A frame's list position comes from a binary search of the
// descriptors' addresses, so no field of the descriptor is needed for it.
#include "vmem/ConvIndex.h"

#include <algorithm>

namespace VirtMem {

pc::FarPtr<PageFrame> ConvFrames[MaxFrames];
uint16_t ConvPlaces[MaxFrames];
uint16_t ConvCount = 0;
FramePlace FramePlaces[MaxFrames];
uint16_t FrameCount = 0;

namespace {

uint16_t PositionOf(pc::FarPtr<PageFrame> F) {
  const uint32_t L = F.LinearAddr();
  const FramePlace* P =
      std::lower_bound(FramePlaces, FramePlaces + FrameCount, L,
                       [](const FramePlace& E, uint32_t Key) { return E.Linear < Key; });
  return P->Position;
}

} // namespace

void BuildConvIndex() {
  ConvCount = 0;
  FrameCount = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && FrameCount < MaxFrames; F = F->Next) {
    if (F->EmsPage == -1) {
      ConvFrames[ConvCount] = F;
      ConvPlaces[ConvCount] = FrameCount;
      ++ConvCount;
    }
    FramePlaces[FrameCount] = FramePlace{F.LinearAddr(), FrameCount};
    ++FrameCount;
  }
  std::sort(FramePlaces, FramePlaces + FrameCount,
            [](const FramePlace& A, const FramePlace& B) { return A.Linear < B.Linear; });
}

uint16_t OldestConvEntry() {
  if (ConvCount == 0) return 0;
  uint16_t Best = 0;
  int32_t BestStamp = ConvFrames[0]->LastUse;
  for (uint16_t I = 1; I < ConvCount; ++I) {
    const int32_t Stamp = ConvFrames[I]->LastUse;
    if (Stamp < BestStamp) {
      Best = I;
      BestStamp = Stamp;
    }
  }
  return Best;
}

pc::FarPtr<PageFrame> OldestConventional() {
  const uint16_t At = OldestConvEntry();
  return At < ConvCount ? ConvFrames[At] : pc::FarPtr<PageFrame>::Nil();
}

void ExchangeConv(uint16_t At, pc::FarPtr<PageFrame> F) {
  const uint16_t Position = PositionOf(F);
  // Entries between the one that leaves and F's place move one step towards
  // the gap; F fills the entry that is left over.
  uint16_t I = At;
  for (; I + 1 < ConvCount && ConvPlaces[I + 1] < Position; ++I) {
    ConvFrames[I] = ConvFrames[I + 1];
    ConvPlaces[I] = ConvPlaces[I + 1];
  }
  for (; I > 0 && ConvPlaces[I - 1] > Position; --I) {
    ConvFrames[I] = ConvFrames[I - 1];
    ConvPlaces[I] = ConvPlaces[I - 1];
  }
  ConvFrames[I] = F;
  ConvPlaces[I] = Position;
}

} // namespace VirtMem
