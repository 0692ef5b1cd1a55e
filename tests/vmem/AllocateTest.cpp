// Block allocation: the clock tick, requests above a page, growth by one zero
// page (its records in both work files, its slot, its node, the first-growth
// tone) and the limit of 512 pages.
#include "tests/support/TestFiles.h"
#include "tests/vmem/FreeTableHelpers.h"

#include "pc/Console.h"
#include "pc/Speaker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace freetabletest;
using pagingtest::Observation;
using pagingtest::Tone;

constexpr const char* kTooBig = "Object is too big to create in a memory page.\n";
constexpr const char* kCannotHelp = "I'm sorry, but I really can't help you.\n";

// Record N of "PAGETAB.MEM" as it is on disk.
std::vector<uint8_t> SlotRecord(uint16_t N) {
  const std::vector<uint8_t> All = testfiles::ReadBytes("PAGETAB.MEM");
  if (All.size() < size_t(N + 1) * sizeof(PageSlot)) return {};
  return std::vector<uint8_t>(All.begin() + long(N * sizeof(PageSlot)),
                              All.begin() + long((N + 1) * sizeof(PageSlot)));
}

// The 7 bytes a growth must write for page H: its frame pointer, 0, H.
std::vector<uint8_t> GrownSlotRecord(uint16_t H) {
  const pc::FarPtr<PageFrame> F = Slots[H].Frame;
  return {uint8_t(F.Ofs), uint8_t(F.Ofs >> 8), uint8_t(F.Seg), uint8_t(F.Seg >> 8), 0,
          uint8_t(H),     uint8_t(H >> 8)};
}

// Takes every whole page and page 0's remainder: nothing is left to fit.
void TakeEverything() {
  for (uint16_t P = 1; P <= HighPage; ++P)
    ASSERT_EQ(Possess(PageSize), MakeVirtualPtr(P, 0));
  ASSERT_EQ(Possess(kRemainderSize), MakeVirtualPtr(0, kRemainderOffset));
}

class AllocateTest : public ::testing::Test {
protected:
  Manager M{kSmallHeap};
};

TEST_F(AllocateTest, TicksTheClockOnce) {
  const int32_t Before = UseClock;
  Possess(264);
  EXPECT_EQ(UseClock, Before + 1);
}

TEST_F(AllocateTest, RequestTheTableMeetsTouchesNoFileNorSlotNorHighPage) {
  const std::vector<uint8_t> Swap = pagingtest::SwapFileBytes();
  const std::vector<uint8_t> SlotBytes = testfiles::ReadBytes("PAGETAB.MEM");
  std::vector<PageSlot> Before(Slots, Slots + SlotCount);
  Observation O;
  O.Start();
  EXPECT_NE(Possess(8192), Nil);
  EXPECT_NE(Possess(264), Nil);
  EXPECT_EQ(pagingtest::SwapFileBytes(), Swap);
  EXPECT_EQ(testfiles::ReadBytes("PAGETAB.MEM"), SlotBytes);
  EXPECT_EQ(std::memcmp(Before.data(), Slots, sizeof Slots), 0);
  EXPECT_EQ(HighPage, kSmallHigh);
  EXPECT_EQ(O.Text(), "");
  EXPECT_TRUE(O.Tones().empty());
}

TEST_F(AllocateTest, WholePageRequestGrowsTheSpaceByOneZeroPage) {
  TakeEverything();
  const uint16_t H = kSmallHigh + 1;
  Observation O;
  O.Start();
  EXPECT_EQ(Possess(PageSize), MakeVirtualPtr(H, 0));

  EXPECT_EQ(HighPage, H);
  EXPECT_EQ(pagingtest::SwapFileBytes().size(), size_t(H + 1) * PageSize);
  EXPECT_EQ(pagingtest::SwapRecord(H), std::vector<uint8_t>(PageSize, 0));
  EXPECT_EQ(testfiles::ReadBytes("PAGETAB.MEM").size(), 3584u);
  EXPECT_EQ(SlotRecord(H), GrownSlotRecord(H));
  // The slot is claimed; the page is resident, clean and unstayed.
  EXPECT_EQ(Slots[H].Owned, 1);
  EXPECT_EQ(int(Slots[H].PageNo), H);
  ASSERT_FALSE(Slots[H].Frame.IsNil());
  EXPECT_EQ(int(Slots[H].Frame->PageNo), H);
  EXPECT_EQ(Slots[H].Frame->Dirty, 0);
  EXPECT_EQ(int(Slots[H].Frame->StayCount), 0);
  // The exact fit took the new page's node off its list again.
  EXPECT_TRUE(ListOf(H % BucketCount).empty());
  // The first growth is heard, and says nothing.
  EXPECT_EQ(O.Tones(), (std::vector<Tone>{{0, 660}, {700, 0}}));
  EXPECT_EQ(O.Text(), "");
  EXPECT_TRUE(GrowthBeeped);
}

