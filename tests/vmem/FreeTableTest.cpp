// The free-block table: its bytes right after the build, the first-fit walk,
// the rotating node cursor and the reclaim of the smallest block.
#include "tests/vmem/FreeTableHelpers.h"

#include "pc/Console.h"
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace freetabletest;

// The table a build must leave for pages 0 to H: page p (1 to 510) in node
// p + 1, pushed at the head of list p mod 32 in rising page order, page 0's
// remainder at the end of list 0; with 512 pages page 511 finds no free node
// and takes node 1, the remainder's.
FreeTable ExpectedAfterBuild(uint16_t H) {
  FreeTable T{};
  const bool RemainderKept = H < NodeCount - 1;
  auto NodeOfPage = [&](uint16_t P) { return uint16_t(P == NodeCount - 1 ? 1 : P + 1); };
  T.Cursor = uint16_t(std::min<int>(H + 1, NodeCount - 1));
  for (uint16_t P = 1; P <= H; ++P) {
    T.NodeUsed[NodeOfPage(P)] = 1;
    T.Nodes[NodeOfPage(P)].Addr = MakeVirtualPtr(P, 0);
    T.Nodes[NodeOfPage(P)].Size = PageSize;
  }
  if (RemainderKept) {
    T.NodeUsed[1] = 1;
    T.Nodes[1] = FreeNode{MakeVirtualPtr(0, kRemainderOffset), kRemainderSize, 0};
  }
  for (uint16_t B = 0; B < BucketCount; ++B) {
    std::vector<uint16_t> Chain;
    for (int P = H; P >= 1; --P)
      if (P % BucketCount == B) Chain.push_back(NodeOfPage(uint16_t(P)));
    if (B == 0 && RemainderKept) Chain.push_back(1);
    T.Heads[B] = Chain.empty() ? 0 : Chain.front();
    for (size_t I = 0; I + 1 < Chain.size(); ++I)
      T.Nodes[Chain[I]].Next = Chain[I + 1];
  }
  return T;
}

struct BuildCase {
  const char* Name;
  uint32_t Heap;
  uint16_t Ems;
  uint16_t High;
};

class FreeTableBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(FreeTableBuild, LeavesTheTableByteForByteInPage0) {
  const BuildCase& C = GetParam();
  Manager M(C.Heap, C.Ems);
  ASSERT_EQ(HighPage, C.High);
  const FreeTable Want = ExpectedAfterBuild(C.High);
  const auto* W = reinterpret_cast<const uint8_t*>(&Want);
  const std::vector<uint8_t> Got = TableBytesInPage0();
  for (size_t I = 0; I < Got.size(); ++I)
    ASSERT_EQ(Got[I], W[I]) << "table byte " << I;
  // The build writes nothing of page 0 outside the table.
  const uint8_t* Page0 = Slots[0].Frame->Memory.Host();
  EXPECT_EQ(Page0[0], 0);
  for (size_t I = 1 + sizeof(FreeTable); I < PageSize; ++I)
    ASSERT_EQ(Page0[I], 0) << "page 0 byte " << I;

