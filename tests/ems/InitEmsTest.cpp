// The start-up probe's console report, line by line, and the state it leaves.
#include "ems/InitEms.h"
#include "ems/EmsLim.h"
#include "pc/Clock.h"
#include "pc/Console.h"
#include "pc/EmsBoard.h"
#include "pc/FarPtr.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using testpc::ConsoleLines;
using testpc::ScopedPc;
using testpc::TestProfile;

const Lines kVersion40 = {"LIM Expanded Memory Manager, version 4.0 is ready for use.", ""};
// Every empty string in these lists is a blank line on the console. The counts are those of the
// test profile.
const Lines kCounts = {"There are a total of 128 expanded memory pages present in this system.",
                       "  96 of those pages are available for your usage.", ""};
// The probe takes all the free pages, so this number equals the one available above.
const Lines kAllocated = {"96 EMS page(s) allocated.", ""};
const Lines kFrame = {"The base address of the EMS page frame is - E000h", ""};
// Each row holds the position in the list, the segment and the driver's physical page number. The
// first and last agree here only because the list is the bare frame, in order.
const Lines kPhysPages = {"4 physical pages.", "0 E000h 0000h", "1 E400h 0001h", "2 E800h 0002h",
                          "3 EC00h 0003h"};
// Carries no blank line of its own: some failures print one after it and others do not, so the
// cases add it where it belongs.
const Lines kAborted = {"Attempt to use EMS aborted."};

// Strings the parts together in the order given. Named blocks and lists written in place can be
// mixed in one call.
Lines Join(std::initializer_list<Lines> Parts) {
  Lines All;
  for (const Lines& P : Parts)
    All.insert(All.end(), P.begin(), P.end());
  return All;
}

struct ProbeCase {
  const char* Name;
  void (*Adjust)(pc::EmsProfile&);
  // The argument for InitEms: true keeps the probe away from a driver that is there.
  bool NoEms;
  Lines Expected;
  bool Active;
  // The expected EmsPages, which is 0 in every case that ends inactive, even if pages had been
  // allocated on the way.
  uint16_t Pages;
  bool PagesHeld; // the program's handle still holds pages afterwards
};

class InitEmsTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(InitEmsTest, ReportsEveryStepAndPausesThreeSeconds) {
  const ProbeCase& C = GetParam();
  pc::MachineProfile P = TestProfile();
  C.Adjust(P.Ems);
  ScopedPc Pc(P);
  // Leftovers of an earlier start must not shine through.
  EmsLim::EmsActive = !C.Active;
  EmsLim::EmsPages = 1234;
  // Stands for no handle. If it is still there after the probe, there is nothing to ask the board
  // about.
  EmsLim::EmsHandle = 0xFFFF;
  // Taken after the machine is set up, so that the difference covers InitEms alone.
  const uint64_t Before = pc::NowMs();
  EmsLim::InitEms(C.NoEms);
  EXPECT_EQ(ConsoleLines(), C.Expected);
  // The pause is measured on the machine's clock and is the same for every outcome, including the
  // early exits.
  EXPECT_EQ(pc::NowMs() - Before, 3000u);
  EXPECT_EQ(EmsLim::EmsActive, C.Active);
  EXPECT_EQ(EmsLim::EmsPages, C.Pages);
  if (EmsLim::EmsHandle != 0xFFFF) {
    // A handle that was released reports 0 pages, so this tells a kept allocation from one given
    // back.
    EXPECT_EQ(pc::EmsHandlePages(EmsLim::EmsHandle) != 0, C.PagesHeld);
  } else {
    EXPECT_FALSE(C.PagesHeld);
  }
  // With EMS declined the driver must not be called for any step of the probe, not even for its
  // version.
  if (C.NoEms) {
    for (uint16_t Fn : {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x58})
      EXPECT_EQ(pc::EmsCallCount(Fn), 0u) << Fn;
  }
}

// For the cases that run on the test profile as it is.
void Nothing(pc::EmsProfile&) {}

