// Start-up and shut-down: the console lines, the frames and slots, the two work
// files byte for byte, the heap taken and given back, and the leftover stays.
#include "tests/support/TestFiles.h"
#include "tests/vmem/PagingHelpers.h"

#include "ems/EmsLim.h"
#include "pc/EmsBoard.h"
#include "pc/Heap.h"
#include "vmem/TestSeam.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace pagingtest;

const std::string kBanner = "Tavemor virtual memory system version, 1.00 (February 27, 1992).";

// The manager's own lines, from its banner on (InitEms writes its report first).
std::vector<std::string> LinesFromBanner() {
  // Without a banner the search ends at the end of the lines and the result is empty, so the
  // comparison in the test fails cleanly.
  const std::vector<std::string> All = testpc::ConsoleLines();
  const auto At = std::find(All.begin(), All.end(), kBanner);
  return std::vector<std::string>(At, All.end());
}

struct StartCase {
  uint32_t Heap;
  uint16_t Ems;
  // Frames counts both kinds. Each EMS page gives two frames, so 60 conventional blocks and 4 EMS
  // pages make 60 + 2 * 4 = 68.
  int Frames, Conventional;
  std::string Statistics;
};

class StartupTable : public ::testing::TestWithParam<StartCase> {
protected:
  void SetUp() override {
    // The PC must stand before InitVirtual runs, since the manager takes its heap and EMS from it;
    // each test therefore calls InitVirtual itself.
    Pc_ = std::make_unique<testpc::ScopedPc>(ProfileWith(GetParam().Heap, GetParam().Ems));
  }
  void TearDown() override { Pc_.reset(); }
  std::unique_ptr<testpc::ScopedPc> Pc_;
};

TEST_P(StartupTable, PrintsBannerAndStatisticsExactly) {
  InitVirtual(GetParam().Ems == 0);
  EXPECT_EQ(LinesFromBanner(),
            (std::vector<std::string>{kBanner, "Started anew.", GetParam().Statistics}));
  EXPECT_TRUE(pc::SpeakerLog().empty());
}

TEST_P(StartupTable, GivesFrameKPageKWithConventionalFramesFirst) {
  const StartCase& C = GetParam();
  // Values start-up must replace, unlike the ones the program starts with.
  ClockLimit = 12345;
  GrowthBeeped = true;
  HighPage = 511;
  InitVirtual(C.Ems == 0);
  ASSERT_EQ(FrameCount(), C.Frames);
  EXPECT_EQ(HighPage, C.Frames - 1);
  EXPECT_EQ(ClockLimit, 0x7FFFFDFD);
  EXPECT_FALSE(GrowthBeeped);
  std::vector<uint32_t> Blocks;
  for (int K = 0; K < C.Frames; ++K) {
    const PageFrame* F = FrameAt(K);
    // The unary plus hands the macro a promoted copy, so it binds no reference to the field
    // itself.
    EXPECT_EQ(+F->PageNo, K);
    EXPECT_EQ(Slots[K].Frame.Host(), F);
    EXPECT_EQ(+Slots[K].Owned, 1);
    EXPECT_EQ(+Slots[K].PageNo, K);
    if (K < C.Conventional) {
      EXPECT_EQ(+F->EmsPage, -1) << K;
      EXPECT_EQ(+F->EmsOffset, 0) << K;
      Blocks.push_back(F->Memory.LinearAddr());
    } else {
      // Two 8192-byte frames share an EMS page. With 60 conventional frames, K = 60 and 61 give
      // page 0 at offsets 0 and 8192, and K = 62 gives page 1 at offset 0.
      const int I = (K - C.Conventional) / 2;
      EXPECT_EQ(+F->EmsPage, I) << K;
      EXPECT_EQ(+F->EmsOffset, (K - C.Conventional) % 2 ? 8192 : 0) << K;
      EXPECT_EQ(F->Memory, pc::FarBytes::Make(PhysSegment(uint16_t(I)), F->EmsOffset)) << K;
    }
    // Page 0 holds the allocator's table and is stayed; every other frame is fresh.
    if (K == 0) {
      EXPECT_EQ(+F->LastUse, StayedStamp);
      EXPECT_EQ(+F->StayCount, 1);
    } else {
      EXPECT_EQ(+F->Dirty, 0) << K;
      EXPECT_EQ(+F->LastUse, 0) << K;
      EXPECT_EQ(+F->StayCount, 0) << K;
    }
  }
  // Every conventional block is a heap block of its own.
  std::sort(Blocks.begin(), Blocks.end());
  // Once sorted, neighbours at least 8192 bytes apart prove that no two blocks overlap, whatever
  // order the heap gave them in.
  for (size_t I = 1; I < Blocks.size(); ++I)
    EXPECT_GE(Blocks[I] - Blocks[I - 1], 8192u);
  // Slots past the last frame already carry their own page number, but have no frame and are not
  // owned.
  for (int S = C.Frames; S < SlotCount; ++S) {
    EXPECT_TRUE(Slots[S].Frame.IsNil()) << S;
    EXPECT_EQ(+Slots[S].Owned, 0) << S;
    EXPECT_EQ(+Slots[S].PageNo, S) << S;
  }
}

