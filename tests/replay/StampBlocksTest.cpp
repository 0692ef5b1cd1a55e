// The blocks' least stamps held to the plain walk for the first least stamp,
// after every step of seeded random changes: rises, falls, many equal stamps
// and frame counts that leave a block part full.
#include "replay/StampBlocks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

size_t FirstLeast(const std::vector<int32_t>& Stamps) {
  size_t Best = 0;
  for (size_t I = 1; I < Stamps.size(); ++I)
    if (Stamps[I] < Stamps[Best]) Best = I;
  return Best;
}

TEST(StampBlocks, FindTheFirstLeastStampAsTheWalkDoes) {
  for (const size_t Frames : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(252)})
    for (uint64_t Seed = 1; Seed <= 3; ++Seed) {
      std::mt19937_64 Rng(Seed);
      replay::StampBlocks Blocks(Frames, 0);
      std::vector<int32_t> Plain(Frames, 0);
      for (int Step = 0; Step < 4000; ++Step) {
        const size_t At = Rng() % Frames;
        // Few values, so that equal stamps are common; now and then the
        // stayed stamp and a fall back to 0, as a reset gives.
        const uint64_t Roll = Rng() % 20;
        const int32_t To = Roll == 0 ? 0 : Roll == 1 ? INT32_MAX : int32_t(Rng() % 40);
        Blocks.Set(At, To);
        Plain[At] = To;
        ASSERT_EQ(Blocks.Least(), FirstLeast(Plain))
            << Frames << " frames, seed " << Seed << ", step " << Step;
      }
    }
}

} // namespace
