// The driver calls: finding the driver by name, the hexadecimal text, the
// version text and the list of mappable physical pages.
#include "ems/EmsLim.h"
#include "ems/EmsMap.h"
#include "pc/EmsBoard.h"
#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using EmsLim::PhysPageEntry;
using testpc::ScopedPc;
using testpc::TestProfile;

// Works on its own copy of the test profile and hands Adjust only the EMS part. Adjust is a plain
// function pointer, so the lambdas in the case table must not capture anything.
pc::MachineProfile WithEms(void (*Adjust)(pc::EmsProfile&)) {
  pc::MachineProfile P = TestProfile();
  Adjust(P.Ems);
  return P;
}

// Turns the first Count entries into pairs of segment and physical page, which gtest can compare
// and print as a whole. A test that cares about the entries past Count must look at the array
// itself.
std::vector<std::pair<uint16_t, uint16_t>> Entries(const PhysPageEntry* Pages, uint16_t Count) {
  std::vector<std::pair<uint16_t, uint16_t>> V;
  for (uint16_t I = 0; I < Count; ++I)
    V.push_back({Pages[I].Segment, Pages[I].PhysPage});
  return V;
}

// A window is 16 KB, or 400h paragraphs, so the fourth one of a frame at E000h starts at E000h + 3
// * 400h = EC00h.
const std::vector<std::pair<uint16_t, uint16_t>> kFrameLayout = {
    {0xE000, 0}, {0xE400, 1}, {0xE800, 2}, {0xEC00, 3}};

// --- EmsPresent ---------------------------------------------------------------

struct NameCase {
  const char* Name;
  bool Present;
};

class EmsPresentTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EmsPresentTest, AnswersByTheDeviceNameAlone) {
  pc::MachineProfile P = TestProfile();
  // strncpy pads a short name with zeros up to its limit, so "EMMXXXX" does not keep the end of
  // the profile's own name. The last byte of the array stays as the profile had it.
  std::strncpy(P.Ems.DeviceName, GetParam().Name, sizeof P.Ems.DeviceName - 1);
  ScopedPc Pc(P);
  EXPECT_EQ(EmsLim::EmsPresent(), GetParam().Present);
  // Looking for the driver is not a call of the driver.
  for (uint16_t Fn : {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x58})
    EXPECT_EQ(pc::EmsCallCount(Fn), 0u);
}

// The wrong names differ at the start, in the middle, at the end, in case alone or in length. A
// check of just the first or the last letters, or one that ignores case, fails here.
INSTANTIATE_TEST_SUITE_P(Names, EmsPresentTest,
                         ::testing::Values(NameCase{"EMMXXXX0", true}, NameCase{"EMMXXXX1", false},
                                           NameCase{"FMMXXXX0", false}, NameCase{"EMMXYXX0", false},
                                           NameCase{"emmxxxx0", false}, NameCase{"EMMxXXX0", false},
                                           NameCase{"EMMXXXX", false}));

TEST(EmsPresent, FalseWithoutADriver) {
  pc::MachineProfile P = TestProfile();
  P.Ems.Installed = false;
  ScopedPc Pc(P);
  EXPECT_FALSE(EmsLim::EmsPresent());
}

TEST(EmsPresent, ReadsTheNameInTheVectorsSegmentWhateverItsOffset) {
  ScopedPc Pc;
  uint16_t Seg, Ofs;
  pc::GetVector(0x67, Seg, Ofs);
  // A vector into the middle of the segment still finds the header at its start.
  pc::SetVector(0x67, Seg, uint16_t(Ofs + 0x100));
  EXPECT_TRUE(EmsLim::EmsPresent());
  // One segment further is 16 bytes further in memory, so the same offset no longer meets the
  // name, although the vector's own offset is back in place.
  pc::SetVector(0x67, uint16_t(Seg + 1), Ofs);
  EXPECT_FALSE(EmsLim::EmsPresent());
}

// --- HexWord --------------------------------------------------------------------

class HexWordTest : public ::testing::TestWithParam<std::pair<uint16_t, const char*>> {};

TEST_P(HexWordTest, FourUpperCaseDigitsAndH) {
  const EmsLim::HexText H = EmsLim::HexWord(GetParam().first);
  EXPECT_EQ(H.Len, 5);
  EXPECT_EQ(std::string(H.View()), GetParam().second);
}

