// Misuse through the interface: every diagnostic the manager gives for a
// caller's mistake, each after a random run has filled the pool, with its
// lines, tones and pause, and the run going on afterwards with every byte and
// every invariant intact.
#include "pc/Clock.h"
#include "pc/Console.h"
#include "pc/Speaker.h"
#include "tests/support/ProofModel.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

using namespace VirtMem;
using proof::Choices;
using proof::Model;
using proof::PoolConfig;

// Few frames for many pages: some pages are swapped out, some live in EMS.
const PoolConfig kPool{"Conv3Ems2", 3, 2};

// A page of 1..HighPage that is resident in a frame of the wanted kind and
// not stayed; 0 when there is none.
uint16_t FindPage(bool Resident, bool Ems) {
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P) {
    const pc::FarPtr<PageFrame> F = Slots[P].Frame;
    if (F.IsNil() != !Resident) continue;
    if (!Resident) return P;
    if (!IsStayed(*F) && (!IsConventional(*F)) == Ems) return P;
  }
  return 0;
}

struct MisuseCase {
  const char* Name;
  // Commits the misuse; returns the lines it must print.
  std::function<std::vector<std::string>()> Misuse;
  size_t Alarms;    // alarms it sounds
  uint64_t PauseMs; // the pauses it makes, in all
};

std::vector<std::string> LinesSince(size_t Before) {
  std::vector<std::string> All = testpc::ConsoleLines();
  return std::vector<std::string>(All.begin() + ptrdiff_t(std::min(Before, All.size())), All.end());
}

size_t Alarms() {
  size_t N = 0;
  for (const pc::SpeakerEvent& E : pc::SpeakerLog())
    N += E.Hz == 220 ? 1 : 0;
  return N;
}

class Misuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, IsReportedAndHarmsNothing) {
  const MisuseCase& Case = GetParam();
  testpc::ScopedPc Pc(proof::ProfileFor(kPool));
  Model M;
  ASSERT_TRUE(M.Start(kPool));
  Choices C(99);
  for (int I = 0; I < 600; ++I)
    ASSERT_TRUE(M.Step(C));

  const size_t LinesBefore = testpc::ConsoleLines().size();
  const size_t AlarmsBefore = Alarms();
  const uint64_t ClockBefore = pc::NowMs();
  const std::vector<std::string> Want = Case.Misuse();
  EXPECT_EQ(LinesSince(LinesBefore), Want);
  EXPECT_EQ(Alarms() - AlarmsBefore, Case.Alarms);
  // Each alarm lasts 50 ms; the rest is the pause.
  EXPECT_EQ(pc::NowMs() - ClockBefore, 50 * Case.Alarms + Case.PauseMs);

  M.AcceptOutput();
  ASSERT_TRUE(M.CheckAll());
  for (int I = 0; I < 600; ++I)
    ASSERT_TRUE(M.Step(C));
  ASSERT_TRUE(M.Finish());
}

std::string PgLine(uint16_t P) {
  return std::string(Diag::NotStayed.Text) + std::to_string(P);
}

const MisuseCase kCases[] = {
    {"UnStayOfNil",
     [] {
       UnStay(Nil);
       return std::vector<std::string>{Diag::UnStayingNull.Text};
     },
     1, 3000},
    {"UnStayOfAPageNotStayed",
     [] {
       const uint16_t P = FindPage(true, false);
       EXPECT_NE(P, 0);
       UnStay(MakeVirtualPtr(P, 17));
       EXPECT_EQ(int(Slots[P].Frame->StayCount), -1);
       EXPECT_TRUE(proof::CheckInvariants(proof::TakeCensus(), {}, {true, false}));
       // A stay after the excess UnStay counts from 0 again.
       Deref(P, 0, amStay);
       EXPECT_EQ(int(Slots[P].Frame->StayCount), 1);
       UnStay(MakeVirtualPtr(P, 0));
       return std::vector<std::string>{PgLine(P)};
     },
     1, 3000},
    {"UnStayOfAPageSwappedOut",
     [] {
       const uint16_t P = FindPage(false, false);
       EXPECT_NE(P, 0);
       UnStay(MakeVirtualPtr(P, 0));
       EXPECT_TRUE(Slots[P].Frame.IsNil());
       return std::vector<std::string>{Diag::StayedPageNil.Text, std::to_string(P)};
     },
     1, 3000},
    {"UnStayOfAnEmsPage",
     [] {
       const uint16_t P = FindPage(true, true);
       EXPECT_NE(P, 0);
       UnStay(MakeVirtualPtr(P, 8191));
       EXPECT_EQ(int(Slots[P].Frame->StayCount), -1);
       EXPECT_TRUE(proof::CheckInvariants(proof::TakeCensus(), {}, {true, false}));
       // The stay that follows counts from 0 and brings the page out of EMS.
       Deref(P, 0, amStay);
       EXPECT_EQ(int(Slots[P].Frame->StayCount), 1);
       EXPECT_EQ(int(Slots[P].Frame->EmsPage), -1);
       UnStay(MakeVirtualPtr(P, 0));
       return std::vector<std::string>{Diag::UnStayingEms.Text, PgLine(P)};
     },
     2, 6000},
    {"PossessOfMoreThanAPage",
     [] {
       const int16_t Before = HighPage;
       EXPECT_EQ(Possess(8193), Nil);
       EXPECT_EQ(HighPage, Before + 1);
       return std::vector<std::string>{Diag::TooBig.Text, Diag::CannotHelp.Text};
     },
     2, 0},
    {"DepossessOfMoreThanAPage",
     [] {
       // A real block's address: the release must record nothing for it.
       const uint32_t FreeBefore = proof::FreeBytes();
       const uint16_t NodesBefore = proof::NodesInUse();
       VirtualPtr P = MakeVirtualPtr(uint16_t(HighPage), 0);
       Depossess(P, 8193);
       EXPECT_EQ(P, Nil);
       EXPECT_EQ(proof::FreeBytes(), FreeBefore);
       EXPECT_EQ(proof::NodesInUse(), NodesBefore);
       return std::vector<std::string>{Diag::TooLargeBlock.Text};
     },
     1, 3000},
};

