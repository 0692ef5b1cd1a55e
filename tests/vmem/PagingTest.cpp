// SwapIn: the choice of the victim, the write-back of dirty victims only, the
// bytes that reach "VIRTUAL.MEM", and its reports.
#include "tests/support/TestFiles.h"
#include "tests/vmem/PagingHelpers.h"

#include "ems/EmsLim.h"
#include "pc/EmsBoard.h"
#include "vmem/TestSeam.h"

#include <cstring>
#include <unistd.h>

namespace {

using namespace pagingtest;

constexpr int32_t Far = 0x10000000; // a stamp that no victim of these tests has

class PagingTest : public testpc::PcTest {
protected:
  void SetUp() override {
    PcTest::SetUp();
    InitVirtual(true);
  }
  // Every unstayed frame out of the race, but for the pages named later.
  // Stamps set by hand reach the victim index's copies through CopyStamps.
  void StampAllFar() {
    for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
      if (!IsStayed(*F)) F->LastUse = Far;
    CopyStamps();
  }
};

TEST_F(PagingTest, RightAfterStartUpTheVictimIsTheFrameOfPage1) {
  PageFrame* V = FrameOf(1);
  const uint16_t P = AddSwappedPage();
  Deref(P, 0, amRead);
  EXPECT_EQ(FrameOf(P), V);
  EXPECT_TRUE(Slots[1].Frame.IsNil());
  EXPECT_EQ(+Slots[1].Owned, 1);
  EXPECT_EQ(+Slots[P].Owned, 1);
  EXPECT_EQ(+Slots[P].PageNo, P); // SwapIn leaves the slot's own number alone
  EXPECT_EQ(+V->PageNo, P);
  EXPECT_EQ(+V->Dirty, 0);
  EXPECT_EQ(+V->StayCount, 0);
  EXPECT_EQ(+V->LastUse, UseClock);
}

TEST_F(PagingTest, EqualSmallestStampsGoToTheFirstInListOrder) {
  StampAllFar();
  FrameOf(40)->LastUse = 77;
  FrameOf(20)->LastUse = 77;
  FrameOf(30)->LastUse = 78;
  CopyStamps();
  UseClock = 500;
  const uint16_t P = AddSwappedPage();
  SwapIn(int16_t(P));
  EXPECT_TRUE(Slots[20].Frame.IsNil());
  EXPECT_NE(FrameOf(40), nullptr);
  EXPECT_EQ(+FrameOf(P)->LastUse, 500); // SwapIn stamps with the clock, no tick
  EXPECT_EQ(UseClock, 500);
}

struct BonusCase {
  const char* Name;
  uint16_t DirtyPage, CleanPage;
  int32_t CleanLater; // the clean page's access, this many ticks after the dirty one
  bool DirtyGoes;
};

class PagingBonus : public PagingTest, public ::testing::WithParamInterface<BonusCase> {};

// A dirty page stamped at t is given up after a clean one used up to t + 511,
// before one used at t + 513, and by list order against one used at t + 512.
TEST_P(PagingBonus, DirtyPagesGetA512TickBonus) {
  const BonusCase& C = GetParam();
  StampAllFar();
  FrameOf(C.DirtyPage)->LastUse = 0; // Deref only raises a stamp
  FrameOf(C.CleanPage)->LastUse = 0;
  CopyStamps();
  const int32_t Tm = 5000;
  UseClock = Tm - 1;
  Deref(C.DirtyPage, 0, amWrite);
  UseClock = Tm + C.CleanLater - 1;
  Deref(C.CleanPage, 0, amRead);
  const uint16_t P = AddSwappedPage();
  Deref(P, 0, amRead);
  EXPECT_EQ(FrameOf(C.DirtyPage) == nullptr, C.DirtyGoes);
  EXPECT_EQ(FrameOf(C.CleanPage) == nullptr, !C.DirtyGoes);
}

INSTANTIATE_TEST_SUITE_P(Boundary, PagingBonus,
                         ::testing::Values(BonusCase{"CleanAt511", 1, 2, 511, false},
                                           BonusCase{"TieDirtyFirst", 1, 2, 512, true},
                                           BonusCase{"TieCleanFirst", 2, 1, 512, false},
                                           BonusCase{"CleanAt513", 1, 2, 513, true},
                                           BonusCase{"CleanAt513CleanFirst", 2, 1, 513, true}),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(PagingTest, WritesBackADirtyVictimAndReadsTheNewPage) {
  StampAllFar();
  uint8_t* B = Deref(3, 0, amWrite).Host();
  for (int I = 0; I < PageSize; ++I)
    B[I] = uint8_t(I * 7 + 3);
  const std::vector<uint8_t> Written(B, B + PageSize);
  FrameOf(3)->LastUse = 1;
  CopyStamps();
  const uint16_t P = AddSwappedPage(0xC3);
  const uint8_t* N = Deref(P, 0, amRead).Host();
  EXPECT_EQ(SwapRecord(3), Written);
  EXPECT_EQ(std::vector<uint8_t>(N, N + PageSize), std::vector<uint8_t>(PageSize, 0xC3));
  // And back again: page 3 comes in with its written bytes.
  StampAllFar();
  FrameOf(P)->LastUse = 1;
  CopyStamps();
  const uint8_t* Again = Deref(3, 0, amRead).Host();
  EXPECT_EQ(std::vector<uint8_t>(Again, Again + PageSize), Written);
}

TEST_F(PagingTest, DoesNotWriteBackACleanVictim) {
  StampAllFar();
  // Bytes changed under amRead never make the page dirty.
  std::memset(Deref(3, 0, amRead).Host(), 0xEE, PageSize);
  FrameOf(3)->LastUse = 1;
  CopyStamps();
  const uint16_t P = AddSwappedPage();
  Deref(P, 0, amRead);
  EXPECT_EQ(FrameOf(3), nullptr);
  EXPECT_EQ(SwapRecord(3), std::vector<uint8_t>(PageSize, 0));
  EXPECT_EQ(testfiles::ReadBytes("VIRTUAL.MEM").size(), size_t(P + 1) * PageSize);
}

TEST_F(PagingTest, AVictimLeftAtMinusOneIsReportedAndReset) {
  StampAllFar();
  UnStay(MakeVirtualPtr(4, 0)); // excess: count -1, stamp from the clock
  ASSERT_EQ(+FrameOf(4)->StayCount, -1);
  PageFrame* V = FrameOf(4);
  const uint16_t P = AddSwappedPage();
  Observation O;
  O.Start();
  Deref(P, 0, amWrite);
  EXPECT_EQ(O.Text(), "Stay Count is -1.\n");
  EXPECT_EQ(O.Tones(), PausedAlarms(1));
  EXPECT_EQ(O.Elapsed(), 3050u);
  EXPECT_EQ(FrameOf(P), V);
  EXPECT_EQ(+V->StayCount, 0);
}

// With every frame stayed, SwapIn reports and ends the program rather than move
// a page under a caller's pointer. The console goes to standard error here so
// that the reports before the end can be seen.
TEST(PagingDeath, EveryFrameStayedReportsThenEndsWith203) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        pc::MachineProfile Pr = ProfileWith(16464, 0); // two frames
        Pr.CaptureConsole = false;
        testpc::ScopedPc Pc(Pr);
        InitVirtual(true);
        if (FrameCount() != 2) std::exit(1);
        Deref(1, 0, amStay);
        Deref(1, 0, amStay);
        const uint16_t P = AddSwappedPage();
        Deref(P, 0, amRead);
      },
      ::testing::ExitedWithCode(203),
      "Static memory overflow\\.  Data will be contorted\\.\nStay Count is 1\\.\n"
      "Runtime error 203 at SwapIn\\.");
}