INSTANTIATE_TEST_SUITE_P(
    Machines, InitEmsTest,
    ::testing::Values(
        ProbeCase{"NoEms", Nothing, true, {"Expanded memory will not be used."}, false, 0, false},
        ProbeCase{"NoDriver",
                  [](pc::EmsProfile& E) { E.Installed = false; },
                  false,
                  {"The LIM Expanded Memory Manager is not installed."},
                  false,
                  0,
                  false},
        ProbeCase{"WrongName",
                  [](pc::EmsProfile& E) { E.DeviceName[7] = '1'; },
                  false,
                  {"The LIM Expanded Memory Manager is not installed."},
                  false,
                  0,
                  false},
        ProbeCase{"Version40", Nothing, false,
                  Join({kVersion40,
                        kCounts,
                        kAllocated,
                        kFrame,
                        kPhysPages,
                        {"EMS implementation is likely in HARDWARE."}}),
                  true, 96, true},
        ProbeCase{"Version32", [](pc::EmsProfile& E) { E.Version = 0x32; }, false,
                  Join({{"LIM Expanded Memory Manager, version 3.2 is ready for use.", ""},
                        kCounts,
                        kAllocated,
                        kFrame,
                        kPhysPages,
                        {"EMS implementation is likely in HARDWARE."}}),
                  true, 96, true},
        ProbeCase{"Software", [](pc::EmsProfile& E) { E.Software = true; }, false,
                  Join({kVersion40,
                        kCounts,
                        kAllocated,
                        kFrame,
                        kPhysPages,
                        {"EMS implementation is likely in SOFTWARE."}}),
                  true, 96, true},
        ProbeCase{"Version32Software",
                  [](pc::EmsProfile& E) {
                    E.Version = 0x32;
                    E.Software = true;
                  },
                  false,
                  Join({{"LIM Expanded Memory Manager, version 3.2 is ready for use.", ""},
                        kCounts,
                        kAllocated,
                        kFrame,
                        kPhysPages,
                        {"EMS implementation is likely in SOFTWARE."}}),
                  true, 96, true},
        ProbeCase{"NoFreePage", [](pc::EmsProfile& E) { E.FreePages = 0; }, false,
                  Join({kVersion40,
                        {"There are a total of 128 expanded memory pages present in this system.",
                         "  0 of those pages are available for your usage.", ""}}),
                  false, 0, false},
        ProbeCase{"VersionFails",
                  [](pc::EmsProfile& E) {
                    // A failed version call does not end the report at once: the page counts are
                    // still printed after the abort message. Nothing is allocated after them,
                    // though, and EMS ends inactive.
                    E.FailFunction = 0x46;
                    E.FailStatus = pc::kEmsSoftwareFault;
                  },
                  false,
                  Join({{"Error trying to get the EMS version number ", "  Error_Number = 0080h"},
                        kAborted,
                        {""},
                        kCounts}),
                  false, 0, false},
        ProbeCase{"PageCountsFail",
                  [](pc::EmsProfile& E) {
                    // Without page counts there is no number to allocate, so the report ends with
                    // the abort line. The status appears as a full word: 81h becomes 0081h.
                    E.FailFunction = 0x42;
                    E.FailStatus = pc::kEmsHardwareFault;
                  },
                  false,
                  Join({kVersion40,
                        {"Error trying to determine the number of EMS pages available.",
                         "  Error_Number = 0081h"},
                        kAborted}),
                  false, 0, false},
        ProbeCase{"AllocationFails",
                  [](pc::EmsProfile& E) {
                    // The message names the 96 pages asked for, which are all the free ones.
                    // Unlike a failed page count, this abort is followed by a blank line.
                    E.FailFunction = 0x43;
                    E.FailStatus = pc::kEmsNoHandles;
                  },
                  false,
                  Join({kVersion40,
                        kCounts,
                        {"EMS test program failed trying to allocate 96 pages for usage.",
                         "  Error_Number = 0085h"},
                        kAborted,
                        {""}}),
                  false, 0, false},
        // The pages were allocated: they go back to the driver.
        ProbeCase{"PageFrameFails",
                  [](pc::EmsProfile& E) {
                    // The only failing call here that comes after a successful allocation, so
                    // PagesHeld checks the release: the report says 96 pages were allocated, yet
                    // none are held at the end.
                    E.FailFunction = 0x41;
                    E.FailStatus = pc::kEmsBadFunction;
                  },
                  false,
                  Join({kVersion40,
                        kCounts,
                        kAllocated,
                        {"EMS test program unable to get the base Page Frame Address.",
                         "  Error_Number = 0084h"},
                        kAborted}),
                  false, 0, false},
        // Every window lies at or below A000h: nothing to serve a frame.
        ProbeCase{"NoMappablePage",
                  [](pc::EmsProfile& E) {
                    // The frame's windows are 9000h, 9400h, 9800h and 9C00h, and with no
                    // conventional pages there are no others. The list comes out empty, which ends
                    // the probe without an error message but with EMS inactive.
                    E.FrameSeg = 0x9000;
                    E.ConvPageCount = 0;
                  },
                  false,
                  Join({kVersion40,
                        kCounts,
                        kAllocated,
                        {"The base address of the EMS page frame is - 9000h", ""},
                        {"0 physical pages."}}),
                  false, 0, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InitEms, NoMappablePageRunsNoHardwareTest) {
  pc::MachineProfile P = TestProfile();
  P.Ems.FrameSeg = 0x9000;
  P.Ems.ConvPageCount = 0;
  ScopedPc Pc(P);
  EmsLim::InitEms(false);
  // 44h maps a page and 45h releases a handle: no window was touched, and the pages went back
  // exactly once.
  EXPECT_EQ(pc::EmsCallCount(0x44), 0u);
  EXPECT_EQ(pc::EmsCallCount(0x45), 1u);
  EXPECT_EQ(EmsLim::PhysCount, 0);
}

TEST(InitEms, LeavesLogicalPageZeroInTheFirstTwoWindowsWithByteOne) {
  // Each pass builds a fresh machine, so the second cannot pass on what the first left in the
  // windows.
  for (bool Software : {false, true}) {
    pc::MachineProfile P = TestProfile();
    P.Ems.Software = Software;
    ScopedPc Pc(P);
    EmsLim::InitEms(false);
    EXPECT_EQ(pc::EmsMappedPage(0), 0) << Software;
    EXPECT_EQ(pc::EmsMappedPage(1), 0) << Software;
    EXPECT_EQ(pc::EmsMappedHandle(0), EmsLim::EmsHandle) << Software;
    // The first byte of window 0, which is the first byte of logical page 0 while that page is
    // mapped there.
    EXPECT_EQ(*pc::FarBytes::Make(0xE000, 0), 1) << Software;
    EXPECT_EQ(EmsLim::FrameSeg, 0xE000);
    EXPECT_EQ(EmsLim::PhysCount, 4);
  }
}

TEST(InitEms, ListsTheMappablePagesOfTheDriver) {
  pc::MachineProfile P = TestProfile();
  // Gives windows at 9C00h, A000h and A400h, of which only A400h lies above the limit. With the
  // frame's four that makes the 5 pages reported.
  P.Ems.ConvPageSeg = 0x9C00;
  P.Ems.ConvPageCount = 3;
  P.Ems.FrameSeg = 0xD000;
  ScopedPc Pc(P);
  EmsLim::InitEms(false);
  const Lines All = ConsoleLines();
  // Skips the two version lines, the three count lines and the two allocation lines, 7 in all. A
  // change to the length of those blocks must be followed here.
  const Lines Tail(All.begin() + 7, All.end());
  // The first column counts the rows and the last is the driver's number, so they differ here: row
  // 0 is page 6, and the frame's page 0 is in row 1.
  EXPECT_EQ(Tail,
            (Lines{"The base address of the EMS page frame is - D000h", "", "5 physical pages.",
                   "0 A400h 0006h", "1 D000h 0000h", "2 D400h 0001h", "3 D800h 0002h",
                   "4 DC00h 0003h", "EMS implementation is likely in HARDWARE."}));
}

TEST(EmsError, CutsTheMessageToEightyCharacters) {
  ScopedPc Pc;
  // Set beforehand so that the check at the end shows EmsError clearing it.
  EmsLim::EmsActive = true;
  const std::string Long(100, 'x');
  // 100 characters go in and 80 come out. Only the message is cut; the status line and the abort
  // line follow in full.
  EmsLim::EmsError(Long, 0x8F);
  EXPECT_EQ(ConsoleLines(), (Lines{std::string(80, 'x'), "  Error_Number = 008Fh", kAborted[0]}));
  EXPECT_FALSE(EmsLim::EmsActive);
}

TEST(EmsError, KeepsAMessageOfEightyCharacters) {
  ScopedPc Pc;
  // Exactly the limit, so a cut that begins one character too early would show. The status 0 is
  // printed like any other.
  const std::string Exact(80, 'y');
  EmsLim::EmsError(Exact, 0);
  EXPECT_EQ(ConsoleLines(), (Lines{Exact, "  Error_Number = 0000h", kAborted[0]}));
}

} // namespace
