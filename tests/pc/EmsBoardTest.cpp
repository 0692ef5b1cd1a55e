// The EMS driver as a program sees it: through interrupt 67h, with the
// registers and status codes of the LIM EMS functions.
#include "pc/EmsBoard.h"

#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/StaticData.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pc::RegisterSet;

constexpr uint8_t kEms = 0x67;
constexpr uint16_t kFrame = 0xE000;

// Handle takes DX whatever the status, so a failed call overwrites the caller's variable too;
// check the returned status before using it.
uint8_t Allocate(uint16_t Pages, uint16_t& Handle) {
  RegisterSet R = testpc::CallEms(0x4300, Pages);
  Handle = R.DX;
  return R.AH();
}

// The function number goes in AH and the physical page in AL, so Phys 27 makes AX 441Bh. A Logical
// of 0xFFFF asks for an unmap under version 4.0.
uint8_t Map(uint16_t Handle, uint16_t Logical, uint8_t Phys) {
  return testpc::CallEms(uint16_t(0x4400 | Phys), Logical, Handle).AH();
}

uint8_t Release(uint16_t Handle) {
  return testpc::CallEms(0x4500, 0, Handle).AH();
}

uint16_t FreePages() {
  return testpc::CallEms(0x4200).BX;
}

// Fetch the pointer again after a map, unmap or release. Hardware mapping changes which host
// memory stands behind an address, so an older pointer may still lead to the page shown before.
uint8_t* At(uint16_t Seg, uint16_t Ofs = 0) {
  return pc::HostAt(pc::Linear(Seg, Ofs));
}

// A window is 16 KiB, or 0x400 paragraphs, so Phys 2 gives 0xE800. This holds for the four frame
// windows, 0 to 3; physical pages from 4 on lie in conventional memory.
uint16_t WindowSeg(uint8_t Phys) {
  return uint16_t(kFrame + Phys * 0x400);
}

// Fills a 16 KiB window with bytes that depend on Seed and on the position.
void Fill(uint16_t Seg, uint8_t Seed) {
  // I * 7 repeats modulo 256 after 256 bytes, so I >> 8 shifts the pattern from one 256-byte block
  // to the next: byte 0 is Seed and byte 256 is Seed + 1. Blocks copied to the wrong place
  // therefore show up. The loop indexes from one host pointer, so the window must be contiguous in
  // host memory.
  for (uint32_t I = 0; I < pc::kEmsPageBytes; ++I)
    pc::HostAt(pc::Linear(Seg, 0))[I] = uint8_t(Seed + I * 7 + (I >> 8));
}

// The formula must stay the same as in Fill. Seeds that differ modulo 256 give patterns that
// differ in every byte, so the wrong page already fails at byte 0.
bool Holds(uint16_t Seg, uint8_t Seed) {
  for (uint32_t I = 0; I < pc::kEmsPageBytes; ++I)
    if (pc::HostAt(pc::Linear(Seg, 0))[I] != uint8_t(Seed + I * 7 + (I >> 8))) return false;
  return true;
}

// Adjust is a plain function pointer, so the lambdas passed here cannot capture. It changes the
// profile before ScopedPc is built from it.
pc::MachineProfile WithEms(void (*Adjust)(pc::EmsProfile&)) {
  pc::MachineProfile P = testpc::TestProfile();
  Adjust(P.Ems);
  return P;
}

// DOS function 35h, with the interrupt number 67h in AL, returns the vector in ES:BX. BX is
// ignored, because the name is looked up at offset 0Ah of the segment, as in a DOS device header.
// The name has no terminator, hence the explicit length of 8.
std::string NameAtVectorSegment() {
  RegisterSet R{};
  R.AX = 0x3567;
  pc::Intr(0x21, R);
  return std::string(reinterpret_cast<const char*>(At(R.ES, 0x0A)), 8);
}

// --- Finding the driver ---------------------------------------------------

struct NameCase {
  const char* Profile;
  // The eight bytes expected in memory, so a shorter name is written here with its padding spaces.
  const char* Header;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const NameCase& C, std::ostream* Os) {
  *Os << '"' << C.Profile << '"';
}

class EmsDeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EmsDeviceName, StandsAtOffset0AhOfTheVectorsSegment) {
  pc::MachineProfile P = testpc::TestProfile();
  std::snprintf(P.Ems.DeviceName, sizeof P.Ems.DeviceName, "%s", GetParam().Profile);
  testpc::ScopedPc Pc(P);
  EXPECT_EQ(NameAtVectorSegment(), GetParam().Header);
}

INSTANTIATE_TEST_SUITE_P(Names, EmsDeviceName,
                         ::testing::Values(NameCase{"EMMXXXX0", "EMMXXXX0"},
                                           NameCase{"EMMXXXX1", "EMMXXXX1"},
                                           NameCase{"emmxxxx0", "emmxxxx0"},
                                           NameCase{"EMM", "EMM     "}));

