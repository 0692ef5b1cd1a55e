// The index of conventional frames: its build at start-up, the choice of the
// partner and the change at an exchange. A frame's list position comes from
// the map of places, so no field of the descriptor is needed for it. An
// address's home entry is its number of descriptor sizes: start-up takes the
// descriptors one after another from the heap, so they fill consecutive
// entries and a search mostly ends at its home.
#include "vmem/ConvIndex.h"

#include <algorithm>

namespace VirtMem {

uint32_t ConvFrames[MaxFrames];
uint16_t ConvPlaces[MaxFrames];
uint16_t ConvCount = 0;
FramePlace FramePlaces[kPlaceEntries];

namespace {

uint16_t PlaceHome(uint32_t Linear) {
  return uint16_t(Linear / FrameCost % kPlaceEntries);
}

uint16_t NextPlace(uint16_t I) {
  return uint16_t((I + 1) % kPlaceEntries);
}

// REQUIRES: F is a frame of the list.
uint16_t PositionOf(pc::FarPtr<PageFrame> F) {
  const uint32_t L = F.LinearAddr();
  uint16_t I = PlaceHome(L);
  while (FramePlaces[I].Linear != L || FramePlaces[I].Position == kNoPlace)
    I = NextPlace(I);
  return FramePlaces[I].Position;
}

// The first entry of the index whose position is not below Position; without
// branches, since an exchange is too rare for any of them to be predicted.
uint16_t FirstPlaceNotBelow(uint16_t Position) {
  if (ConvCount == 0) return 0;
  const uint16_t* Base = ConvPlaces;
  for (uint16_t N = ConvCount; N > 1;) {
    const uint16_t Half = uint16_t(N / 2);
    Base = Base[Half] < Position ? Base + Half : Base;
    N = uint16_t(N - Half);
  }
  return uint16_t(Base - ConvPlaces + (*Base < Position));
}

int32_t StampAt(uint32_t Linear) {
  return reinterpret_cast<const PageFrame*>(pc::HostAt(Linear))->LastUse;
}

} // namespace

void BuildConvIndex() {
  ConvCount = 0;
  for (FramePlace& E : FramePlaces)
    E = FramePlace{0, kNoPlace};
  uint16_t Position = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && Position < MaxFrames; F = F->Next) {
    const uint32_t L = F.LinearAddr();
    if (F->EmsPage == -1) {
      ConvFrames[ConvCount] = L;
      ConvPlaces[ConvCount] = Position;
      ++ConvCount;
    }
    uint16_t I = PlaceHome(L);
    while (FramePlaces[I].Position != kNoPlace)
      I = NextPlace(I);
    FramePlaces[I] = FramePlace{L, Position};
    ++Position;
  }
}

uint16_t OldestConvEntry() {
  if (ConvCount == 0) return 0;
  uint16_t Best = 0;
  int32_t BestStamp = StampAt(ConvFrames[0]);
  for (uint16_t I = 1; I < ConvCount; ++I) {
    const int32_t Stamp = StampAt(ConvFrames[I]);
    if (Stamp < BestStamp) {
      Best = I;
      BestStamp = Stamp;
    }
  }
  return Best;
}

pc::FarPtr<PageFrame> OldestConventional() {
  const uint16_t At = OldestConvEntry();
  return At < ConvCount ? ConvFrame(At) : pc::FarPtr<PageFrame>::Nil();
}

void ExchangeConv(uint16_t At, pc::FarPtr<PageFrame> F) {
  const uint16_t Position = PositionOf(F);
  // The entries between the one that leaves and F's place move one step
  // towards the gap, and F takes the entry left over.
  uint16_t To = FirstPlaceNotBelow(Position);
  if (To > At) {
    --To;
    std::copy(ConvFrames + At + 1, ConvFrames + To + 1, ConvFrames + At);
    std::copy(ConvPlaces + At + 1, ConvPlaces + To + 1, ConvPlaces + At);
  } else {
    std::copy_backward(ConvFrames + To, ConvFrames + At, ConvFrames + At + 1);
    std::copy_backward(ConvPlaces + To, ConvPlaces + At, ConvPlaces + At + 1);
  }
  ConvFrames[To] = F.LinearAddr();
  ConvPlaces[To] = Position;
}

} // namespace VirtMem