TEST_P(StartupTable, WritesBothFilesByteForByte) {
  const StartCase& C = GetParam();
  InitVirtual(C.Ems == 0);
  EXPECT_EQ(testfiles::ReadBytes("VIRTUAL.MEM"), std::vector<uint8_t>(size_t(C.Frames) * 8192, 0));
  // 512 records of 7 bytes make 3584. This local vector hides the manager's Slots, and its records
  // differ from those in memory: resident pages are owned there, while here all but the page
  // number is zero.
  std::vector<uint8_t> Slots(3584, 0);
  for (int K = 0; K < 512; ++K) {
    // The page number fills the last two bytes, low byte first: record 300 starts at 2100 and has
    // 0x2C at 2105 and 0x01 at 2106.
    Slots[size_t(K) * 7 + 5] = uint8_t(K);
    Slots[size_t(K) * 7 + 6] = uint8_t(K >> 8);
  }
  EXPECT_EQ(testfiles::ReadBytes("PAGETAB.MEM"), Slots);
}

TEST_P(StartupTable, TakesDescriptorsAndBlocksAndGivesDescriptorsBack) {
  const StartCase& C = GetParam();
  const int32_t M = pc::MemAvail();
  InitVirtual(C.Ems == 0);
  // Each conventional frame costs an 8192-byte block, and every frame, EMS ones included, a
  // 24-byte descriptor. From 100000 bytes, 12 frames take 98304 + 288 and leave 1408; shut-down
  // returns the 288, which makes 1696.
  EXPECT_EQ(pc::MemAvail(), M - 8192 * C.Conventional - 24 * C.Frames);
  DoneVirtual();
  // The conventional blocks stay taken until the program ends.
  EXPECT_EQ(pc::MemAvail(), M - 8192 * C.Conventional);
}

// A conventional frame costs 8192 + 24 = 8216 bytes, so 491520, exactly 60 blocks, yields only 59
// frames. NumOBlock counts all frames; SystemMem is the heap less the conventional blocks: 500000
// - 60 * 8192 = 8480.
INSTANTIATE_TEST_SUITE_P(
    Pools, StartupTable,
    ::testing::Values(
        StartCase{500000, 0, 60, 60, "MemAvail: 500000 NumOBlock: 60 SystemMem: 8480"},
        StartCase{491520, 0, 59, 59, "MemAvail: 491520 NumOBlock: 59 SystemMem: 8192"},
        StartCase{100000, 0, 12, 12, "MemAvail: 100000 NumOBlock: 12 SystemMem: 1696"},
        StartCase{500000, 4, 68, 60, "MemAvail: 500000 NumOBlock: 68 SystemMem: 8480"},
        StartCase{500000, 96, 252, 60, "MemAvail: 500000 NumOBlock: 252 SystemMem: 8480"}));

class StartupShutDown : public testpc::PcTest {};

TEST_F(StartupShutDown, WithEveryStayUndoneWritesNothingAndKeepsTheFiles) {
  InitVirtual(true);
  Deref(3, 0, amStay);
  // Stays are counted by page, so another offset in page 3 undoes the stay taken at offset 0.
  UnStay(MakeVirtualPtr(3, 100));
  Observation O;
  O.Start();
  DoneVirtual();
  EXPECT_EQ(O.Text(), "");
  EXPECT_TRUE(O.Tones().empty());
  EXPECT_EQ(O.Elapsed(), 0u);
  EXPECT_FALSE(SwapFile.Open);
  EXPECT_FALSE(SlotFile.Open);
  EXPECT_EQ(std::filesystem::file_size("VIRTUAL.MEM"), 60u * 8192);
  EXPECT_EQ(std::filesystem::file_size("PAGETAB.MEM"), 3584u);
}

TEST_F(StartupShutDown, DoesNotWriteBackResidentDirtyPages) {
  InitVirtual(true);
  *Deref(5, 7, amWrite) = 0xAB;
  DoneVirtual();
  // All 60 start-up pages are resident, so nothing has evicted page 5. Its record still holds
  // start-up's zeros, and the written byte is lost with the frame.
  EXPECT_EQ(SwapRecord(5), std::vector<uint8_t>(8192, 0));
}

struct LeftoverCase {
  const char* Name;
  std::vector<uint16_t> Stays;         // pages stayed once each
  std::vector<uint16_t> ExcessUnStays; // unstayed pages unstayed once more
  std::string Report;                  // "" when none is made
};

