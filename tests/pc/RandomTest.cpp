// The random generator: bounds, repeatability from a seed, and spread.
#include "pc/Random.h"
#include "tests/support/TestPc.h"

#include <vector>

namespace {

using RandomTest = testpc::PcTest;

// Every draw advances the generator, so two results can be compared only if Randomize ran before
// each.
std::vector<uint16_t> Draws(uint16_t N, int Count) {
  std::vector<uint16_t> D;
  D.reserve(size_t(Count));
  for (int I = 0; I < Count; ++I)
    D.push_back(pc::Random(N));
  return D;
}

TEST_F(RandomTest, DrawsStayBelowTheirBound) {
  pc::Randomize();
  // A bound of 1 leaves 0 as the only legal draw, and 65535 is the largest bound a uint16_t can
  // hold.
  for (uint16_t N : {1, 2, 3, 10, 32767, 65535}) {
    for (uint16_t D : Draws(N, 2000))
      ASSERT_LT(D, N);
  }
  // No draw is below 0, so a zero bound is a special case that yields 0.
  EXPECT_EQ(pc::Random(0), 0);
}

TEST_F(RandomTest, TheSameSeedGivesTheSameSequence) {
  pc::Randomize();
  auto First = Draws(32767, 100);
  // With a fixed seed in the profile, this goes back to the start of the sequence.
  pc::Randomize();
  EXPECT_EQ(Draws(32767, 100), First);
  auto P = testpc::TestProfile();
  P.RandomSeed = 54321;
  // The new seed takes effect only through a power-on with the changed profile.
  pc::PowerOn(P);
  pc::Randomize();
  EXPECT_NE(Draws(32767, 100), First);
}

TEST_F(RandomTest, DrawsSpreadEvenlyOverTheRange) {
  pc::Randomize();
  std::vector<int> Count(10);
  for (uint16_t D : Draws(10, 10000))
    ++Count[D];
  // 10000 draws over ten values give 1000 each on average, with a standard deviation of about 30,
  // so 150 is a wide margin.
  for (int C : Count)
    EXPECT_NEAR(C, 1000, 150);
}

TEST(RandomTimeOfDay, WithoutAFixedSeedTheTimeOfDaySeeds) {
  auto P = testpc::TestProfile();
  P.RandomSeed.reset();
  testpc::ScopedPc Pc(P);
  pc::Randomize();
  auto A = Draws(65535, 20);
  for (uint16_t D : A)
    EXPECT_LT(D, 65535);
  // A time-of-day seed is not the fixed seed of the test profile.
  pc::PowerOn(testpc::TestProfile());
  pc::Randomize();
  auto Fixed = Draws(65535, 20);
  EXPECT_NE(A, Fixed);
}

} // namespace