// With no driver, the interrupt reaches the BIOS stub and the registers come back as they went in.
// AH still holds 42h, which is how a caller sees that nothing answered. The odd values in BX and
// DX would reveal a stray write.
TEST(EmsNotInstalled, VectorPointsAtTheBiosStubAndAnswersNothing) {
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) { E.Installed = false; }));
  uint16_t Seg, Ofs;
  pc::GetVector(kEms, Seg, Ofs);
  EXPECT_EQ(Seg, pc::kBiosSeg);
  EXPECT_EQ(Ofs, pc::kBiosIretOfs);
  EXPECT_NE(NameAtVectorSegment(), "EMMXXXX0");
  RegisterSet R = testpc::CallEms(0x4200, 0x1111, 0x2222);
  EXPECT_EQ(R.AX, 0x4200);
  EXPECT_EQ(R.BX, 0x1111);
  EXPECT_EQ(R.DX, 0x2222);
}

// The name is read at the driver's own segment, because the vector no longer leads there after the
// removal and could not show a header left behind.
TEST(EmsRemoved, LeavesNoDriverBehind) {
  testpc::ScopedPc Pc;
  pc::EmsRemove();
  uint16_t Seg, Ofs;
  pc::GetVector(kEms, Seg, Ofs);
  EXPECT_EQ(Seg, pc::kBiosSeg);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(At(pc::kEmsDriverSeg, 0x0A)), 8), "EMMXXXX0");
}

// --- Functions that only report --------------------------------------------

TEST(EmsQueries, AnswerFromTheProfile) {
  // The free and total counts differ, so an answer with BX and DX exchanged would fail.
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) {
    E.FrameSeg = 0xD000;
    E.TotalPages = 300;
    E.FreePages = 200;
  }));
  EXPECT_EQ(testpc::CallEms(0x4000).AH(), pc::kEmsOk);
  RegisterSet Frame = testpc::CallEms(0x4100);
  EXPECT_EQ(Frame.AH(), pc::kEmsOk);
  EXPECT_EQ(Frame.BX, 0xD000);
  RegisterSet Counts = testpc::CallEms(0x4200);
  EXPECT_EQ(Counts.AH(), pc::kEmsOk);
  EXPECT_EQ(Counts.BX, 200);
  EXPECT_EQ(Counts.DX, 300);
}

// The high digit is the major version and the low digit the minor one: 0x32 is 3.2 and 0x40 is
// 4.0. Each pass builds its own PC, since the version is part of the profile.
TEST(EmsQueries, VersionIsBcdInAL) {
  for (uint8_t V : {uint8_t(0x32), uint8_t(0x40)}) {
    pc::MachineProfile P = testpc::TestProfile();
    P.Ems.Version = V;
    testpc::ScopedPc Pc(P);
    RegisterSet R = testpc::CallEms(0x4600);
    EXPECT_EQ(R.AH(), pc::kEmsOk);
    EXPECT_EQ(R.AL(), V);
  }
}

TEST(EmsQueries, UnknownFunctionsAre84h) {
  testpc::ScopedPc Pc;
  // The values lie below the EMS function range, in the gap between 46h and 58h, and above 58h.
  for (uint16_t AX : {0x0000, 0x3F00, 0x4700, 0x5900, 0xFF00})
    EXPECT_EQ(testpc::CallEms(AX).AH(), pc::kEmsBadFunction) << std::hex << AX;
}

// --- Allocation and release ------------------------------------------------

TEST(EmsAllocation, PagesNotFreeAtInstallBelongToAnotherHandle) {
  testpc::ScopedPc Pc; // 128 pages, 96 free
  // The 128 - 96 = 32 pages that are not free at install belong to handle 1, which is why the
  // first allocation of a program gets handle 2 on this board.
  EXPECT_EQ(pc::EmsHandlePages(1), 32);
  uint16_t H = 0;
  ASSERT_EQ(Allocate(96, H), pc::kEmsOk);
  EXPECT_EQ(H, 2);
  EXPECT_EQ(FreePages(), 0);
  // Handle 1 has logical pages 0 to 31, so 31 is its last valid page and 32 the first refused.
  EXPECT_EQ(Map(1, 31, 0), pc::kEmsOk);
  EXPECT_EQ(Map(1, 32, 0), pc::kEmsBadLogicalPage);
}

TEST(EmsAllocation, KeepsFreeCountAndReusesTheLowestHandle) {
  // With every page free, no handle is taken at install and the first allocation gets handle 1.
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) { E.FreePages = E.TotalPages; }));
  uint16_t A, B, C;
  ASSERT_EQ(Allocate(10, A), pc::kEmsOk);
  ASSERT_EQ(Allocate(20, B), pc::kEmsOk);
  EXPECT_EQ(A, 1);
  EXPECT_EQ(B, 2);
  // 128 - 10 - 20 leaves 98; releasing A below gives its 10 pages back, which makes 108.
  EXPECT_EQ(FreePages(), 98);
  EXPECT_EQ(pc::EmsHandlePages(A), 10);
  EXPECT_EQ(pc::EmsHandlePages(B), 20);

  EXPECT_EQ(Release(A), pc::kEmsOk);
  EXPECT_EQ(FreePages(), 108);
  EXPECT_EQ(pc::EmsHandlePages(A), 0);
  // A second release must fail and leave the count alone, or the same 10 pages would be counted as
  // free twice.
  EXPECT_EQ(Release(A), pc::kEmsBadHandle);
  EXPECT_EQ(Map(A, 0, 0), pc::kEmsBadHandle);

  // This takes exactly what is free, so it succeeds only if the pages given back by A can be used
  // again together with those that were never taken. The closed handle 1 is reused before the
  // unused 3.
  ASSERT_EQ(Allocate(108, C), pc::kEmsOk);
  EXPECT_EQ(C, 1);
  EXPECT_EQ(FreePages(), 0);
  EXPECT_EQ(Release(B), pc::kEmsOk);
  EXPECT_EQ(Release(C), pc::kEmsOk);
  EXPECT_EQ(FreePages(), 128);
}