INSTANTIATE_TEST_SUITE_P(Cases, Misuse, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MisuseCase>& I) { return I.param.Name; });

// Stays left behind are counted at shut-down, and the work files stay on disk.
TEST(MisuseAtShutDown, LeftoverStaysAreReported) {
  testpc::ScopedPc Pc(proof::ProfileFor(kPool));
  Model M;
  ASSERT_TRUE(M.Start(kPool));
  Choices C(5);
  for (int I = 0; I < 300; ++I)
    ASSERT_TRUE(M.Step(C));
  ASSERT_FALSE(M.LiveBlocks().empty());
  const VirtualPtr P = M.LiveBlocks().front().P;
  Deref(PageOf(P), OffsetOf(P), amStay);
  Deref(PageOf(P), OffsetOf(P), amStay);
  const size_t LinesBefore = testpc::ConsoleLines().size();
  const size_t AlarmsBefore = Alarms();
  DoneVirtual();
  EXPECT_EQ(LinesSince(LinesBefore),
            std::vector<std::string>{"2" + std::string(Diag::SheetsRemain.Text)});
  EXPECT_EQ(Alarms() - AlarmsBefore, 1u);
  EXPECT_EQ(testfiles::ReadBytes("PAGETAB.MEM").size(), size_t(SlotCount) * sizeof(PageSlot));
}

// Powers on a PC whose console goes to standard error, where a death test
// sees it, and starts the manager on Pool. The caller's ScopedPc gives the
// folder for the work files.
void StartOnStderr(const PoolConfig& Pool) {
  pc::MachineProfile P = proof::ProfileFor(Pool);
  P.CaptureConsole = false;
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  pc::PowerOn(P);
  InitVirtual(false);
}

bool IsResident(uint16_t P) {
  return !Slots[P].Frame.IsNil();
}

// Every frame stayed, then a page that is not resident: the reports, then 203
// in place of handing a pinned frame to another page.
void PinEveryFrameThenSwap() {
  StartOnStderr({"Conv3", 3, 0});
  for (int I = 0; I < 3; ++I)
    Possess(8192); // one page more than frames
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P)
    if (IsResident(P)) Deref(P, 0, amStay);
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P)
    if (!IsResident(P)) Deref(P, 0, amRead);
}

// Every conventional frame stayed, then a stay of a page in EMS: the reports,
// then 203 in place of a pointer that would not stay valid.
void PinEveryConventionalThenStayEms() {
  StartOnStderr({"Conv2Ems", 2, 6});
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P)
    if (IsConventional(*Slots[P].Frame)) Deref(P, 0, amStay);
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P)
    if (!IsConventional(*Slots[P].Frame)) Deref(P, 0, amStay);
}

TEST(MisuseDeathTest, EveryFrameStayedEndsWith203) {
  testpc::ScopedPc Pc;
  EXPECT_EXIT(PinEveryFrameThenSwap(), testing::ExitedWithCode(203),
              "Static memory overflow\\.  Data will be contorted\\.\nStay Count is 1\\.\n"
              "Runtime error 203 at SwapIn\\.\n$");
}

TEST(MisuseDeathTest, EveryConventionalFrameStayedEndsWith203) {
  testpc::ScopedPc Pc;
  EXPECT_EXIT(PinEveryConventionalThenStayEms(), testing::ExitedWithCode(203),
              "Conventional static memory overflow\\.  Data will be contorted\\.\n"
              "Conventional Stay Count is 1\\.\nRuntime error 203 at MakeConventional\\.\n$");
}

} // namespace
