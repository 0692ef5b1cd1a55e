// The release's neighbour lookups against plain walks of the list, where the
// edge maps cannot answer alone: a long list whose blocks crowd a few edges
// (blocks of 0 bytes, more at one edge than a bucket of the maps holds), and
// lookups from pages that share the list's keys (a bad pointer's page, above
// 32767). Seeded runs of the index's edits on one list, which it maps and
// unmaps as it grows and shrinks; after every step every lookup finds the
// first node in list order that the walk finds.
#include "tests/vmem/FreeTableHelpers.h"

#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace freetabletest;

// Pages of list 0, and pages that share their edge keys.
constexpr uint16_t kPages[] = {32, 64};
constexpr uint16_t kAliasBit = 0x8000;
// The offsets most blocks start or end at.
constexpr uint16_t kCrowded[] = {100, 300, 8192};

// The first node in list order of the page's blocks that starts (AtEnd:
// ends) at Offset.
uint16_t WalkFirst(const FreeTable& T, uint16_t Page, uint32_t Offset, bool AtEnd) {
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    const uint32_t Edge = uint32_t(OffsetOf(F.Addr)) + (AtEnd ? F.Size : 0);
    if (PageOf(F.Addr) == Page && Edge == Offset) return N;
  }
  return 0;
}

struct EdgeRunCase {
  const char* Name;
  uint32_t Seed;
  int Steps;
  int Phase;           // steps of growing, then as many of shrinking
  uint32_t MostBlocks; // the list's length, at most
};

// The table as the manager built it, back for its shutdown.
struct RestoredTable {
  FreeTable Saved = *Table;
  ~RestoredTable() {
    *Table = Saved;
    IndexFreeTable();
  }
};

void PrintTo(const EdgeRunCase& C, std::ostream* O) {
  *O << C.Name;
}

class FreeIndexEdges : public ::testing::TestWithParam<EdgeRunCase> {
protected:
  Manager M{kLargeHeap};
};

TEST_P(FreeIndexEdges, NeighboursAsTheWalksFindThemAfterEveryStep) {
  const EdgeRunCase& C = GetParam();
  std::mt19937 Gen(C.Seed);
  FreeTable& T = *Table;
  const RestoredTable Restore;
  // Every node in use; those on no list wait in Spare for a push.
  std::memset(T.Heads, 0, sizeof T.Heads);
  for (uint16_t N = 1; N < NodeCount; ++N)
    T.NodeUsed[N] = 1;
  IndexFreeTable();
  std::vector<uint16_t> Spare, Listed;
  for (uint16_t N = NodeCount - 1; N >= 1; --N)
    Spare.push_back(N);

  // Blocks at a crowded offset, mostly of 0 bytes or reaching another one.
  auto Pick = [&](uint16_t& Offset, uint16_t& Size) {
    Offset = Gen() % 4 == 0 ? uint16_t(Gen() % PageSize) : kCrowded[Gen() % 2];
    const uint32_t Choice = Gen() % 4;
    Size = Choice < 2 ? 0 : Choice == 2 ? uint16_t(PageSize - Offset) : uint16_t(Gen() % 400);
  };
  int Crowds = 0, Aliased = 0, LongSteps = 0, ShortSteps = 0;
  for (int Step = 0; Step < C.Steps; ++Step) {
    // Of six: pushes, unlinks and resizes, 3:1:2 while the list grows, 1:3:2
    // while it shrinks.
    const bool Growing = (Step / C.Phase) % 2 == 0;
    const uint32_t Op = Gen() % 6;
    const bool Push = Growing ? Op < 3 : Op == 0, Unlink = Growing ? Op == 3 : Op >= 1 && Op < 4;
    uint16_t Offset = 0, Size = 0;
    Pick(Offset, Size);
    if ((Push && Listed.size() < C.MostBlocks) || Listed.empty()) {
      const uint16_t N = Spare.back();
      Spare.pop_back();
      PushFree(T, N, MakeVirtualPtr(kPages[Gen() % 2], Offset), Size);
      Listed.push_back(N);
    } else if (Unlink) {
      const size_t I = Gen() % Listed.size();
      UnlinkFree(T, 0, Listed[I]);
      Spare.push_back(Listed[I]);
      Listed.erase(Listed.begin() + long(I));
    } else {
      const uint16_t N = Listed[Gen() % Listed.size()];
      ResizeFree(T, 0, N, MakeVirtualPtr(PageOf(T.Nodes[N].Addr), Offset), Size);
    }
    LongSteps += Listed.size() > 24;
    ShortSteps += Listed.size() < 8;

    // Every edge of the list, on its page and on the pages that share its keys.
    std::vector<uint32_t> Edges(std::begin(kCrowded), std::end(kCrowded));
    for (const uint16_t N : Listed) {
      Edges.push_back(OffsetOf(T.Nodes[N].Addr));
      Edges.push_back(uint32_t(OffsetOf(T.Nodes[N].Addr)) + T.Nodes[N].Size);
    }
    for (const uint16_t Page : kPages) {
      const auto AtFirst = std::count_if(Listed.begin(), Listed.end(), [&](uint16_t N) {
        return T.Nodes[N].Addr == MakeVirtualPtr(Page, kCrowded[0]);
      });
      Crowds += AtFirst > 5;
      for (const uint16_t P : {Page, uint16_t(Page | kAliasBit)}) {
        for (size_t I = 0; I < Edges.size(); ++I) {
          const uint32_t Start = Edges[I], End = Edges[(I * 7 + 3) % Edges.size()];
          uint16_t Front = 0xFFFF, Rear = 0xFFFF;
          FindNeighbours(T, P, Start, End, Front, Rear);
          ASSERT_EQ(Front, WalkFirst(T, P, Start, true))
              << "step " << Step << " page " << P << " start " << Start;
          ASSERT_EQ(Rear, WalkFirst(T, P, End, false))
              << "step " << Step << " page " << P << " end " << End;
          ASSERT_EQ(FirstStartingAt(T, P, Start), WalkFirst(T, P, Start, false))
              << "step " << Step << " page " << P << " offset " << Start;
          Aliased += P != Page && WalkFirst(T, Page, Start, false) != 0;
        }
      }
    }
  }
  // The run went where it was meant to: more blocks at one edge than a
  // bucket holds, lookups whose key a block of a lower page has, and a list
  // long enough to be mapped and short enough to be walked.
  EXPECT_GT(Crowds, 0);
  EXPECT_GT(Aliased, 0);
  EXPECT_GT(LongSteps, 0);
  EXPECT_GT(ShortSteps, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, FreeIndexEdges,
                         ::testing::Values(EdgeRunCase{"GrowsAndShrinks", 1, 3000, 150, 60},
                                           EdgeRunCase{"LongAndCrowded", 2, 1500, 500, 120}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