struct AllocCase {
  uint16_t Pages;
  uint8_t Status;
};

void PrintTo(const AllocCase& C, std::ostream* Os) {
  *Os << C.Pages << " pages";
}

class EmsAllocationError : public ::testing::TestWithParam<AllocCase> {};

TEST_P(EmsAllocationError, ChangesNothing) {
  testpc::ScopedPc Pc; // 128 pages, 96 free
  uint16_t H = 0x7777;
  EXPECT_EQ(Allocate(GetParam().Pages, H), GetParam().Status);
  EXPECT_EQ(FreePages(), 96);
  uint16_t Next;
  // The next allocation still gets handle 2, which shows that the refused request used up no
  // handle.
  ASSERT_EQ(Allocate(1, Next), pc::kEmsOk);
  EXPECT_EQ(Next, 2);
}

// 129 exceeds both the total of 128 and the 96 free pages, yet answers with the status for the
// total, so that test comes first. 97 and 128 are the two ends of the range that fits the board
// but not its free pages.
INSTANTIATE_TEST_SUITE_P(Statuses, EmsAllocationError,
                         ::testing::Values(AllocCase{0, pc::kEmsZeroPages},
                                           AllocCase{129, pc::kEmsMoreThanTotal},
                                           AllocCase{0xFFFF, pc::kEmsMoreThanTotal},
                                           AllocCase{97, pc::kEmsMoreThanFree},
                                           AllocCase{128, pc::kEmsMoreThanFree}));

TEST(EmsAllocation, NoHandleLeftAfter254) {
  // 300 pages outnumber the 254 handles, so the 255th request fails for want of a handle while 46
  // pages are still free.
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) { E.TotalPages = E.FreePages = 300; }));
  uint16_t H;
  for (uint16_t I = 1; I <= 254; ++I) {
    ASSERT_EQ(Allocate(1, H), pc::kEmsOk);
    ASSERT_EQ(H, I);
  }
  EXPECT_EQ(Allocate(1, H), pc::kEmsNoHandles);
  EXPECT_EQ(FreePages(), 300 - 254);
  EXPECT_EQ(Release(100), pc::kEmsOk);
  // Handle 100 is the one gap in a full table, so the search for a free handle has to find it in
  // the middle.
  ASSERT_EQ(Allocate(2, H), pc::kEmsOk);
  EXPECT_EQ(H, 100);
}

TEST(EmsAllocation, ReleaseTakesTheHandlesPagesOutOfTheWindows) {
  testpc::ScopedPc Pc;
  uint16_t H;
  ASSERT_EQ(Allocate(4, H), pc::kEmsOk);
  ASSERT_EQ(Map(H, 3, 2), pc::kEmsOk);
  // Window 3 shows a page of handle 1 and must survive the release of H: windows are cleared by
  // their owner, not all together.
  ASSERT_EQ(Map(1, 0, 3), pc::kEmsOk);
  ASSERT_EQ(Release(H), pc::kEmsOk);
  EXPECT_EQ(pc::EmsMappedPage(2), 0xFFFF);
  EXPECT_EQ(pc::EmsMappedHandle(2), 0xFFFF);
  EXPECT_EQ(pc::EmsMappedHandle(3), 1);
}

// The board's memory is zero from power-on, also when the host hands back
// the memory of the board before: a board of a few pages lies below the size
// at which the C library maps fresh pages, and reuses its heap instead.
TEST(EmsAllocation, EveryPageIsZeroAtEveryPowerOnThoughTheHostReusesItsMemory) {
  for (const bool Software : {false, true})
    for (int Run = 0; Run < 4; ++Run) {
      SCOPED_TRACE(testing::Message() << (Software ? "software" : "hardware") << ", run " << Run);
      pc::MachineProfile P = testpc::TestProfile();
      // The board has four pages, all free, so the allocation below reaches the whole of its
      // memory.
      P.Ems.TotalPages = P.Ems.FreePages = 4;
      P.Ems.Software = Software;
      testpc::ScopedPc Pc(P);
      uint16_t H;
      ASSERT_EQ(Allocate(4, H), pc::kEmsOk);
      for (uint16_t L = 0; L < 4; ++L) {
        ASSERT_EQ(Map(H, L, 0), pc::kEmsOk);
        const uint8_t* W = At(WindowSeg(0));
        EXPECT_EQ(std::count(W, W + pc::kEmsPageBytes, 0), long(pc::kEmsPageBytes)) << "page " << L;
        // Dirties the page after the check, so that a later run which gets the same host memory
        // would find these bytes if the board did not clear it.
        Fill(WindowSeg(0), uint8_t(0x5A + L));
      }
    }
}

