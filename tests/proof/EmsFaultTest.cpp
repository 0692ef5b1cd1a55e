// The EMS driver failing each function the system calls. At start-up the
// manager must fall back to conventional frames and give back what it took;
// a failed map while running must end the program with its report; a failed
// release at shut-down is reported and nothing else happens.
#include "ems/EmsLim.h"
#include "pc/EmsBoard.h"
#include "tests/support/ProofModel.h"
#include "tests/support/TestPc.h"
#include "vmem/TestSeam.h"

#include <cstdio>

#include <unistd.h>

namespace {

using namespace VirtMem;
using proof::Choices;
using proof::Model;
using proof::PoolConfig;

constexpr uint16_t kEmsPages = 6;

struct StartFault {
  const char* Name;
  uint16_t Function;
  bool EmsStays; // the pool still gets its EMS frames
};

class EmsFailsAtStartUp : public testing::TestWithParam<StartFault> {};

// The model runs on whatever pool start-up made, and after shut-down every
// page the manager took is free again.
TEST_P(EmsFailsAtStartUp, FallsBackAndKeepsEveryByte) {
  const StartFault& F = GetParam();
  PoolConfig Pool{F.Name, 3, kEmsPages};
  Pool.ExpectPool = F.EmsStays;
  pc::MachineProfile P = proof::ProfileFor(Pool);
  P.Ems.FailFunction = F.Function;
  P.Ems.FailStatus = pc::kEmsHardwareFault;
  testpc::ScopedPc Pc(P);
  Model M;
  ASSERT_TRUE(M.Start(Pool));
  EXPECT_EQ(M.Census().Conventional, 3);
  EXPECT_EQ(M.Census().EmsFrames, F.EmsStays ? 2 * kEmsPages : 0);
  EXPECT_EQ(EmsLim::EmsActive, F.EmsStays);
  Choices C(F.Function);
  for (int I = 0; I < 800; ++I)
    ASSERT_TRUE(M.Step(C));
  ASSERT_TRUE(M.Finish());
  // Every page the manager took is free again.
  pc::EmsSetFault(0, 0, 0);
  uint16_t Total = 0, Free = 0;
  ASSERT_EQ(EmsLim::EmsGetPageCounts(Total, Free), 0);
  EXPECT_EQ(Free, kEmsPages);
}

const StartFault kStartFaults[] = {
    {"Version", 0x46, false},   {"PageCounts", 0x42, false},     {"Allocate", 0x43, false},
    {"PageFrame", 0x41, false}, {"PhysicalPages", 0x5800, true}, // the four frame pages stand in
};

INSTANTIATE_TEST_SUITE_P(Functions, EmsFailsAtStartUp, testing::ValuesIn(kStartFaults),
                         [](const testing::TestParamInfo<StartFault>& I) { return I.param.Name; });

TEST(EmsFailsAtShutDown, TheReleaseIsReported) {
  PoolConfig Pool{"Conv3Ems", 3, kEmsPages};
  testpc::ScopedPc Pc(proof::ProfileFor(Pool));
  Model M;
  ASSERT_TRUE(M.Start(Pool));
  Choices C(3);
  for (int I = 0; I < 300; ++I)
    ASSERT_TRUE(M.Step(C));
  pc::EmsSetFault(0x45, pc::kEmsBadHandle, 0);
  ASSERT_FALSE(M.Finish()); // the line below is the one extra output
  const std::vector<std::string> L = testpc::ConsoleLines();
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L.back(), Diag::CannotFreeEms.Text);
}

// Console text to standard error, where the death test sees it; then a run
// whose map fails once After maps have succeeded. The caller's ScopedPc
// gives the folder for the work files.
void RunUntilAMapFails(uint32_t After, bool Software) {
  PoolConfig Pool{"Conv3Ems", 3, kEmsPages, Software};
  pc::MachineProfile P = proof::ProfileFor(Pool);
  P.CaptureConsole = false;
  P.Ems.FailFunction = 0x44;
  P.Ems.FailStatus = pc::kEmsBadLogicalPage;
  P.Ems.FailAfter = After;
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  pc::PowerOn(P);
  Model M;
  M.ContentEvery = 1u << 30; // the checks map pages of their own
  M.Start(Pool);
  Choices C(11);
  for (int I = 0; I < 5000; ++I)
    M.Step(C);
}

TEST(EmsMapFailsDeathTest, AtStartUpEndsWith204) {
  testpc::ScopedPc Pc;
  // The hardware test's two maps are not checked; the frames' first map is.
  EXPECT_EXIT(RunUntilAMapFails(2, false), testing::ExitedWithCode(204),
              "Failed mapping\\.\nRuntime error 204 at MapEmsFrame\\.\n$");
}

TEST(EmsMapFailsDeathTest, WhileRunningEndsWith204) {
  testpc::ScopedPc Pc;
  for (bool Software : {false, true})
    EXPECT_EXIT(RunUntilAMapFails(400, Software), testing::ExitedWithCode(204),
                "Failed mapping\\.\nRuntime error 204 at MapEmsFrame\\.\n$");
}

} // namespace
