// The stamp rules of Deref and UnStay, the clock and its reset, and UnStay's
// reports of misuse.
#include "tests/vmem/PagingHelpers.h"

#include "pc/EmsBoard.h"

#include <cstring>

namespace {

using namespace pagingtest;

// Every access of these tables is made at clock value T.
constexpr int32_t T = 1000;

// Powers the PC on through PcTest first and then initialises the manager, so each test starts with
// a fresh set of frames.
class AccessTest : public testpc::PcTest {
protected:
  void SetUp() override {
    PcTest::SetUp();
    InitVirtual(true);
  }
  // Page P's frame in a chosen state, with the clock one tick before T.
  PageFrame* Prepare(uint16_t P, uint8_t Dirty, int32_t LastUse, int16_t StayCount) {
    // The page must already have a frame, as the pointer is used unchecked.
    PageFrame* F = FrameOf(P);
    F->Dirty = Dirty;
    F->LastUse = LastUse;
    F->StayCount = StayCount;
    // The next Deref or UnStay ticks the clock from 999 to exactly T. A test that needs another
    // clock value must set it after its last Prepare.
    UseClock = T - 1;
    return F;
  }
};

// A frame's state before one Deref and the state wanted after it. An unstayed frame is stamped
// with the clock, plus 512 when dirty, and a stamp is only ever raised: a write at 1000 gives
// 1512, but an old stamp of 2000 stays.
struct StampCase {
  const char* Name;
  uint8_t Dirty;
  int32_t LastUse;
  int16_t StayCount;
  AccessMode Mode;
  uint8_t WantDirty;
  int32_t WantLastUse;
  int16_t WantStayCount;
};

class AccessDerefStamps : public AccessTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(AccessDerefStamps, MarksAndStampsTheResidentFrame) {
  const StampCase& C = GetParam();
  PageFrame* F = Prepare(5, C.Dirty, C.LastUse, C.StayCount);
  const pc::FarBytes P = Deref(5, 77, C.Mode);
  EXPECT_EQ(P, F->Memory + 77);
  EXPECT_EQ(UseClock, T);
  // The unary plus passes a copy instead of a reference to the field, and turns the uint8_t into
  // an int, which prints as a number and not as a character.
  EXPECT_EQ(+F->Dirty, C.WantDirty);
  EXPECT_EQ(+F->LastUse, C.WantLastUse);
  EXPECT_EQ(+F->StayCount, C.WantStayCount);
  // A Deref of a resident page must not move it to another frame.
  EXPECT_EQ(FrameOf(5), F);
}

// The stamp of a stayed frame; reads and writes leave it as it is, and so does a clock reset.
constexpr int32_t S = StayedStamp;

// A write or a stay marks the page dirty before the stamp is worked out, so a write to a clean
// page already gets the 512. A stamp of 1200, though ahead of the clock at 1000, is still below
// 1512 and is raised. A count of -1 does not make a frame stayed, so a read stamps it as usual and
// leaves the count alone.
INSTANTIATE_TEST_SUITE_P(
    Modes, AccessDerefStamps,
    ::testing::Values(StampCase{"ReadClean", 0, 0, 0, amRead, 0, T, 0},
                      StampCase{"WriteClean", 0, 0, 0, amWrite, 1, T + 512, 0},
                      StampCase{"StayClean", 0, 0, 0, amStay, 1, S, 1},
                      StampCase{"ReadDirtyGetsTheBonus", 1, 0, 0, amRead, 1, T + 512, 0},
                      StampCase{"ReadDirtyRaisesPastTheClock", 1, T + 200, 0, amRead, 1, T + 512,
                                0},
                      StampCase{"ReadKeepsAHigherStamp", 0, T + 1000, 0, amRead, 0, T + 1000, 0},
                      StampCase{"WriteKeepsAHigherStamp", 1, T + 1000, 0, amWrite, 1, T + 1000, 0},
                      StampCase{"ReadOfStayed", 1, S, 1, amRead, 1, S, 1},
                      StampCase{"WriteOfStayed", 1, S, 1, amWrite, 1, S, 1},
                      StampCase{"StayOfStayed", 1, S, 1, amStay, 1, S, 2},
                      StampCase{"ModeThreeIsAWrite", 0, 0, 0, AccessMode(3), 1, T + 512, 0},
                      StampCase{"ModeFFFFIsAWrite", 0, 0, 0, AccessMode(0xFFFF), 1, T + 512, 0},
                      // After an excess UnStay a stay counts from 0 again.
                      StampCase{"StayAfterExcessUnStay", 1, T - 10, -1, amStay, 1, S, 1},
                      StampCase{"ReadAfterExcessUnStay", 1, T - 10, -1, amRead, 1, T + 512, -1}),
    [](const auto& I) { return std::string(I.param.Name); });

// No starting state is given here, since the access itself brings the page into a frame.
struct SwappedCase {
  const char* Name;
  AccessMode Mode;
  uint8_t WantDirty;
  int32_t WantLastUse;
  int16_t WantStayCount;
};

class AccessSwappedStamps : public AccessTest, public ::testing::WithParamInterface<SwappedCase> {};

TEST_P(AccessSwappedStamps, BringsThePageInAndStampsIt) {
  const SwappedCase& C = GetParam();
  const uint16_t P = AddSwappedPage(0x5A);
  // Set after the page is added, so that the Deref below ticks to T whatever value the clock had
  // by then.
  UseClock = T - 1;
  const pc::FarBytes B = Deref(P, 10, C.Mode);
  PageFrame* F = FrameOf(P);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(*B.Host(), 0x5A);
  EXPECT_EQ(+F->Dirty, C.WantDirty);
  EXPECT_EQ(+F->LastUse, C.WantLastUse);
  EXPECT_EQ(+F->StayCount, C.WantStayCount);
}

INSTANTIATE_TEST_SUITE_P(Modes, AccessSwappedStamps,
                         ::testing::Values(SwappedCase{"Read", amRead, 0, T, 0},
                                           SwappedCase{"Write", amWrite, 1, T + 512, 0},
                                           SwappedCase{"Stay", amStay, 1, S, 1}),
                         [](const auto& I) { return std::string(I.param.Name); });

// One UnStay on a prepared frame. Report is the exact console text wanted, and an empty one also
// means no alarm and no time spent.
struct UnStayCase {
  const char* Name;
  uint8_t Dirty;
  int32_t LastUse;
  int16_t StayCount;
  uint16_t Offset;
  int32_t WantLastUse;
  int16_t WantStayCount;
  std::string Report;
};

class AccessUnStay : public AccessTest, public ::testing::WithParamInterface<UnStayCase> {};

TEST_P(AccessUnStay, UndoesOneStayAndRenewsTheStampAtTheLast) {
  const UnStayCase& C = GetParam();
  PageFrame* F = Prepare(5, C.Dirty, C.LastUse, C.StayCount);
  Observation O;
  O.Start();
  UnStay(MakeVirtualPtr(5, C.Offset));
  // UnStay ticks the clock just as Deref does.
  EXPECT_EQ(UseClock, T);
  EXPECT_EQ(+F->LastUse, C.WantLastUse);
  EXPECT_EQ(+F->StayCount, C.WantStayCount);
  EXPECT_EQ(+F->Dirty, C.Dirty);
  EXPECT_EQ(O.Text(), C.Report);
  EXPECT_EQ(O.Tones(), PausedAlarms(C.Report.empty() ? 0 : 1));
  // One report with its alarm takes 3050; proper use must take no time at all.
  EXPECT_EQ(O.Elapsed(), C.Report.empty() ? 0u : 3050u);
}

// Only the last UnStay renews the stamp: a count of 2 falls to 1 and the stamp stays S, while 1
// falls to 0 and gives 1512 for a dirty page or 1000 for a clean one. An UnStay with no stay is
// reported but still carried out, which takes the count to -1.
INSTANTIATE_TEST_SUITE_P(
    Counts, AccessUnStay,
    ::testing::Values(UnStayCase{"TwoStaysLeaveOne", 1, S, 2, 0, S, 1, ""},
                      UnStayCase{"LastStayOfDirty", 1, S, 1, 0, T + 512, 0, ""},
                      UnStayCase{"LastStayOfClean", 0, S, 1, 0, T, 0, ""},
                      UnStayCase{"MiddleOfThePage", 1, S, 1, 4000, T + 512, 0, ""},
                      // Set outright, so a stamp above the clock comes down.
                      UnStayCase{"NotStayedClean", 0, T + 5000, 0, 0, T, -1,
                                 "Unstaying that which is not stayed. Pg5\n"},
                      UnStayCase{"NotStayedDirty", 1, T + 5000, 0, 8191, T + 512, -1,
                                 "Unstaying that which is not stayed. Pg5\n"}),
    [](const auto& I) { return std::string(I.param.Name); });

// Two stays and two UnStays through the whole path, as a caller makes them.
TEST_F(AccessTest, TwoStaysNeedTwoUnStays) {
  UseClock = T - 1;
  Deref(7, 0, amStay);
  Deref(7, 0, amStay);
  UnStay(MakeVirtualPtr(7, 0));
  EXPECT_EQ(+FrameOf(7)->StayCount, 1);
  EXPECT_EQ(+FrameOf(7)->LastUse, S);
  UnStay(MakeVirtualPtr(7, 0));
  EXPECT_EQ(+FrameOf(7)->StayCount, 0);
  // Four calls tick the clock from 999 to 1003, which is T + 3; the stays made the page dirty,
  // hence the 512 and a stamp of 1515.
  EXPECT_EQ(+FrameOf(7)->LastUse, T + 3 + 512);
}

// A copy of every frame descriptor and slot, to show that nothing changed.
std::vector<uint8_t> Snapshot() {
  std::vector<uint8_t> B(reinterpret_cast<const uint8_t*>(Slots),
                         reinterpret_cast<const uint8_t*>(Slots) + sizeof(Slots));
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    // Whole descriptors are compared as raw bytes, so a change to a field that no test names is
    // noticed too.
    const uint8_t* D = reinterpret_cast<const uint8_t*>(F.Host());
    B.insert(B.end(), D, D + sizeof(PageFrame));
  }
  return B;
}