TEST(EmsAllocation, ReleaseOfAHandleNeverOpenedIs83h) {
  testpc::ScopedPc Pc;
  // Handles 2 and 254 are within the table but closed, while 255 and 0xFFFF lie beyond it; both
  // kinds must give the same status. Handle 1 is left out because it is open on this board.
  for (uint16_t H : {uint16_t(2), uint16_t(254), uint16_t(255), uint16_t(0xFFFF)})
    EXPECT_EQ(Release(H), pc::kEmsBadHandle) << H;
}

// --- Mapping errors --------------------------------------------------------

struct MapCase {
  const char* Name;
  uint8_t Version;
  // The real handle is known only once the test has allocated it, so the table carries a marker in
  // its place.
  uint16_t Handle; // 0xFFFE: the handle just allocated (4 pages)
  uint16_t Logical;
  uint8_t Phys;
  uint8_t Status;
};

void PrintTo(const MapCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class EmsMapStatus : public ::testing::TestWithParam<MapCase> {};

TEST_P(EmsMapStatus, Answers) {
  const MapCase& C = GetParam();
  pc::MachineProfile P = testpc::TestProfile();
  P.Ems.Version = C.Version;
  testpc::ScopedPc Pc(P);
  uint16_t H;
  ASSERT_EQ(Allocate(4, H), pc::kEmsOk);
  EXPECT_EQ(Map(C.Handle == 0xFFFE ? H : C.Handle, C.Logical, C.Phys), C.Status);
}

// Under 4.0 the physical pages run from 0 to 27, so 28 is the first bad one; under 3.2 there are
// just the frame's four. Handle 0 is open but has no pages, so it fails on the logical page and
// not on the handle. Logical page 0xFFFF means unmap under 4.0 but is an ordinary page out of
// range under 3.2, and an unmap still has its physical page checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmsMapStatus,
    ::testing::Values(MapCase{"Frame40", 0x40, 0xFFFE, 3, 3, pc::kEmsOk},
                      MapCase{"Conventional40", 0x40, 0xFFFE, 0, 27, pc::kEmsOk},
                      MapCase{"Frame32", 0x32, 0xFFFE, 3, 3, pc::kEmsOk},
                      MapCase{"ClosedHandle", 0x40, 3, 0, 0, pc::kEmsBadHandle},
                      MapCase{"HandleBeyondTable", 0x40, 255, 0, 0, pc::kEmsBadHandle},
                      MapCase{"SystemHandleHasNoPages", 0x40, 0, 0, 0, pc::kEmsBadLogicalPage},
                      MapCase{"LogicalBeyondHandle", 0x40, 0xFFFE, 4, 0, pc::kEmsBadLogicalPage},
                      MapCase{"PhysBeyond40", 0x40, 0xFFFE, 0, 28, pc::kEmsBadPhysicalPage},
                      MapCase{"ConventionalUnder32", 0x32, 0xFFFE, 0, 4, pc::kEmsBadPhysicalPage},
                      MapCase{"UnmapUnder32", 0x32, 0xFFFE, 0xFFFF, 0, pc::kEmsBadLogicalPage},
                      MapCase{"UnmapBadPhys", 0x40, 0xFFFE, 0xFFFF, 28, pc::kEmsBadPhysicalPage}),
    [](const auto& I) { return std::string(I.param.Name); });

// --- What a map shows, in both mapping modes --------------------------------

class EmsMapping : public testpc::PcTest, public ::testing::WithParamInterface<bool> {
protected:
  void Adjust(pc::MachineProfile& P) override { P.Ems.Software = GetParam(); }
  // The base set-up must come first, as the allocation needs a running driver. A failed assertion
  // here keeps the test body from running, so the tests can rely on logical pages 0 to 7 of H.
  void SetUp() override {
    PcTest::SetUp();
    ASSERT_EQ(Allocate(8, H), pc::kEmsOk);
  }
  bool Software() const { return GetParam(); }
  uint16_t H = 0;
};

TEST_P(EmsMapping, TwoWindowsAliasOnlyUnderHardwareMapping) {
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 1), pc::kEmsOk);
  *At(WindowSeg(0)) = 0;
  *At(WindowSeg(1)) = 0;
  *At(WindowSeg(0)) = 1;
  // Hardware mapping puts the same host bytes behind both windows, so the 1 shows in window 1 as
  // well. Software mapping gives each window a copy of its own, and window 1 keeps its 0.
  EXPECT_EQ(*At(WindowSeg(1)), Software() ? 0 : 1);
}

TEST_P(EmsMapping, DataSurvivesARemapOutAndBackIn) {
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  Fill(WindowSeg(0), 11);
  ASSERT_EQ(Map(H, 1, 0), pc::kEmsOk);
  // Page 1 must show its own bytes here; otherwise the later check of pattern 11 could pass
  // without any page having been exchanged.
  EXPECT_FALSE(Holds(WindowSeg(0), 11));
  Fill(WindowSeg(0), 22);
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(0), 11));
  // The same page in another window, and the other page back where it was.
  ASSERT_EQ(Map(H, 0, 3), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(3), 11));
  ASSERT_EQ(Map(H, 1, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(0), 22));
}

