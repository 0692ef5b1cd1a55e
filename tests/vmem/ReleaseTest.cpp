// Block release: the four outcomes of the neighbour search, blocks of other
// pages that touch or share the list, a page made whole again in any order,
// and a release above a page.
#include "tests/vmem/FreeTableHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace freetabletest;
using pagingtest::Observation;
using pagingtest::Tone;

// Page 1 carved into A [0, 1000), B [1000, 2000), C [2000, 3000) and
// D [3000, 4000); the rest, [4000, 8192), stays free. Page 0's remainder is
// taken first so that the small blocks land in page 1.
struct ReleaseCase {
  const char* Name;
  std::vector<int> Order; // indices into A, B, C, D
  std::vector<Block> List1;
  int NodesAdded;
};

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, JoinsTheFreeNeighboursOfItsPage) {
  const ReleaseCase& C = GetParam();
  Manager M(kSmallHeap);
  ASSERT_NE(Possess(kRemainderSize), Nil);
  std::array<VirtualPtr, 4> Blocks{};
  for (size_t I = 0; I < Blocks.size(); ++I)
    ASSERT_EQ(Blocks[I] = Possess(1000), MakeVirtualPtr(1, uint16_t(1000 * I)));
  const int Nodes = NodesInUse();
  const int32_t Clock = UseClock;
  for (int I : C.Order) {
    Depossess(Blocks[size_t(I)], 1000);
    EXPECT_EQ(Blocks[size_t(I)], Nil);
  }
  EXPECT_EQ(ListOf(1), C.List1);
  EXPECT_EQ(NodesInUse(), Nodes + C.NodesAdded);
  EXPECT_EQ(UseClock, Clock) << "a release neither ticks nor dereferences";
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Release,
    ::testing::Values(
        ReleaseCase{"NoNeighbourAddsANodeAtTheHead", {1}, {{1, 1000, 1000}, {1, 4000, 4192}}, 1},
        ReleaseCase{"FrontNeighbourGrows", {0, 1}, {{1, 0, 2000}, {1, 4000, 4192}}, 1},
        ReleaseCase{"RearNeighbourStartsEarlier", {3}, {{1, 3000, 5192}}, 0},
        // B's front neighbour (A) heads the list, its rear one (C) follows.
        ReleaseCase{"BothNeighboursFrontFirst", {2, 0, 1}, {{1, 0, 3000}, {1, 4000, 4192}}, 1},
        // C was released after A, so the front neighbour stands behind the rear one.
        ReleaseCase{"BothNeighboursRearFirst", {0, 2, 1}, {{1, 0, 3000}, {1, 4000, 4192}}, 1},
        ReleaseCase{"BothNeighboursWithTheRestOfThePage", {3, 1, 0, 2}, {{1, 0, 8192}}, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ReleaseAcrossPages, BlockAtTheEndOfAPageAndTheNextPagesStartStayApart) {
  Manager M(kSmallHeap);
  ASSERT_NE(Possess(kRemainderSize), Nil);
  ASSERT_EQ(Possess(4096), MakeVirtualPtr(1, 0));
  VirtualPtr End1 = Possess(4096);
  ASSERT_EQ(End1, MakeVirtualPtr(1, 4096));
  VirtualPtr Start2 = Possess(PageSize);
  ASSERT_EQ(Start2, MakeVirtualPtr(2, 0));
  Depossess(End1, 4096);
  Depossess(Start2, PageSize);
  EXPECT_EQ(ListOf(1), (std::vector<Block>{{1, 4096, 4096}}));
  EXPECT_EQ(ListOf(2), (std::vector<Block>{{2, 0, 8192}}));
}

// Pages 1 and 33 share list 1; matching offsets of another page never join.
TEST(ReleaseAcrossPages, PagesThirtyTwoApartShareAListButNeverJoin) {
  Manager M(kLargeHeap);
  ASSERT_EQ(Possess(PageSize), MakeVirtualPtr(32, 0));
  ASSERT_EQ(Possess(kRemainderSize), MakeVirtualPtr(0, kRemainderOffset));
  VirtualPtr A33 = Possess(4096);
  VirtualPtr B33 = Possess(4096);
  VirtualPtr A1 = Possess(4096);
  ASSERT_EQ(A33, MakeVirtualPtr(33, 0));
  ASSERT_EQ(B33, MakeVirtualPtr(33, 4096));
  ASSERT_EQ(A1, MakeVirtualPtr(1, 0));
  ASSERT_EQ(ListOf(1), (std::vector<Block>{{1, 4096, 4096}}));

  // Page 1's free block starts where A33 ends, and ends where B33 ends.
  Depossess(A33, 4096);
  EXPECT_EQ(ListOf(1), (std::vector<Block>{{33, 0, 4096}, {1, 4096, 4096}}));
  Depossess(A1, 4096);
  EXPECT_EQ(ListOf(1), (std::vector<Block>{{33, 0, 4096}, {1, 0, 8192}}));
  Depossess(B33, 4096);
  EXPECT_EQ(ListOf(1), (std::vector<Block>{{33, 0, 8192}, {1, 0, 8192}}));
}

// Five blocks carved out of the whole page 1 come back in every order.
TEST(ReleaseEveryOrder, PageIsOneWholeFreeBlockAgain) {
  const std::array<uint16_t, 5> Sizes{1000, 2000, 192, 3000, 2000};
  std::array<int, 5> Order;
  std::iota(Order.begin(), Order.end(), 0);
  int Orders = 0;
  do {
    SCOPED_TRACE(::testing::Message()
                 << "order " << Order[0] << Order[1] << Order[2] << Order[3] << Order[4]);
    Manager M(kSmallHeap);
    ASSERT_NE(Possess(kRemainderSize), Nil);
    const int Nodes = NodesInUse();
    std::array<VirtualPtr, 5> Blocks{};
    for (size_t I = 0; I < Sizes.size(); ++I)
      Blocks[I] = Possess(Sizes[I]);
    ASSERT_EQ(PageOf(Blocks[4]), 1);
    ASSERT_TRUE(ListOf(1).empty());
    for (int I : Order)
      Depossess(Blocks[size_t(I)], Sizes[size_t(I)]);
    ASSERT_EQ(ListOf(1), (std::vector<Block>{{1, 0, PageSize}}));
    ASSERT_EQ(NodesInUse(), Nodes);
    ++Orders;
  } while (std::next_permutation(Order.begin(), Order.end()));
  EXPECT_EQ(Orders, 120);
}

// Two blocks of 0 bytes at page 0's remainder, which a 264-byte block then
// takes: the first release records a free block of 0 bytes there; the second
// finds that block as its front neighbour and, looking again from the head,
// as its rear one too, so the block leaves the list and its node is free.
TEST(ReleaseZeroSize, BlockOfZeroBytesIsBothNeighboursAndLeavesTheList) {
  Manager M(40000);
  VirtualPtr A = Possess(0);
  VirtualPtr B = Possess(0);
  ASSERT_EQ(A, MakeVirtualPtr(0, kRemainderOffset));
  ASSERT_EQ(B, A);
  ASSERT_EQ(Possess(264), MakeVirtualPtr(0, kRemainderOffset));
  ASSERT_EQ(HighPage, 3); // nodes 1 to 4 hold the pages' blocks
  constexpr uint16_t Recorded = 5;
  Depossess(A, 0);
  EXPECT_EQ(int(Table->Heads[0]), Recorded);
  EXPECT_EQ(ListOf(0), (std::vector<Block>{{0, kRemainderOffset, 0},
                                           {0, kRemainderOffset + 264, kRemainderSize - 264}}));
  Depossess(B, 0);
  EXPECT_EQ(B, Nil);
  EXPECT_EQ(int(Table->Heads[0]), 1);
  EXPECT_EQ(Table->NodeUsed[Recorded], 0);
  EXPECT_EQ(ListOf(0), (std::vector<Block>{{0, kRemainderOffset + 264, kRemainderSize - 264}}));
  EXPECT_EQ(Possess(0), MakeVirtualPtr(0, 4939));
}

TEST(ReleaseTooLarge, ReportsRecordsNothingAndClearsThePointer) {
  Manager M(kSmallHeap);
  VirtualPtr P = Possess(PageSize);
  const std::vector<uint8_t> Before = TableBytesInPage0();
  Observation O;
  O.Start();
  Depossess(P, PageSize + 1);
  EXPECT_EQ(P, Nil);
  EXPECT_EQ(O.Text(), "Depossessing too large a block.\n");
  EXPECT_EQ(O.Tones(), (std::vector<Tone>{{0, 220}, {50, 0}}));
  EXPECT_EQ(O.Elapsed(), 3050u);
  EXPECT_EQ(TableBytesInPage0(), Before);
}

} // namespace
