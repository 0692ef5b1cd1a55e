// The index of conventional frames: its build at start-up, the choice of the
// partner and the change at an exchange. A frame's list position comes from
// the map of positions, so no field of the descriptor is needed for it.
#include "vmem/ConvIndex.h"

#include "vmem/ProbeMap.h"

#include <algorithm>

namespace VirtMem {

uint32_t ConvFrames[MaxFrames];
uint16_t ConvPositions[MaxFrames];
uint16_t ConvCount = 0;

namespace {

// Entries of the map of positions: two per frame keep probe runs short.
constexpr int kPositionBits = 10;
static_assert((1u << kPositionBits) >= 2 * MaxFrames);
ProbeEntry PositionEntries[1u << kPositionBits];
const ProbeMap FramePositions{PositionEntries, kPositionBits};

// REQUIRES: F is a frame of the list.
uint16_t PositionOf(pc::FarPtr<PageFrame> F) {
  return FramePositions.Entries[ProbeFind(FramePositions, F.LinearAddr())].Value;
}

// The first entry of the index whose position is not below Position; without
// branches, since an exchange is too rare for any of them to be predicted.
uint16_t FirstEntryNotBelow(uint16_t Position) {
  if (ConvCount == 0) return 0;
  const uint16_t* Base = ConvPositions;
  for (uint16_t N = ConvCount; N > 1;) {
    const uint16_t Half = uint16_t(N / 2);
    Base = Base[Half] < Position ? Base + Half : Base;
    N = uint16_t(N - Half);
  }
  return uint16_t(Base - ConvPositions + (*Base < Position));
}

int32_t StampAt(uint32_t Linear) {
  return reinterpret_cast<const PageFrame*>(pc::HostAt(Linear))->LastUse;
}

} // namespace

void BuildConvIndex() {
  ConvCount = 0;
  ProbeClear(FramePositions);
  uint16_t Position = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && Position < MaxFrames; F = F->Next) {
    const uint32_t L = F.LinearAddr();
    if (IsConventional(*F)) {
      ConvFrames[ConvCount] = L;
      ConvPositions[ConvCount] = Position;
      ++ConvCount;
    }
    ProbeAdd(FramePositions, L, Position);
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
  // The entries between the one that leaves and F's position move one step
  // towards the gap, and F takes the entry left over.
  uint16_t To = FirstEntryNotBelow(Position);
  if (To > At) {
    --To;
    std::copy(ConvFrames + At + 1, ConvFrames + To + 1, ConvFrames + At);
    std::copy(ConvPositions + At + 1, ConvPositions + To + 1, ConvPositions + At);
  } else {
    std::copy_backward(ConvFrames + To, ConvFrames + At, ConvFrames + At + 1);
    std::copy_backward(ConvPositions + To, ConvPositions + At, ConvPositions + At + 1);
  }
  ConvFrames[To] = F.LinearAddr();
  ConvPositions[To] = Position;
}

} // namespace VirtMem