TEST_P(EmsMapping, ARepeatedMapKeepsWhatWasWrittenThrough) {
  ASSERT_EQ(Map(H, 5, 2), pc::kEmsOk);
  Fill(WindowSeg(2), 33);
  // Under software mapping the window holds bytes that the page may not have yet. Loading the page
  // again would wipe them, so mapping the page already shown must leave the window's bytes alone.
  // The detour through page 6 then shows that they also reach the page.
  ASSERT_EQ(Map(H, 5, 2), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(2), 33));
  ASSERT_EQ(Map(H, 6, 2), pc::kEmsOk);
  ASSERT_EQ(Map(H, 5, 2), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(2), 33));
}

TEST_P(EmsMapping, APageShownInASecondWindowBringsItsLatestBytes) {
  ASSERT_EQ(Map(H, 2, 0), pc::kEmsOk);
  Fill(WindowSeg(0), 44);
  // Under software mapping the new bytes exist in window 0's copy, which has to be written back to
  // page 2 before window 1 is loaded from it.
  ASSERT_EQ(Map(H, 2, 1), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(1), 44));
}

TEST_P(EmsMapping, AStaleCopyInASecondWindowNeverOverwritesThePage) {
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 1), pc::kEmsOk);
  Fill(WindowSeg(0), 23);
  ASSERT_EQ(Map(H, 1, 0), pc::kEmsOk);
  // Window 1 still holds page 0 as it was before the fill under software mapping. Window 0 has
  // already stored pattern 23, so giving up window 1 must not write its older copy back.
  ASSERT_EQ(Map(H, 2, 1), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 2), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(2), 23));
}

// One page in two windows, each written through in turn: the later bytes win.
// A window copied out once keeps that copy as its clean one, so that giving
// up the window later copies nothing over what the other window wrote since.
TEST_P(EmsMapping, AWindowCopiedOutOnceNeverOverwritesLaterBytesOfItsPage) {
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 1), pc::kEmsOk);
  Fill(WindowSeg(1), 31);
  ASSERT_EQ(Map(H, 0, 2), pc::kEmsOk); // copies window 1 out
  EXPECT_TRUE(Holds(WindowSeg(2), 31));
  Fill(WindowSeg(2), 32);
  ASSERT_EQ(Map(H, 1, 2), pc::kEmsOk); // copies window 2 out
  ASSERT_EQ(Map(H, 2, 1), pc::kEmsOk); // gives window 1 up, unchanged since
  ASSERT_EQ(Map(H, 3, 0), pc::kEmsOk); // gives window 0 up, never written
  // Window 3 has not been used before, so what it shows comes from the page and not from bytes
  // left over in the window.
  ASSERT_EQ(Map(H, 0, 3), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(3), 32));
}

TEST_P(EmsMapping, UnmapShowsThePcsMemoryAgain) {
  const uint16_t Conv = 0x4000; // physical page 4
  // Four patterns keep the memories apart: 55 and 66 are the PC's own bytes under the two windows,
  // 77 and 88 go into the board's pages. Software mapping uses the same addresses for both, so it
  // must save the PC's bytes before a page covers them.
  Fill(Conv, 55);
  Fill(WindowSeg(1), 66);
  ASSERT_EQ(Map(H, 3, 4), pc::kEmsOk);
  ASSERT_EQ(Map(H, 4, 1), pc::kEmsOk);
  EXPECT_EQ(pc::EmsMappedPage(4), 3);
  EXPECT_EQ(pc::EmsMappedHandle(4), H);
  Fill(Conv, 77);
  Fill(WindowSeg(1), 88);

  ASSERT_EQ(Map(H, 0xFFFF, 4), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0xFFFF, 1), pc::kEmsOk);
  EXPECT_EQ(pc::EmsMappedPage(4), 0xFFFF);
  EXPECT_EQ(pc::EmsMappedHandle(1), 0xFFFF);
  EXPECT_TRUE(Holds(Conv, 55));
  EXPECT_TRUE(Holds(WindowSeg(1), 66));

  // The pages kept what was written through the windows.
  ASSERT_EQ(Map(H, 3, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(0), 77));
  ASSERT_EQ(Map(H, 4, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(0), 88));
}

TEST_P(EmsMapping, ReleaseShowsThePcsMemoryAgain) {
  Fill(WindowSeg(2), 99);
  ASSERT_EQ(Map(H, 7, 2), pc::kEmsOk);
  Fill(WindowSeg(2), 12);
  // No unmap comes first: the release itself has to bring back pattern 99 and drop the 12 written
  // to the page.
  ASSERT_EQ(Release(H), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(2), 99));
}

