// The sizing of the frame pool from the free heap and the EMS pages.
#include "tests/vmem/PagingHelpers.h"

#include "ems/EmsLim.h"
#include "pc/EmsBoard.h"

#include <algorithm>

namespace {

using namespace pagingtest;

struct SizingCase {
  int32_t Heap;
  uint16_t Ems;
  uint16_t EmsUsed, Frames, Conventional;
  int32_t SystemMem;
  bool Ok;
};

class SizingTable : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizingTable, GivesTheLargestPoolThatFits) {
  const SizingCase& C = GetParam();
  const PoolSize P = SizePool(C.Heap, C.Ems);
  EXPECT_EQ(P.Ok, C.Ok);
  EXPECT_EQ(P.EmsUsed, C.EmsUsed);
  EXPECT_EQ(P.Frames, C.Frames);
  EXPECT_EQ(P.Conventional, C.Conventional);
  EXPECT_EQ(P.SystemMem, C.SystemMem);
  if (C.Ok) {
    // The leftover heap holds every descriptor, and r is what c blocks leave.
    EXPECT_GE(P.SystemMem, int32_t(P.Frames) * 24);
    EXPECT_EQ(P.SystemMem, C.Heap - 8192 * int32_t(P.Conventional));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pools, SizingTable,
    ::testing::Values(
        // Heap, EMS pages -> EMS pages used, n, c, r, ok.
        SizingCase{500000, 0, 0, 60, 60, 8480, true}, SizingCase{500000, 4, 4, 68, 60, 8480, true},
        SizingCase{491520, 0, 0, 59, 59, 8192, true}, // 60 * 24 > 0: one frame given up
        SizingCase{100000, 0, 0, 12, 12, 1696, true}, // no frame given up
        SizingCase{500000, 96, 96, 252, 60, 8480, true},
        // Capped at 512 frames: E' = 251 gives 512 frames, 252 would give 514.
        SizingCase{100000, 300, 251, 512, 10, 18080, true},
        SizingCase{100000, 251, 251, 512, 10, 18080, true},
        SizingCase{100000, 252, 251, 512, 10, 18080, true},
        // Too few descriptors' room for all EMS halves: c would be below 1.
        SizingCase{8300, 10, 1, 3, 1, 108, true},
        // One frame exactly: 8192 + 24 bytes.
        SizingCase{8216, 0, 0, 1, 1, 24, true},
        // No frame at all, with or without EMS.
        SizingCase{8208, 0, 0, 0, 0, 8208, false}, SizingCase{8208, 5, 0, 0, 0, 8208, false}));

// Without room for a single frame start-up ends at the sizing step, before the banner.
TEST(SizingDeath, NoFrameEndsWithRunError203BeforeTheBanner) {
  EXPECT_EXIT(
      {
        testpc::ScopedPc Pc(ProfileWith(8208, 0));
        InitVirtual(true);
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at InitVirtual\\.");
}

// Capped start-ups keep the EMS pages they do not use under the handle and
// give them all back at shut-down.
TEST(SizingEms, UnusedEmsPagesStayAllocatedUntilShutDown) {
  testpc::ScopedPc Pc(ProfileWith(100000, 300));
  InitVirtual(false);
  ASSERT_TRUE(EmsLim::EmsActive);
  EXPECT_EQ(EmsLim::EmsPages, 300);
  EXPECT_EQ(FrameCount(), 512);
  EXPECT_EQ(HighPage, 511);
  for (int K = 0; K < 512; ++K) {
    const PageFrame* F = FrameAt(K);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(+F->EmsPage, K < 10 ? -1 : (K - 10) / 2) << K;
  }
  const std::vector<std::string> Lines = testpc::ConsoleLines();
  EXPECT_NE(
      std::find(Lines.begin(), Lines.end(), "MemAvail: 100000 NumOBlock: 512 SystemMem: 18080"),
      Lines.end());
  const uint16_t Handle = EmsLim::EmsHandle;
  EXPECT_EQ(pc::EmsHandlePages(Handle), 300);
  DoneVirtual();
  EXPECT_EQ(pc::EmsHandlePages(Handle), 0);
}

} // namespace