TEST_F(AccessTest, UnStayOfNilReportsAndChangesNothing) {
  const std::vector<uint8_t> Before = Snapshot();
  const int32_t Clock = UseClock;
  Observation O;
  O.Start();
  UnStay(Nil);
  EXPECT_EQ(O.Text(), "UnStaying Null.\n");
  EXPECT_EQ(O.Tones(), PausedAlarms(1));
  EXPECT_EQ(O.Elapsed(), 3050u);
  EXPECT_EQ(Snapshot(), Before);
  // The clock is not part of the snapshot, and it ticks even when the call is refused.
  EXPECT_EQ(UseClock, Clock + 1);
  EXPECT_EQ(+FrameOf(0)->StayCount, 1);
}

TEST_F(AccessTest, UnStayOfAPageWithoutFrameReportsTwoLinesThenTheAlarm) {
  const uint16_t P = AddSwappedPage();
  // Taken after the page is added, so that the changes made by adding it are not blamed on UnStay.
  const std::vector<uint8_t> Before = Snapshot();
  Observation O;
  O.Start();
  UnStay(MakeVirtualPtr(P, 12));
  EXPECT_EQ(O.Text(), "Table entry of Stayed page is nil.\n60\n");
  EXPECT_EQ(O.Tones(), PausedAlarms(1));
  EXPECT_EQ(O.Elapsed(), 3050u);
  EXPECT_EQ(Snapshot(), Before);
}