TEST_P(EmsMapping, HandlesHaveTheirOwnPages) {
  uint16_t Other;
  ASSERT_EQ(Allocate(1, Other), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  Fill(WindowSeg(0), 13);
  ASSERT_EQ(Map(Other, 0, 1), pc::kEmsOk);
  Fill(WindowSeg(1), 14);
  // Both handles use logical page 0, so a lookup by page number alone would confuse them. The
  // pages now change windows, which shows that the bytes follow the handle and not the window.
  ASSERT_EQ(Map(Other, 0, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(0), 14));
  ASSERT_EQ(Map(H, 0, 1), pc::kEmsOk);
  EXPECT_TRUE(Holds(WindowSeg(1), 13));
}

// Every bank of the address space, step by step through maps, a second map of
// one page, unmaps and a release: each bank shows the page that the test's own
// account puts there, or the PC's own memory as it was. Each board page and
// each bank of the PC's memory carries its own tag at both ends.
TEST_P(EmsMapping, EveryBankShowsWhatTheMapsPutThere) {
  constexpr uint32_t kBank = pc::kBankBytes;
  // Page tags start at 0x80 and bank numbers stay below that, so a tag tells at once whether a
  // bank shows a board page or the PC's memory.
  auto PcTag = [](uint32_t Bank) { return uint8_t(Bank); };
  auto PageTag = [](uint16_t Logical) { return uint8_t(0x80 + Logical); };
  // OwnHostAt reaches the PC's own memory whatever is mapped, so these tags are the reference for
  // banks without a page. Writing starts at 0x8000, which is bank 2, and the checking loop below
  // starts there too.
  for (uint32_t B = 0; B < pc::kBankCount; ++B)
    if (B * kBank >= 0x8000) // the vector table and the driver's header stay as they are
      *pc::OwnHostAt(B * kBank) = *pc::OwnHostAt(B * kBank + kBank - 1) = PcTag(B);
  for (uint16_t L = 0; L < 8; ++L) {
    ASSERT_EQ(Map(H, L, 0), pc::kEmsOk);
    *At(WindowSeg(0)) = *At(WindowSeg(0), uint16_t(kBank - 1)) = PageTag(L);
  }
  // Window 0 was used to tag the pages; the unmap brings back its PC tag, so the steps start with
  // no page shown.
  ASSERT_EQ(Map(H, 0xFFFF, 0), pc::kEmsOk);

  // Frame windows count from E0000h and conventional ones from 40000h. With 16 KiB banks, Phys 1
  // is bank 56 + 1 = 57 and Phys 27 is bank 16 + 27 - 4 = 39.
  auto BankOf = [](uint8_t Phys) {
    return Phys < 4 ? (0xE0000u >> pc::kBankShift) + Phys : (0x40000u >> pc::kBankShift) + Phys - 4;
  };
  struct Step {
    const char* Name;
    uint16_t Logical; // 0xFFFF: unmap; 0xFFFE: release the handle
    uint8_t Phys;
  };
  // The order matters: page 0 stands in windows 0 and 1 from the third step until "replaced" puts
  // page 3 into window 0, and window 4 is unmapped before it gets another page. Windows 0, 1, 4
  // and 27 are still mapped when the release has to clear them together.
  const Step Steps[] = {
      {"frame page", 0, 0},
      {"conventional page", 1, 4},
      {"one page twice", 0, 1},
      {"last conventional", 2, 27},
      {"conventional unmapped", 0xFFFF, 4},
      {"replaced", 3, 0},
      {"conventional again", 5, 4},
      {"released", 0xFFFE, 0},
  };
  std::vector<uint16_t> Account(28, 0xFFFF); // the logical page each window shows
  for (const Step& St : Steps) {
    if (St.Logical == 0xFFFE) {
      ASSERT_EQ(Release(H), pc::kEmsOk);
      Account.assign(28, 0xFFFF);
    } else {
      ASSERT_EQ(Map(H, St.Logical, St.Phys), pc::kEmsOk) << St.Name;
      Account[St.Phys] = St.Logical;
    }
    // Rebuilt from the account after each step, with -1 for a bank that should show the PC's
    // memory. Checking the whole table also catches a map that disturbs some other bank.
    std::vector<int> PageOfBank(pc::kBankCount, -1);
    for (uint8_t P = 0; P < 28; ++P)
      if (Account[P] != 0xFFFF) PageOfBank[BankOf(P)] = Account[P];
    for (uint32_t B = 2; B < pc::kBankCount; ++B) {
      const uint32_t L = B * kBank;
      const int Page = PageOfBank[B];
      const uint8_t Want = Page < 0 ? PcTag(B) : PageTag(uint16_t(Page));
      EXPECT_EQ(*pc::HostAt(L), Want) << St.Name << ", bank " << B;
      EXPECT_EQ(*pc::HostAt(L + kBank - 1), Want) << St.Name << ", bank " << B;
      // Hardware mapping changes the bank's entry; software mapping never does.
      EXPECT_EQ(pc::HostAt(L) == pc::OwnHostAt(L), Software() || Page < 0)
          << St.Name << ", bank " << B;
    }
    // Two windows with one page are one memory under hardware mapping alone.
    if (Account[0] == Account[1] && Account[0] != 0xFFFF) {
      EXPECT_EQ(At(WindowSeg(0)) == At(WindowSeg(1)), !Software()) << St.Name;
    }
  }
  // The last step was the release, so no bank is redirected any more and the limit must be back at
  // the full memory size, in both modes.
  EXPECT_EQ(pc::FlatLimit, pc::kMemorySize) << "every bank shows the PC's own memory again";
}

INSTANTIATE_TEST_SUITE_P(Modes, EmsMapping, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "Software" : "Hardware"; });

// --- The mappable physical address array -----------------------------------