// The small values need their leading zeros, and 9ABCh crosses from the digit 9 to the letter A,
// where the character codes are not adjacent.
INSTANTIATE_TEST_SUITE_P(Words, HexWordTest,
                         ::testing::Values(std::pair<uint16_t, const char*>{0x0000, "0000h"},
                                           std::pair<uint16_t, const char*>{0x0003, "0003h"},
                                           std::pair<uint16_t, const char*>{0xE000, "E000h"},
                                           std::pair<uint16_t, const char*>{0xFFFF, "FFFFh"},
                                           std::pair<uint16_t, const char*>{0x9ABC, "9ABCh"},
                                           std::pair<uint16_t, const char*>{0x0084, "0084h"}));

// --- EmsGetVersion --------------------------------------------------------------

class VersionTest : public ::testing::TestWithParam<std::pair<uint8_t, const char*>> {};

TEST_P(VersionTest, TextFromTheBcdByte) {
  pc::MachineProfile P = TestProfile();
  // The high four bits give the digit before the point and the low four the one after it: 32h
  // becomes "3.2".
  P.Ems.Version = GetParam().first;
  ScopedPc Pc(P);
  EmsLim::VersionText V{};
  EXPECT_EQ(EmsLim::EmsGetVersion(V), 0);
  EXPECT_EQ(std::string(V.View()), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(std::pair<uint8_t, const char*>{0x32, "3.2"},
                                           std::pair<uint8_t, const char*>{0x40, "4.0"}));

TEST(EmsGetVersion, FailureLeavesTheTextAndPassesTheStatusOn) {
  ScopedPc Pc;
  pc::EmsSetFault(0x46, pc::kEmsSoftwareFault, 0);
  EmsLim::VersionText V;
  // A text that no version byte in BCD can give, so any write by the failing call would show.
  V.Assign("x.y");
  EXPECT_EQ(EmsLim::EmsGetVersion(V), pc::kEmsSoftwareFault);
  EXPECT_EQ(std::string(V.View()), "x.y");
}

// --- The other calls pass registers and status through -------------------------

TEST(EmsCalls, PassTheDriversAnswersOn) {
  // The calls below share one machine and build on each other: the handle from EmsAllocate serves
  // the mappings, and its release sets up the last two failures. Their order matters.
  ScopedPc Pc;
  uint16_t Seg = 0, Total = 0, Free = 0, Handle = 0;
  EXPECT_EQ(EmsLim::EmsGetFrame(Seg), 0);
  EXPECT_EQ(Seg, 0xE000);
  EXPECT_EQ(EmsLim::EmsGetPageCounts(Total, Free), 0);
  EXPECT_EQ(Total, 128);
  EXPECT_EQ(Free, 96);
  EXPECT_EQ(EmsLim::EmsAllocate(10, Handle), 0);
  EXPECT_EQ(pc::EmsHandlePages(Handle), 10);
  EXPECT_EQ(EmsLim::EmsMap(Handle, 7, 2), 0);
  EXPECT_EQ(pc::EmsMappedPage(2), 7);
  EXPECT_EQ(pc::EmsMappedHandle(2), Handle);
  // The handle has ten pages, numbered 0 to 9, so 10 is the first one out of range.
  EXPECT_EQ(EmsLim::EmsMap(Handle, 10, 2), pc::kEmsBadLogicalPage);
  // The test machine has the frame's windows 0 to 3 and 24 more, numbered 4 to 27, so 40 names
  // none of them.
  EXPECT_EQ(EmsLim::EmsMap(Handle, 0, 40), pc::kEmsBadPhysicalPage);
  EXPECT_EQ(EmsLim::EmsFree(Handle), 0);
  EXPECT_EQ(pc::EmsHandlePages(Handle), 0);
  EXPECT_EQ(EmsLim::EmsFree(Handle), pc::kEmsBadHandle);
  // With the ten pages returned, 96 are free again. 97 is one too many but still below the total
  // of 128, hence the status for more than are free.
  EXPECT_EQ(EmsLim::EmsAllocate(97, Handle), pc::kEmsMoreThanFree);
}

TEST(EmsCalls, MapSendsOnlyTheLowByteOfThePhysicalPage) {
  ScopedPc Pc;
  uint16_t Handle = 0;
  ASSERT_EQ(EmsLim::EmsAllocate(4, Handle), 0);
  // In the LIM interface AL carries the physical page and AH the function number, so there is room
  // for one byte only. Of 0101h the low byte 01h is sent, and the page shows up in window 1.
  EXPECT_EQ(EmsLim::EmsMap(Handle, 3, 0x0101), 0);
  EXPECT_EQ(pc::EmsMappedPage(1), 3);
}

// --- EmsGetPhysPages ------------------------------------------------------------

struct PhysCase {
  const char* Name;
  void (*Adjust)(pc::EmsProfile&);
  std::vector<std::pair<uint16_t, uint16_t>> Expected;
  // How often function 5800h must have been called: not at all for version 3.2, once for 4.0, even
  // when that call fails.
  uint32_t Calls5800;
};

class PhysPagesTest : public ::testing::TestWithParam<PhysCase> {};

TEST_P(PhysPagesTest, KeepsThePagesAboveA000hInTheDriversOrder) {
  const PhysCase& C = GetParam();
  ScopedPc Pc(WithEms(C.Adjust));
  EmsLim::VersionText V{};
  // The version text steers EmsGetPhysPages, so it has to be fetched from the adjusted board
  // first.
  ASSERT_EQ(EmsLim::EmsGetVersion(V), 0);
  // More room than the list may fill: what lies past Count is never written.
  PhysPageEntry Pages[EmsLim::PhysPagesMax + 16];
  std::memset(Pages, 0xCD, sizeof Pages);
  // A stale count, which the call must replace and not add to.
  uint16_t Count = 999;
  // The status is 0 even where 5800h fails: the four windows counted from the frame segment given
  // here then take the place of the driver's list.
  EXPECT_EQ(EmsLim::EmsGetPhysPages(V, Pages, Count, 0xE000), 0);
  EXPECT_EQ(Entries(Pages, Count), C.Expected);
  for (size_t I = Count; I < std::size(Pages); ++I) {
    EXPECT_EQ(Pages[I].Segment, 0xCDCD) << I;
    EXPECT_EQ(Pages[I].PhysPage, 0xCDCD) << I;
  }
  EXPECT_EQ(pc::EmsCallCount(0x5800), C.Calls5800);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, PhysPagesTest,
    ::testing::Values(
        PhysCase{"Version32", [](pc::EmsProfile& E) { E.Version = 0x32; }, kFrameLayout, 0},
        // 24 pages from 4000h to 9C00h ahead of the frame.
        PhysCase{"Version40", [](pc::EmsProfile&) {}, kFrameLayout, 1},
        PhysCase{"Version40Failing",
                 [](pc::EmsProfile& E) {
                   E.FailFunction = 0x5800;
                   E.FailStatus = pc::kEmsSoftwareFault;
                 },
                 kFrameLayout, 1},
        // 9C00h, A000h and A400h: the page at exactly A000h goes, the one above stays.
        PhysCase{"Version40AtA000h",
                 [](pc::EmsProfile& E) {
                   // The three pages are numbered after the frame's four, as 4, 5 and 6, so 9C00h
                   // + 2 * 400h = A400h is page 6. It comes before the frame because the driver
                   // lists it there.
                   E.ConvPageSeg = 0x9C00;
                   E.ConvPageCount = 3;
                 },
                 {{0xA400, 6}, {0xE000, 0}, {0xE400, 1}, {0xE800, 2}, {0xEC00, 3}},
                 1},
        // 38 + 4 entries: a longer array than the list has room for.
        PhysCase{"Version40LongArray",
                 [](pc::EmsProfile& E) {
                   // The last of the 38 pages starts at 0800h + 37 * 400h = 9C00h, still below
                   // A000h, so only the frame's four entries remain.
                   E.ConvPageSeg = 0x0800;
                   E.ConvPageCount = 38;
                 },
                 kFrameLayout, 1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EmsGetPhysPages, FourPageLayoutFollowsTheFrameGiven) {
  pc::MachineProfile P = TestProfile();
  P.Ems.Version = 0x32;
  ScopedPc Pc(P);
  EmsLim::VersionText V;
  V.Assign("3.2");
  PhysPageEntry Pages[EmsLim::PhysPagesMax];
  uint16_t Count = 0;
  // D000h is not the frame of the test machine, so the segments can only come from the argument.
  EXPECT_EQ(EmsLim::EmsGetPhysPages(V, Pages, Count, 0xD000), 0);
  EXPECT_EQ(Entries(Pages, Count), (std::vector<std::pair<uint16_t, uint16_t>>{
                                       {0xD000, 0}, {0xD400, 1}, {0xD800, 2}, {0xDC00, 3}}));
  // The segments are 16-bit sums.
  EXPECT_EQ(EmsLim::EmsGetPhysPages(V, Pages, Count, 0xF800), 0);
  // F800h + 2 * 400h is 10000h, which wraps to 0000h. The two wrapped segments stay in the list,
  // so the A000h limit does not apply to this layout.
  EXPECT_EQ(Entries(Pages, Count), (std::vector<std::pair<uint16_t, uint16_t>>{
                                       {0xF800, 0}, {0xFC00, 1}, {0x0000, 2}, {0x0400, 3}}));
}

// A driver that lists more pages above A000h than PhysPages can hold.
constexpr uint16_t kFakeSeg = 0x0040;
constexpr uint16_t kFakeOfs = 0x0000;
// Must stay above PhysPagesMax, or the test of the limit has nothing to cut off.
constexpr uint16_t kManyPages = 60;

// Answers function 5800h alone and refuses all others, so a test using it cannot ask for the
// version.
void ManyPagesDriver(pc::RegisterSet& R) {
  if (R.AX != 0x5800) {
    R.SetAH(pc::kEmsBadFunction);
    return;
  }
  auto* Out = pc::FarPtr<PhysPageEntry>::Make(R.ES, R.DI).Host();
  // The segments run from A001h to A03Ch, all above A000h, so no entry is dropped for its address
  // and only the limit can shorten the list.
  for (uint16_t I = 0; I < kManyPages; ++I)
    Out[I] = PhysPageEntry{uint16_t(0xA001 + I), I};
  R.CX = kManyPages;
  R.SetAH(0);
}

TEST(EmsGetPhysPages, KeepsAtMostPhysPagesMaxEntries) {
  ScopedPc Pc;
  pc::BindRoutine(kFakeSeg, kFakeOfs, ManyPagesDriver);
  pc::SetVector(0x67, kFakeSeg, kFakeOfs);
  EmsLim::VersionText V;
  V.Assign("4.0");
  PhysPageEntry Pages[EmsLim::PhysPagesMax + 8];
  std::memset(Pages, 0xCD, sizeof Pages);
  uint16_t Count = 0;
  EXPECT_EQ(EmsLim::EmsGetPhysPages(V, Pages, Count, 0xE000), 0);
  // The loops below rely on this count, so a wrong one ends the test here.
  ASSERT_EQ(Count, EmsLim::PhysPagesMax);
  for (uint16_t I = 0; I < Count; ++I) {
    EXPECT_EQ(Pages[I].Segment, 0xA001 + I);
    EXPECT_EQ(Pages[I].PhysPage, I);
  }
  for (size_t I = Count; I < std::size(Pages); ++I)
    EXPECT_EQ(Pages[I].Segment, 0xCDCD) << I;
}

// --- DropLowPages ---------------------------------------------------------------

TEST(DropLowPages, RemovesEveryEntryAtOrBelowA000hKeepingOrder) {
  // Holds the limit itself twice and its neighbours 9FFFh and A001h. FFFFh stays only if segments
  // are compared without sign. The entries at 2, 5 and 7 move up to 0, 1 and 2, and Count goes
  // from 8 to 3.
  PhysPageEntry Pages[] = {{0x1000, 9}, {0xA000, 8}, {0xA001, 7}, {0x9FFF, 6},
                           {0xA000, 5}, {0xFFFF, 4}, {0x0000, 3}, {0xC000, 2}};
  uint16_t Count = 8;
  EmsLim::DropLowPages(Pages, Count);
  EXPECT_EQ(Entries(Pages, Count),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0xA001, 7}, {0xFFFF, 4}, {0xC000, 2}}));
}

} // namespace