class AccessClock : public AccessTest {};

// The tick past ClockLimit restarts the clock and every unstayed stamp at 0;
// the access is then stamped from the new clock.
TEST_F(AccessClock, TickPastTheLimitResetsStampsAndClock) {
  // The highest stamp an unstayed frame can get: a dirty page used when the clock stood at its
  // limit.
  Prepare(3, 1, ClockLimit + 512, 0);
  Prepare(4, 0, 12345, 0);
  Prepare(6, 1, S, 1);
  // Shows the order of the reset. Stamps are only raised, so if this one were not cleared before
  // the write stamps the page, it would stay and hide the 512.
  Prepare(5, 0, ClockLimit - 3, 0);
  UseClock = ClockLimit;
  Deref(5, 0, amWrite);
  EXPECT_EQ(UseClock, 0);
  EXPECT_EQ(+FrameOf(5)->LastUse, 512);
  EXPECT_EQ(+FrameOf(3)->LastUse, 0);
  EXPECT_EQ(+FrameOf(4)->LastUse, 0);
  EXPECT_EQ(+FrameOf(6)->LastUse, S);
  // Page 0 is stayed from the start, so the reset passes over it as it does over page 6; the loop
  // below therefore begins at 1.
  EXPECT_EQ(+FrameOf(0)->LastUse, S);
  for (int K = 1; K < 60; ++K) {
    if (K == 5 || K == 6) continue;
    EXPECT_EQ(+FrameAt(K)->LastUse, 0) << K;
  }
  // The next tick is an ordinary one.
  Deref(7, 0, amRead);
  EXPECT_EQ(UseClock, 1);
  EXPECT_EQ(+FrameOf(7)->LastUse, 1);
  EXPECT_EQ(+FrameOf(5)->LastUse, 512);
}