struct PhysEntry {
  // The array is copied straight from the PC's memory, so the order and the 16-bit size of the two
  // fields must stay as they are: four bytes an entry, segment first.
  uint16_t Segment, PhysPage;
};

TEST(EmsPhysArray, ListsConventionalPagesThenTheFrameBySegment) {
  testpc::ScopedPc Pc;
  // There is room for 40 entries where 28 are expected; the 0xAB filling behind them, from byte 28
  // * 4 = 112 on, shows a write past the end.
  constexpr uint16_t kRoom = 40;
  pc::FarBytes Buf = pc::StaticAlloc(kRoom * 4);
  std::memset(Buf.Host(), 0xAB, size_t(kRoom) * 4);
  // The call needs ES:DI for the buffer, which CallEms does not take here, so the registers are
  // set by hand.
  RegisterSet R{};
  R.AX = 0x5800;
  R.ES = Buf.Seg;
  R.DI = Buf.Ofs;
  pc::Intr(kEms, R);
  ASSERT_EQ(R.AH(), pc::kEmsOk);
  ASSERT_EQ(R.CX, 28);
  std::vector<PhysEntry> Got(28);
  std::memcpy(Got.data(), Buf.Host(), size_t(28) * 4);
  // The 24 conventional pages come first because their segments are lower, although their numbers
  // start at 4. The last is entry 23: segment 0x4000 + 23 * 0x400 = 0x9C00, page 27.
  for (uint16_t I = 0; I < 24; ++I) {
    EXPECT_EQ(Got[I].Segment, 0x4000 + I * 0x400) << I;
    EXPECT_EQ(Got[I].PhysPage, 4 + I) << I;
  }
  for (uint16_t I = 0; I < 4; ++I) {
    EXPECT_EQ(Got[24 + I].Segment, kFrame + I * 0x400) << I;
    EXPECT_EQ(Got[24 + I].PhysPage, I) << I;
  }
  EXPECT_EQ(Buf.Host()[ptrdiff_t(28) * 4], 0xAB); // nothing past the array

  RegisterSet Count = testpc::CallEms(0x5801);
  EXPECT_EQ(Count.AH(), pc::kEmsOk);
  EXPECT_EQ(Count.CX, 28);
  EXPECT_EQ(testpc::CallEms(0x5802).AH(), pc::kEmsBadSubfunction);
  EXPECT_EQ(testpc::CallEms(0x58FF).AH(), pc::kEmsBadSubfunction);
}

TEST(EmsPhysArray, SortsAFrameBelowTheConventionalPagesFirst) {
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) {
    E.FrameSeg = 0x2000;
    E.ConvPageSeg = 0x3000;
    E.ConvPageCount = 2;
  }));
  pc::FarBytes Buf = pc::StaticAlloc(6 * 4);
  RegisterSet R{};
  R.AX = 0x5800;
  R.ES = Buf.Seg;
  R.DI = Buf.Ofs;
  pc::Intr(kEms, R);
  ASSERT_EQ(R.AH(), pc::kEmsOk);
  ASSERT_EQ(R.CX, 6);
  PhysEntry Got[6];
  std::memcpy(Got, Buf.Host(), sizeof Got);
  // The list is sorted by segment and not by kind: the frame at 0x2000 now precedes the
  // conventional pages at 0x3000. The numbering does not follow the position, as the frame keeps 0
  // to 3 and the conventional pages start at 4.
  const PhysEntry Want[6] = {{0x2000, 0}, {0x2400, 1}, {0x2800, 2},
                             {0x2C00, 3}, {0x3000, 4}, {0x3400, 5}};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(Got[I].Segment, Want[I].Segment) << I;
    EXPECT_EQ(Got[I].PhysPage, Want[I].PhysPage) << I;
  }
}

// Under 3.2 the whole function is unknown, so even subfunction 02h gives the status for a bad
// function and not the one for a bad subfunction.
TEST(EmsPhysArray, IsUndefinedUnderVersion32) {
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) { E.Version = 0x32; }));
  for (uint16_t AX : {0x5800, 0x5801, 0x5802})
    EXPECT_EQ(testpc::CallEms(AX).AH(), pc::kEmsBadFunction) << std::hex << AX;
}

// --- Faults that tests ask for ---------------------------------------------

TEST(EmsFault, FromTheProfileAfterFailAfterCalls) {
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) {
    E.FailFunction = 0x44;
    E.FailStatus = pc::kEmsHardwareFault;
    // Two map calls succeed before the fault begins, and it then stays on for the later ones. The
    // allocation does not use up this number, because the fault counts calls of function 44h.
    E.FailAfter = 2;
  }));
  uint16_t H;
  ASSERT_EQ(Allocate(4, H), pc::kEmsOk);
  EXPECT_EQ(Map(H, 0, 0), pc::kEmsOk);
  EXPECT_EQ(Map(H, 1, 1), pc::kEmsOk);
  EXPECT_EQ(Map(H, 2, 2), pc::kEmsHardwareFault);
  EXPECT_EQ(Map(H, 3, 3), pc::kEmsHardwareFault);
  EXPECT_EQ(pc::EmsMappedPage(2), 0xFFFF); // a failed call did nothing
  // Calls that failed are counted as well: two good and two refused.
  EXPECT_EQ(pc::EmsCallCount(0x44), 4u);
  EXPECT_EQ(testpc::CallEms(0x4100).AH(), pc::kEmsOk); // other functions still work
}

