// The free-block index's own edits where the manager's checked releases never
// take them: a block that shrinks, and blocks whose ends lie past offset
// 65535 (a release near the top of a page's offsets). After each edit, on a
// short list and on a long one, every answer of the index (first fit,
// reclaim, neighbours) must be the plain walks' answer on the same table;
// the walks compute every end in 32 bits.
#include "tests/vmem/FreeTableHelpers.h"
#include "tests/vmem/FreeTableOracle.h"

#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace freetabletest;

// The page of the blocks (list 0), their spacing and their size: blocks
// that never touch each other.
constexpr uint16_t kPage = 32;
constexpr uint16_t kSpacing = 400;
constexpr uint16_t kSize = 300;
// A block whose end passes 65535, and one that starts where that end would
// lie in 16 bits.
constexpr uint16_t kHighStart = 65000;
constexpr uint32_t kHighEnd = uint32_t(kHighStart) + PageSize;
constexpr uint16_t kAliasStart = uint16_t(kHighEnd);

enum class Edit {
  ShrinkInPlace,   // the same start, a smaller size
  ShrinkFromFront, // a later start, the same end
  GrowPast16Bits,  // the end moves past 65535
  PushPast16Bits,  // a new block whose end lies past 65535
};

struct EditCase {
  const char* Name;
  Edit What;
  uint16_t Blocks; // on the list before the edit: short or long
};

void PrintTo(const EditCase& C, std::ostream* O) {
  *O << C.Name;
}

class FreeIndexEdits : public ::testing::TestWithParam<EditCase> {
protected:
  Manager M{kLargeHeap};
  RestoredTable Restore;
  std::vector<uint16_t> Spare = EmptyListsEveryNodeInUse();

  uint16_t Push(uint16_t Offset, uint16_t Size) {
    const uint16_t N = Spare.back();
    Spare.pop_back();
    PushFree(*Table, N, MakeVirtualPtr(kPage, Offset), Size);
    return N;
  }
};

// The walks' first fit and reclaim, on a copy of the table.
VirtualPtr WalkFit(const FreeTable& T, uint16_t Size) {
  oracle::Reference R{};
  R.T = T;
  return oracle::TakeFree(R, Size);
}
uint16_t WalkReclaim(const FreeTable& T) {
  oracle::Reference R{};
  R.T = T;
  return oracle::ReclaimNode(R);
}

// Every answer of the index against the walks': the first fit for every
// size the list holds and one more, the reclaim, and the neighbours at every
// block's edges and where those edges would lie in 16 bits.
testing::AssertionResult AsTheWalks(const FreeTable& T) {
  std::vector<uint32_t> Edges{kHighEnd, kAliasStart};
  std::vector<uint16_t> Sizes{1, PageSize};
  for (uint16_t N = T.Heads[0]; N != 0; N = T.Nodes[N].Next) {
    const uint32_t Start = OffsetOf(T.Nodes[N].Addr), End = Start + T.Nodes[N].Size;
    Edges.insert(Edges.end(), {Start, End, End & 0xFFFF});
    Sizes.insert(Sizes.end(), {T.Nodes[N].Size, uint16_t(T.Nodes[N].Size + 1)});
  }
  for (const uint16_t Size : Sizes) {
    uint16_t Bucket = 0;
    const uint16_t N = FirstFit(T, Size, Bucket);
    const VirtualPtr Got = N == 0 ? Nil : T.Nodes[N].Addr;
    if (Got != WalkFit(T, Size))
      return testing::AssertionFailure() << "first fit of " << Size << " took node " << N;
  }
  uint16_t Bucket = 0;
  if (const uint16_t N = SmallestBlock(T, Bucket); N != WalkReclaim(T))
    return testing::AssertionFailure() << "the reclaim chose node " << N;
  for (const uint32_t Start : Edges)
    for (const uint32_t End : Edges) {
      uint16_t Front = 0xFFFF, Rear = 0xFFFF;
      FindNeighbours(T, kPage, Start, End, Front, Rear);
      if (Front != WalkFirst(T, kPage, Start, true) || Rear != WalkFirst(T, kPage, End, false))
        return testing::AssertionFailure()
               << "neighbours of " << Start << " to " << End << ": " << Front << " and " << Rear;
      if (FirstStartingAt(T, kPage, End) != WalkFirst(T, kPage, End, false))
        return testing::AssertionFailure() << "the block that starts at " << End;
    }
  return testing::AssertionSuccess();
}

TEST_P(FreeIndexEdits, EveryAnswerAsTheWalksGiveIt) {
  const EditCase& C = GetParam();
  FreeTable& T = *Table;
  std::vector<uint16_t> Listed;
  for (uint16_t I = 0; I < C.Blocks; ++I)
    Listed.push_back(Push(uint16_t(I * kSpacing), kSize));
  // The edited block is the head, and the largest, so that a first fit
  // between its old and new sizes and the reclaim both turn on it.
  const uint16_t Edited = Push(uint16_t(C.Blocks * kSpacing), kSize + 50);
  ASSERT_TRUE(AsTheWalks(T)) << "before the edit";
  const VirtualPtr At = T.Nodes[Edited].Addr;
  switch (C.What) {
  case Edit::ShrinkInPlace:
    ResizeFree(T, 0, Edited, At, 5);
    break;
  case Edit::ShrinkFromFront:
    ResizeFree(T, 0, Edited, At + (kSize + 45), 5);
    break;
  case Edit::GrowPast16Bits:
    ResizeFree(T, 0, Edited, MakeVirtualPtr(kPage, kHighStart), PageSize);
    Push(kAliasStart, 20);
    break;
  case Edit::PushPast16Bits:
    Push(kHighStart, PageSize);
    Push(kAliasStart, 20);
    break;
  }
  EXPECT_TRUE(AsTheWalks(T)) << "after the edit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeIndexEdits,
    ::testing::Values(EditCase{"ShrinkInPlaceShort", Edit::ShrinkInPlace, 2},
                      EditCase{"ShrinkInPlaceLong", Edit::ShrinkInPlace, 20},
                      EditCase{"ShrinkFromFrontShort", Edit::ShrinkFromFront, 2},
                      EditCase{"ShrinkFromFrontLong", Edit::ShrinkFromFront, 20},
                      EditCase{"GrowPast16BitsShort", Edit::GrowPast16Bits, 2},
                      EditCase{"GrowPast16BitsLong", Edit::GrowPast16Bits, 20},
                      EditCase{"PushPast16BitsShort", Edit::PushPast16Bits, 2},
                      EditCase{"PushPast16BitsLong", Edit::PushPast16Bits, 20}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