class PagingEms : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P = ProfileWith(500000, 8); }
};

// Logical pages 0 and 4 share a physical page; the victim's page must be mapped
// before its bytes are written back.
TEST_F(PagingEms, MapsAnEmsVictimBeforeWritingItBack) {
  InitVirtual(false);
  ASSERT_EQ(EmsLim::PhysCount, 4);
  PageFrame* V = FrameOf(60);
  ASSERT_EQ(+V->EmsPage, 0);
  std::memset(Deref(60, 0, amWrite).Host(), 0x60, PageSize);
  std::memset(Deref(68, 0, amWrite).Host(), 0x68, PageSize); // logical page 4
  ASSERT_EQ(+FrameOf(68)->EmsPage, 4);
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (!IsStayed(*F)) F->LastUse = Far;
  V->LastUse = 1;
  CopyStamps();
  const uint32_t Maps = pc::EmsCallCount(0x44);
  const uint16_t P = AddSwappedPage(0x77);
  SwapIn(int16_t(P));
  EXPECT_EQ(pc::EmsCallCount(0x44), Maps + 1);
  EXPECT_EQ(SwapRecord(60), std::vector<uint8_t>(PageSize, 0x60));
  EXPECT_EQ(V->Memory.Host()[100], 0x77);
  EXPECT_EQ(FrameOf(P), V);
}

} // namespace