TEST_F(AllocateTest, SmallRequestGrowsWhenEveryBlockIsSmaller) {
  TakeEverything();
  VirtualPtr Small = Possess(100);
  const uint16_t H = kSmallHigh + 1;
  ASSERT_EQ(Small, MakeVirtualPtr(H, 0));
  // Another growth leaves a 264-byte hole too small for a 7929-byte request.
  const uint16_t Rest = PageSize - 100;
  ASSERT_EQ(Possess(Rest), MakeVirtualPtr(H, 100));
  Observation O;
  O.Start();
  EXPECT_EQ(Possess(264), MakeVirtualPtr(H + 1, 0));
  EXPECT_EQ(ListOf((H + 1) % BucketCount), (std::vector<Block>{{uint16_t(H + 1), 264, 7928}}));
  EXPECT_TRUE(O.Tones().empty()) << "only the first growth of a run sounds";
  EXPECT_EQ(SlotRecord(H + 1), GrownSlotRecord(H + 1));
}

TEST(AllocateGrowth, NewPageStandsAtTheHeadOfItsList) {
  Manager M(kLargeHeap);
  VirtualPtr Page16 = Nil;
  for (uint16_t P = 1; P <= kLargeHigh; ++P) {
    const VirtualPtr V = Possess(PageSize);
    ASSERT_NE(V, Nil);
    if (PageOf(V) == 16) Page16 = V;
  }
  Depossess(Page16, PageSize);
  ASSERT_EQ(Possess(kRemainderSize), MakeVirtualPtr(0, kRemainderOffset));
  ASSERT_EQ(Possess(7000), MakeVirtualPtr(16, 0));
  // Page 48 joins bucket 16 in front of page 16's last 1192 bytes.
  EXPECT_EQ(Possess(2000), MakeVirtualPtr(48, 0));
  EXPECT_EQ(ListOf(16), (std::vector<Block>{{48, 2000, 6192}, {16, 7000, 1192}}));
}

TEST_F(AllocateTest, RequestAboveAPageReportsTwiceGrowsOnceAndYieldsNil) {
  Observation O;
  O.Start();
  EXPECT_EQ(Possess(PageSize + 1), Nil);
  EXPECT_EQ(O.Text(), std::string(kTooBig) + kCannotHelp);
  // Alarm and line, the growth tone, alarm and line; no pause.
  EXPECT_EQ(O.Tones(),
            (std::vector<Tone>{{0, 220}, {50, 0}, {50, 660}, {750, 0}, {750, 220}, {800, 0}}));
  EXPECT_EQ(O.Elapsed(), 800u);
  // The page it added stays in existence, whole and free.
  EXPECT_EQ(HighPage, kSmallHigh + 1);
  EXPECT_EQ(ListOf(HighPage % BucketCount).front(), (Block{uint16_t(HighPage), 0, PageSize}));
}

TEST_F(AllocateTest, GrowthStopsAtPage511) {
  std::set<uint16_t> Pages;
  for (int I = 1; I <= 511; ++I) {
    const VirtualPtr P = Possess(PageSize);
    ASSERT_NE(P, Nil) << "request " << I;
    ASSERT_EQ(OffsetOf(P), 0);
    Pages.insert(PageOf(P));
  }
  ASSERT_EQ(HighPage, 511);
  EXPECT_EQ(Pages.size(), 511u);
  EXPECT_EQ(*Pages.begin(), 1);
  EXPECT_EQ(*Pages.rbegin(), 511);
  EXPECT_EQ(SlotRecord(511), GrownSlotRecord(511));

  const std::vector<uint8_t> Swap = pagingtest::SwapFileBytes();
  ASSERT_EQ(Swap.size(), size_t(512) * PageSize);
  const std::vector<uint8_t> SlotBytes = testfiles::ReadBytes("PAGETAB.MEM");
  Observation O;
  O.Start();
  EXPECT_EQ(Possess(PageSize), Nil);
  EXPECT_EQ(O.Text(), kCannotHelp);
  EXPECT_EQ(O.Tones(), (std::vector<Tone>{{0, 220}, {50, 0}}));
  EXPECT_EQ(Possess(PageSize + 1), Nil);
  EXPECT_EQ(O.Text(), std::string(kCannotHelp) + kTooBig + kCannotHelp);
  EXPECT_EQ(HighPage, 511);
  EXPECT_EQ(pagingtest::SwapFileBytes(), Swap);
  EXPECT_EQ(testfiles::ReadBytes("PAGETAB.MEM"), SlotBytes);
  // Page 0's remainder still serves what fits in it.
  EXPECT_EQ(Possess(264), MakeVirtualPtr(0, kRemainderOffset));

  int GrowthTones = 0;
  for (const pc::SpeakerEvent& E : pc::SpeakerLog())
    GrowthTones += E.Hz == 660;
  EXPECT_EQ(GrowthTones, 1) << "once per run";
}

TEST(AllocateFullSpace, NoGrowthPastPage511RightAfterStartUp) {
  Manager M(kSmallHeap, kFullEmsPages);
  ASSERT_EQ(HighPage, 511);
  for (int I = 1; I <= 511; ++I)
    ASSERT_NE(Possess(PageSize), Nil);
  // Page 0's remainder was lost to the last page's node at the build.
  Observation O;
  O.Start();
  EXPECT_EQ(Possess(1), Nil);
  EXPECT_EQ(O.Text(), kCannotHelp);
  EXPECT_EQ(HighPage, 511);
  EXPECT_FALSE(GrowthBeeped);
}

} // namespace