  // The table lives in stayed page 0 from offset 1, and no check fired.
  EXPECT_EQ(TableVPtr, MakeVirtualPtr(0, 1));
  EXPECT_EQ(Table.Host(), reinterpret_cast<FreeTable*>(Slots[0].Frame->Memory.Host() + 1));
  EXPECT_EQ(int32_t(Slots[0].Frame->LastUse), StayedStamp);
  EXPECT_EQ(int(Slots[0].Frame->StayCount), 1);
  const std::string& Text = pc::ConsoleText();
  EXPECT_EQ(Text.find("Virtual block not where assumed to be."), std::string::npos);
  EXPECT_EQ(Text.find("Wrong deep free list setup."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pools, FreeTableBuild,
                         ::testing::Values(BuildCase{"SmallPool", kSmallHeap, 0, kSmallHigh},
                                           BuildCase{"LargePool", kLargeHeap, 0, kLargeHigh},
                                           BuildCase{"OnePage", 8192 + 24 + 16, 0, 0},
                                           BuildCase{"FullSpaceReclaimsTheRemainder", kSmallHeap,
                                                     kFullEmsPages, 511}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// First fit in walk order, as a sequence of requests on a fresh table.
struct PlacementCase {
  const char* Name;
  uint32_t Heap;
  std::vector<uint16_t> Sizes;
  std::vector<Block> Want; // page and offset of each result (Size unused)
};

class FirstFit : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FirstFit, TakesTheFirstBlockLargeEnoughOnTheWalk) {
  const PlacementCase& C = GetParam();
  Manager M(C.Heap);
  for (size_t I = 0; I < C.Sizes.size(); ++I) {
    const VirtualPtr P = Possess(C.Sizes[I]);
    EXPECT_EQ(PageOf(P), C.Want[I].Page) << "request " << I;
    EXPECT_EQ(OffsetOf(P), C.Want[I].Offset) << "request " << I;
  }
  EXPECT_EQ(HighPage, C.Heap == kSmallHeap ? kSmallHigh : kLargeHigh) << "no growth";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FirstFit,
    ::testing::Values(
        PlacementCase{"TwoRecordsInPage0", kSmallHeap, {264, 264}, {{0, 4675, 0}, {0, 4939, 0}}},
        PlacementCase{"MoreThanTheRemainderGoesToPage1", kSmallHeap, {3518}, {{1, 0, 0}}},
        PlacementCase{"WholePageGoesToPage1", kSmallHeap, {8192, 8192}, {{1, 0, 0}, {2, 0, 0}}},
        PlacementCase{"RemainderTakenWhole", kSmallHeap, {3517, 1}, {{0, 4675, 0}, {1, 0, 0}}},
        PlacementCase{"ZeroBytesTakeNothing", kSmallHeap, {0, 264}, {{0, 4675, 0}, {0, 4675, 0}}},
        PlacementCase{
            "HighestMultipleOf32First", kLargeHeap, {264, 264}, {{32, 0, 0}, {32, 264, 0}}},
        PlacementCase{"HighestMultipleOf32ThenList1",
                      kLargeHeap,
                      {8192, 8192, 3517, 100},
                      {{32, 0, 0}, {33, 0, 0}, {0, 4675, 0}, {1, 0, 0}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class TakeFreeTest : public ::testing::Test {
protected:
  Manager M{kSmallHeap};
};

TEST_F(TakeFreeTest, ExactFitUnlinksTheNodeAndFreesIt) {
  EXPECT_EQ(TakeFree(kRemainderSize), MakeVirtualPtr(0, kRemainderOffset));
  EXPECT_TRUE(ListOf(0).empty());
  EXPECT_EQ(Table->NodeUsed[1], 0);
  EXPECT_EQ(NodesInUse(), kSmallHigh);
}

TEST_F(TakeFreeTest, SmallerRequestShrinksTheBlockFromTheFront) {
  EXPECT_EQ(TakeFree(100), MakeVirtualPtr(0, kRemainderOffset));
  EXPECT_EQ(ListOf(0), (std::vector<Block>{{0, kRemainderOffset + 100, kRemainderSize - 100}}));
  EXPECT_EQ(int(Table->Heads[0]), 1);
  EXPECT_EQ(NodesInUse(), kSmallHigh + 1);
}

TEST_F(TakeFreeTest, ExactFitBehindTheHeadUnlinksThroughItsPredecessor) {
  VirtualPtr A = Possess(100);
  Possess(100);
  Depossess(A, 100); // a 100-byte block at the head of list 0
  ASSERT_EQ(ListOf(0), (std::vector<Block>{{0, 4675, 100}, {0, 4875, 3317}}));
  EXPECT_EQ(TakeFree(3317), MakeVirtualPtr(0, 4875));
  EXPECT_EQ(ListOf(0), (std::vector<Block>{{0, 4675, 100}}));
}

TEST_F(TakeFreeTest, ZeroBytesAndTooLargeRequestsChangeNothing) {
  const std::vector<uint8_t> Before = TableBytesInPage0();
  EXPECT_EQ(TakeFree(0), MakeVirtualPtr(0, kRemainderOffset));
  EXPECT_EQ(TableBytesInPage0(), Before);
  EXPECT_EQ(TakeFree(PageSize + 1), Nil);
  EXPECT_EQ(TakeFree(0xFFFF), Nil);
  EXPECT_EQ(TableBytesInPage0(), Before);
  EXPECT_EQ(HighPage, kSmallHigh);
}

TEST_F(TakeFreeTest, RequestLargerThanEveryBlockYieldsNil) {
  for (uint16_t P = 1; P <= kSmallHigh; ++P)
    ASSERT_EQ(TakeFree(PageSize), MakeVirtualPtr(P, 0));
  const std::vector<uint8_t> Before = TableBytesInPage0();
  EXPECT_EQ(TakeFree(kRemainderSize + 1), Nil);
  EXPECT_EQ(TableBytesInPage0(), Before);
}

// The cursor hands out the position after the last one, 511 to 1, never 0.
TEST_F(TakeFreeTest, CursorRotatesFrom511To1AndSkipsNodesInUse) {
  EXPECT_EQ(int(Table->Cursor), kSmallHigh + 1);
  EXPECT_EQ(NewNode(), kSmallHigh + 2);
  EXPECT_EQ(int(Table->Cursor), kSmallHigh + 2);
  DropNode(kSmallHigh + 2);

  TakeFree(kRemainderSize); // node 1 is free again
  Table->Cursor = 510;
  EXPECT_EQ(NewNode(), 511);
  EXPECT_EQ(NewNode(), 1);
  EXPECT_EQ(NewNode(), kSmallHigh + 2); // 2 to 12 hold the pages
  EXPECT_EQ(int(Table->Cursor), kSmallHigh + 2);
  for (uint16_t N : {uint16_t(511), uint16_t(1), uint16_t(kSmallHigh + 2)})
    DropNode(N);
}

// A cursor past the last position (a table its caller overwrote) examines
// every position from 1 on, and the scan reads no further than the nodes.
TEST_F(TakeFreeTest, CursorPastTheLastPositionScansFromTheFirst) {
  for (uint16_t N = 1; N < NodeCount; ++N)
    Table->NodeUsed[N] = 1;
  Table->NodeUsed[300] = 0;
  Table->Cursor = 600;
  IndexFreeTable();
  EXPECT_EQ(NewNode(), 300);
  EXPECT_EQ(int(Table->Cursor), 300);
}

// With only the cursor's own position free, the scan does not look at it.
TEST_F(TakeFreeTest, CursorPositionItselfIsNotExaminedAndNode0NeverHandedOut) {
  for (uint16_t N = 1; N < NodeCount; ++N)
    Table->NodeUsed[N] = 1;
  Table->NodeUsed[200] = 0;
  Table->Cursor = 200;
  IndexFreeTable();
  EXPECT_EQ(NewNode(), 1); // the reclaim of page 0's remainder, the smallest block
  EXPECT_EQ(int(Table->Cursor), 200);
  EXPECT_TRUE(ListOf(0).empty());
  EXPECT_EQ(Table->NodeUsed[0], 0);
  EXPECT_EQ(Table->NodeUsed[200], 0);
}

// ReclaimNode on lists made by hand: the smallest Size below 8193 wins; ties go
// to the lowest bucket, then to the node nearest the head.
struct ReclaimCase {
  const char* Name;
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> Lists; // bucket, sizes from the head
  uint16_t Bucket;                                               // where the winner stands
  size_t Position;
};

class Reclaim : public ::testing::TestWithParam<ReclaimCase> {
protected:
  Manager M{kSmallHeap};
};

TEST_P(Reclaim, TakesTheSmallestBlockAndForgetsIt) {
  const ReclaimCase& C = GetParam();
  FreeTable& T = *Table;
  std::memset(T.Heads, 0, sizeof T.Heads);
  for (uint16_t N = 1; N < NodeCount; ++N)
    T.NodeUsed[N] = 1;
  uint16_t Next = 1;
  std::vector<std::vector<uint16_t>> NodesOf(BucketCount);
  for (const auto& [B, Sizes] : C.Lists) {
    uint16_t Offset = 0;
    for (uint16_t S : Sizes) {
      T.Nodes[Next] = FreeNode{MakeVirtualPtr(B, Offset), S, 0};
      NodesOf[B].push_back(Next++);
      Offset = uint16_t(Offset + S);
    }
    T.Heads[B] = NodesOf[B].front();
    for (size_t I = 0; I + 1 < NodesOf[B].size(); ++I)
      T.Nodes[NodesOf[B][I]].Next = NodesOf[B][I + 1];
  }
  IndexFreeTable();
  const uint16_t Cursor = T.Cursor;
  const uint16_t Winner = NodesOf[C.Bucket][C.Position];
  std::vector<Block> Left = ListOf(C.Bucket);
  Left.erase(Left.begin() + long(C.Position));

  EXPECT_EQ(NewNode(), Winner);
  EXPECT_EQ(ListOf(C.Bucket), Left);
  EXPECT_EQ(T.NodeUsed[Winner], 1);
  EXPECT_EQ(int(T.Cursor), Cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Reclaim,
    ::testing::Values(ReclaimCase{"SmallestWins", {{0, {8192, 500}}, {3, {100}}, {5, {300}}}, 3, 0},
                      ReclaimCase{"TieGoesToTheLowestBucket", {{2, {100}}, {7, {100}}}, 2, 0},
                      ReclaimCase{"TieGoesToTheNodeNearestTheHead", {{4, {200, 100, 100}}}, 4, 1},
                      ReclaimCase{"HeadOfItsList", {{1, {50, 60}}, {9, {70}}}, 1, 0},
                      ReclaimCase{"TailOfItsList", {{9, {300, 200, 100}}}, 9, 2},
                      ReclaimCase{"WholePagesOnly", {{0, {8192}}, {1, {8192}}}, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Through the interface: freed fragments that cannot join use up the nodes;
// then each release takes the node of the smallest block, and that space is
// lost for the run.
TEST(FreeTableExhaustion, ReleasesReclaimTheSmallestBlocksOnceAll511NodesAreInUse) {
  Manager M(kSmallHeap);
  constexpr uint16_t kBlock = 16;
  // Page 0's remainder gives 219 blocks and keeps 13 bytes; pages 1 to 3 follow.
  std::vector<VirtualPtr> Blocks;
  Blocks.reserve(219 + 3 * 512);
  for (int I = 0; I < 219 + 3 * 512; ++I)
    Blocks.push_back(Possess(kBlock));
  ASSERT_EQ(ListOf(0), (std::vector<Block>{{0, 8179, 13}}));
  ASSERT_EQ(PageOf(Blocks.back()), 3);

  // Every other block comes back; its neighbours are held, so each needs a node.
  size_t I = 1;
  for (; NodesInUse() < NodeCount - 1; I += 2) {
    Depossess(Blocks[I], kBlock);
    ASSERT_EQ(Blocks[I], Nil);
  }
  const uint16_t Cursor = Table->Cursor;

  // The 13-byte block is the smallest.
  const uint16_t PageA = PageOf(Blocks[I]);
  const Block A{PageA, OffsetOf(Blocks[I]), kBlock};
  Depossess(Blocks[I], kBlock);
  EXPECT_EQ(NodesInUse(), NodeCount - 1);
  EXPECT_EQ(int(Table->Cursor), Cursor);
  EXPECT_EQ(ListOf(PageA).front(), A);
  for (const Block& B : ListOf(0))
    EXPECT_EQ(B.Size, kBlock) << B;

  // Then the 16-byte fragments: lowest bucket, nearest its head.
  const Block Lost = ListOf(0).front();
  const size_t Before = ListOf(0).size();
  I += 2;
  Depossess(Blocks[I], kBlock);
  const std::vector<Block> After = ListOf(0);
  EXPECT_EQ(After.size(), Before - 1);
  EXPECT_EQ(std::count(After.begin(), After.end(), Lost), 0);
  EXPECT_EQ(int(Table->Cursor), Cursor);
}

} // namespace