// The limit itself is still a valid clock value; only a tick beyond it resets.
TEST_F(AccessClock, TickToTheLimitResetsNothing) {
  Prepare(4, 0, 12345, 0);
  UseClock = ClockLimit - 1;
  Deref(5, 0, amRead);
  EXPECT_EQ(UseClock, ClockLimit);
  EXPECT_EQ(+FrameOf(5)->LastUse, ClockLimit);
  EXPECT_EQ(+FrameOf(4)->LastUse, 12345);
}

TEST_F(AccessClock, ReadAtTheResetStampsZero) {
  Prepare(4, 0, 12345, 0);
  UseClock = ClockLimit;
  Deref(4, 0, amRead);
  // Page 4 is clean, so its stamp is the new clock value without the 512, and nothing of the old
  // 12345 is left.
  EXPECT_EQ(UseClock, 0);
  EXPECT_EQ(+FrameOf(4)->LastUse, 0);
}

TEST_F(AccessClock, UnStayTicksAndResetsToo) {
  Prepare(4, 0, 12345, 0);
  Prepare(6, 1, S, 1);
  UseClock = ClockLimit;
  UnStay(MakeVirtualPtr(6, 0));
  EXPECT_EQ(UseClock, 0);
  // Page 6 is still stayed when the clock resets, so its stamp is passed over; the last UnStay
  // then sets it to 0 + 512.
  EXPECT_EQ(+FrameOf(6)->LastUse, 512);
  EXPECT_EQ(+FrameOf(4)->LastUse, 0);
}

// Built on PcTest and not on AccessTest, so each test calls InitVirtual itself, here with false.
// Adjust replaces the whole profile, so settings of TestProfile() hold only as far as ProfileWith
// makes them too.
class AccessEms : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P = ProfileWith(500000, 4); }
};

TEST_F(AccessEms, EveryDerefOfAnEmsPageMapsIt) {
  InitVirtual(false);
  // Without this the test could run on a page in conventional memory, where the count below would
  // say nothing about mapping.
  ASSERT_NE(+FrameOf(60)->EmsPage, -1);
  const uint32_t Before = pc::EmsCallCount(0x44);
  for (int I = 0; I < 3; ++I)
    Deref(60, 0, amRead);
  // One call for each Deref, even though the same page was mapped just before.
  EXPECT_EQ(pc::EmsCallCount(0x44), Before + 3);
}

TEST_F(AccessEms, UnStayOfAnEmsPageReportsBothMisuses) {
  InitVirtual(false);
  PageFrame* F = FrameOf(61);
  ASSERT_NE(+F->EmsPage, -1);
  Observation O;
  O.Start();
  UnStay(MakeVirtualPtr(61, 0));
  EXPECT_EQ(O.Text(),
            "Unstaying an expanded memory page.\nUnstaying that which is not stayed. Pg61\n");
  // Each of the two misuses sounds its own alarm, so the time is 2 x 3050 = 6100.
  EXPECT_EQ(O.Tones(), PausedAlarms(2));
  EXPECT_EQ(O.Elapsed(), 6100u);
  EXPECT_EQ(+F->StayCount, -1);
  // The page is clean, so its stamp is the bare clock value.
  EXPECT_EQ(+F->LastUse, UseClock);
}

TEST_F(AccessEms, StayOfAnEmsPageMovesItToConventionalMemory) {
  InitVirtual(false);
  // The page is filled through the pointer at once, before another Deref can change what is mapped
  // there.
  std::memset(Deref(62, 0, amWrite).Host(), 0x62, PageSize);
  const pc::FarBytes P = Deref(62, 0, amStay);
  // Conventional memory ends at 0xA0000, so a lower address shows that the page has left the
  // expanded memory window.
  EXPECT_LT(P.LinearAddr(), 0xA0000u);
  EXPECT_EQ(+FrameOf(62)->EmsPage, -1);
  // The last byte of the 8 KiB page, which shows that the move copied the page to its end.
  EXPECT_EQ(P.Host()[8191], 0x62);
  // The least recently used conventional frame held page 1; it took the half-page.
  EXPECT_NE(+FrameOf(1)->EmsPage, -1);
}

} // namespace