TEST(EmsFault, SetAtRunTimeForA58Subfunction) {
  testpc::ScopedPc Pc;
  // Function 58h is named with its subfunction, as the full AX value, while others are named by
  // the AH value alone. The 5801h call below neither fails nor uses up the one good call granted
  // to 5800h.
  pc::EmsSetFault(0x5800, pc::kEmsSoftwareFault, 1);
  EXPECT_EQ(testpc::CallEms(0x5801).AH(), pc::kEmsOk);
  pc::FarBytes Buf = pc::StaticAlloc(28 * 4);
  RegisterSet R{};
  R.AX = 0x5800;
  R.ES = Buf.Seg;
  R.DI = Buf.Ofs;
  pc::Intr(kEms, R);
  EXPECT_EQ(R.AH(), pc::kEmsOk);
  // The first call left its status in AH, so AX must be loaded again; ES and DI still point at the
  // buffer.
  R.AX = 0x5800;
  pc::Intr(kEms, R);
  EXPECT_EQ(R.AH(), pc::kEmsSoftwareFault);
  EXPECT_EQ(pc::EmsCallCount(0x5800), 2u);
  EXPECT_EQ(pc::EmsCallCount(0x5801), 1u);

  // A fault of all zeros clears the one that was set, and the same call works again.
  pc::EmsSetFault(0, 0, 0);
  R.AX = 0x5800;
  pc::Intr(kEms, R);
  EXPECT_EQ(R.AH(), pc::kEmsOk);
}

TEST(EmsFault, ZeroAfterFailsTheFirstCall) {
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) {
    E.FailFunction = 0x46;
    E.FailStatus = pc::kEmsBadFunction;
  }));
  EXPECT_EQ(testpc::CallEms(0x4600).AH(), pc::kEmsBadFunction);
  EXPECT_EQ(testpc::CallEms(0x4600).AH(), pc::kEmsBadFunction);
}

// --- The board's set-up ----------------------------------------------------

TEST(EmsSetUp, WindowsOffBankBoundariesAreMappedBySoftware) {
  // Segment 0xE010 starts 0x100 bytes past a bank boundary, so the window spans parts of two banks
  // and cannot be shown by exchanging whole banks.
  testpc::ScopedPc Pc(WithEms([](pc::EmsProfile& E) { E.FrameSeg = 0xE010; }));
  uint16_t H;
  ASSERT_EQ(Allocate(2, H), pc::kEmsOk);
  const uint16_t Seg0 = 0xE010, Seg1 = 0xE410;
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 1), pc::kEmsOk);
  *At(Seg0) = 1;
  // Both windows have page 0, so a 1 here would mean shared memory; the 0 shows that each window
  // has its own copy.
  EXPECT_EQ(*At(Seg1), 0);
  Fill(Seg0, 21);
  ASSERT_EQ(Map(H, 1, 0), pc::kEmsOk);
  ASSERT_EQ(Map(H, 0, 0), pc::kEmsOk);
  EXPECT_TRUE(Holds(Seg0, 21));
}

struct BadProfileCase {
  const char* Name;
  void (*Adjust)(pc::EmsProfile&);
  // EXPECT_DEATH takes this as a regular expression to find in the error output, so a part of the
  // message is enough.
  const char* Report;
};

void PrintTo(const BadProfileCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class EmsSetUpDeathTest : public ::testing::TestWithParam<BadProfileCase> {};

TEST_P(EmsSetUpDeathTest, RefusesABoardThatCannotBe) {
  // The statement runs in a child process, so the refusal ends that process and the test program
  // goes on.
  EXPECT_DEATH({ testpc::ScopedPc Pc(WithEms(GetParam().Adjust)); }, GetParam().Report);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EmsSetUpDeathTest,
    ::testing::Values(
        BadProfileCase{"TooManyPages", [](pc::EmsProfile& E) { E.TotalPages = E.FreePages = 2049; },
                       "more than 2048"},
        BadProfileCase{"FreeAboveTotal", [](pc::EmsProfile& E) { E.FreePages = 129; }, "more free"},
        BadProfileCase{"FrameOverTheVectors", [](pc::EmsProfile& E) { E.FrameSeg = 0; },
                       "page frame inside low memory"},
        BadProfileCase{"ConvOverTheFrame",
                       [](pc::EmsProfile& E) {
                         // Eight windows from 0xD000 reach up to 0xF000; the fifth starts at
                         // 0xD000 + 4 * 0x400 = 0xE000, right on the page frame.
                         E.ConvPageSeg = 0xD000;
                         E.ConvPageCount = 8;
                       },
                       "overlap the page frame"},
        BadProfileCase{"ConvBeyondMemory",
                       [](pc::EmsProfile& E) {
                         E.FrameSeg = 0x2000;
                         // Eight windows from 0xF400 would end at segment 0x11400, which is linear
                         // address 0x114000; the fourth already starts at 1 MiB.
                         E.ConvPageSeg = 0xF400;
                         E.ConvPageCount = 8;
                       },
                       "beyond memory"}),
    [](const auto& I) { return std::string(I.param.Name); });

} // namespace
