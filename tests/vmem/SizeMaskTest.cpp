// The vector comparison of the free-block index against its plain loop,
// on sizes that straddle the sign bit of 16 bits (where a signed comparison
// goes wrong) and on random ones.
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace VirtMem;

TEST(SizeMask, AgreesWithThePlainComparisonsOnEveryKindOfSize) {
  constexpr uint16_t kEdges[] = {0,      1,    2,    0x7FFE, 0x7FFF, 0x8000,
                                 0x8001, 8191, 8192, 8193,   0xFFFE, 0xFFFF};
  std::mt19937 Gen(20);
  std::uniform_int_distribution<int> Any(0, 0xFFFF), Edge(0, int(std::size(kEdges)) - 1),
      Coin(0, 1);
  uint16_t V[32];
  for (int Round = 0; Round < 2000; ++Round) {
    for (uint16_t& X : V)
      X = uint16_t(Coin(Gen) != 0 ? kEdges[Edge(Gen)] : Any(Gen));
    const uint16_t Size = uint16_t(Coin(Gen) != 0 ? kEdges[Edge(Gen)] : V[Any(Gen) % 32]);
    ASSERT_EQ(AtLeast(V, Size), AtLeastPlain(V, Size)) << "round " << Round << " size " << Size;
  }
}

TEST(SizeMask, SetsBitIForSizeI) {
  uint16_t V[32];
  for (uint16_t I = 0; I < 32; ++I)
    V[I] = uint16_t(I * 0x800u); // 0, 2048, ..., 63488: half of them past the sign bit
  EXPECT_EQ(AtLeast(V, 0x8000), 0xFFFF0000u);
  EXPECT_EQ(AtLeast(V, 1), 0xFFFFFFFEu);
  EXPECT_EQ(AtLeast(V, 0xFFFF), 0u);
}

} // namespace