class StartupLeftover : public ::testing::TestWithParam<LeftoverCase> {
protected:
  testpc::ScopedPc Pc_;
};

TEST_P(StartupLeftover, ReportsTheStaysLeftAtShutDown) {
  const LeftoverCase& C = GetParam();
  InitVirtual(true);
  for (uint16_t P : C.Stays)
    Deref(P, 0, amStay);
  for (uint16_t P : C.ExcessUnStays)
    UnStay(MakeVirtualPtr(P, 0));
  // Observing starts only now because an UnStay that takes a count below zero makes a report of
  // its own.
  Observation O;
  O.Start();
  // The table's stay of page 0 is undone before the count, or TwiceOnePage would report 3. In
  // LessOneExcess, page 3 gives 2 and page 7 gives -1, so 1 remains.
  DoneVirtual();
  if (C.Report.empty()) {
    EXPECT_EQ(O.Text(), "");
    EXPECT_TRUE(O.Tones().empty());
    EXPECT_EQ(O.Elapsed(), 0u);
  } else {
    EXPECT_EQ(O.Text(), C.Report + "\n");
    EXPECT_EQ(O.Tones(), PausedAlarms(1));
    EXPECT_EQ(O.Elapsed(), 3050u);
  }
}

// Excess UnStays leave counts of -1, which lower the sum; a sum below 1 is not reported.
INSTANTIATE_TEST_SUITE_P(
    Stays, StartupLeftover,
    ::testing::Values(LeftoverCase{"TwiceOnePage", {3, 3}, {}, "2 static sheets remain."},
                      LeftoverCase{"ThreePages", {1, 2, 9}, {}, "3 static sheets remain."},
                      LeftoverCase{"LessOneExcess", {3, 3}, {7}, "1 static sheets remain."},
                      LeftoverCase{"CancelledByExcess", {3}, {7}, ""},
                      LeftoverCase{"OnlyExcess", {}, {7, 8}, ""}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST(StartupCountStaticSheets, SumsTheCountsOfResidentPagesUpToHighPage) {
  testpc::ScopedPc Pc;
  InitVirtual(true);
  EXPECT_EQ(CountStaticSheets(), 1); // the allocator's table
  Deref(4, 0, amStay);
  Deref(4, 0, amStay);
  Deref(59, 0, amStay);
  // Two stays of page 4, one of page 59 and the table's own: 2 + 1 + 1 = 4.
  EXPECT_EQ(CountStaticSheets(), 4);
  UnStayTable();
  EXPECT_EQ(CountStaticSheets(), 3);
  // A count in a frame whose page lies above HighPage is not counted.
  HighPage = 58;
  EXPECT_EQ(CountStaticSheets(), 2);
}

TEST(StartupEms, FailedReleaseOfEmsIsReportedWithoutToneOrPause) {
  testpc::ScopedPc Pc(ProfileWith(500000, 4));
  InitVirtual(false);
  ASSERT_TRUE(EmsLim::EmsActive);
  // The fault is set after InitVirtual, so start-up gets its EMS normally and only the release at
  // shut-down fails.
  pc::EmsSetFault(0x45, pc::kEmsSoftwareFault, 0);
  Observation O;
  O.Start();
  DoneVirtual();
  EXPECT_EQ(O.Text(), "Cannot deallocate EMS used.\n");
  EXPECT_TRUE(O.Tones().empty());
  EXPECT_EQ(O.Elapsed(), 0u);
}

TEST(StartupEms, ShutDownGivesTheEmsPagesBack) {
  testpc::ScopedPc Pc(ProfileWith(500000, 4));
  InitVirtual(false);
  // The handle is kept from before shut-down so that the same one can be asked about afterwards.
  const uint16_t Handle = EmsLim::EmsHandle;
  EXPECT_EQ(pc::EmsHandlePages(Handle), 4);
  DoneVirtual();
  EXPECT_EQ(pc::EmsHandlePages(Handle), 0);
}

// A second start of the manager on a fresh PC begins exactly like the first.
TEST(StartupAgain, EachStartBeginsAnew) {
  {
    testpc::ScopedPc Pc;
    InitVirtual(true);
    Deref(9, 0, amStay);
    UseClock = 123456;
    DoneVirtual();
  }
  // The first PC is gone by the end of its block. The smaller heap gives 12 frames instead of 60,
  // so slot 12, filled in the first run, would betray state carried over, as would page 9's stay
  // by a count of 2.
  testpc::ScopedPc Pc(ProfileWith(100000, 0));
  InitVirtual(true);
  EXPECT_EQ(FrameCount(), 12);
  EXPECT_EQ(CountStaticSheets(), 1);
  EXPECT_LT(UseClock, 10);
  EXPECT_TRUE(Slots[12].Frame.IsNil());
}

} // namespace
