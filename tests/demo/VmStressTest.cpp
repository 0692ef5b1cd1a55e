// vmstress as a user runs it: a run that pages verifies every record and says
// so, a list too long for the virtual space is refused with the bound, and bad
// options are refused before anything runs.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testrun::ProgramRun;
using testrun::RunMerged;

bool HasLine(const std::vector<std::string>& Out, const std::string& Part) {
  return std::any_of(Out.begin(), Out.end(),
                     [&](const std::string& L) { return L.find(Part) != std::string::npos; });
}

struct StressCase {
  const char* Name;
  const char* Args;
  int ExitCode;
  const char* Line; // a line of the output that must be there
};

class VmStressRun : public testing::TestWithParam<StressCase> {};

TEST_P(VmStressRun, EndsAsItShould) {
  const StressCase& C = GetParam();
  const ProgramRun R = RunMerged(VMSTRESS_PATH, C.Args);
  EXPECT_EQ(R.ExitCode, C.ExitCode) << testing::PrintToString(R.Lines);
  EXPECT_TRUE(HasLine(R.Lines, C.Line)) << testing::PrintToString(R.Lines);
  if (C.ExitCode == 2) {
    ASSERT_EQ(R.Lines.size(), 1u) << "one line, and nothing run";
  }
  if (C.ExitCode == 0) {
    EXPECT_FALSE(HasLine(R.Lines, "failed verification"));
    EXPECT_TRUE(HasLine(R.Lines, "on host memory: "));
    EXPECT_FALSE(HasLine(R.Lines, "page faults: 0,")) << "the list must not fit in the frames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VmStressRun,
    testing::Values(
        StressCase{"PagesAndVerifies", "--turbo --heap 100000 --ems none --records 1500", 0,
                   "verified: all"},
        StressCase{"PagesThroughEmsAndVerifies",
                   "--turbo --heap 100000 --ems-free 4 --ems-software --records 1500 --seed 9", 0,
                   "verified: all"},
        StressCase{"TooManyRecordsAreRefusedWithTheBound", "--turbo --ems none --records 12001", 2,
                   "vmstress: --records: 12001 is out of range (1 to 12000: more do not fit the "
                   "512 pages of virtual memory)"},
        StressCase{"TheBoundFits", "--turbo --ems none --records 12000 --seed 3", 0,
                   "verified: all"},
        StressCase{"NoRecords", "--records 0", 2, "--records: 0 is out of range (1 to 12000)"},
        StressCase{"SeedNotANumber", "--seed x", 2, "--seed: \"x\" is not a number"},
        StressCase{"RecordsWithoutValue", "--records", 2, "--records: a value is missing"},
        StressCase{"StrayArgument", "--turbo extra", 2, "\"extra\": not an option"},
        StressCase{"BadMachineOption", "--heap 7", 2, "--heap"}),
    [](const testing::TestParamInfo<StressCase>& I) { return std::string(I.param.Name); });

// The workload depends on its seed alone: two runs with one seed do the same.
TEST(VmStressSeed, SameSeedSameRun) {
  auto Figures = [](const ProgramRun& R) {
    std::vector<std::string> Kept;
    for (const std::string& L : R.Lines)
      if (L.find("page faults") != std::string::npos || L.find("verified") != std::string::npos ||
          L.find("operations in") != std::string::npos)
        Kept.push_back(L.substr(0, L.find(" in ")));
    return Kept;
  };
  const char* Args = "--turbo --heap 100000 --ems none --records 1200 --seed 5";
  const ProgramRun A = RunMerged(VMSTRESS_PATH, Args);
  const ProgramRun B = RunMerged(VMSTRESS_PATH, Args);
  ASSERT_EQ(A.ExitCode, 0);
  EXPECT_EQ(Figures(A), Figures(B));
  const ProgramRun C =
      RunMerged(VMSTRESS_PATH, "--turbo --heap 100000 --ems none --records 1200 --seed 6");
  EXPECT_NE(Figures(A), Figures(C));
}

// The swap file's line counts every read and write of the run: one read per
// page fault, one write per write-back and per growth; its share of the run
// is a percentage.
TEST(VmStressIoFloor, CountsEachTransferOfTheSwapFile) {
  const ProgramRun R =
      RunMerged(VMSTRESS_PATH, "--turbo --heap 100000 --ems-free 4 --records 1500 --seed 4");
  ASSERT_EQ(R.ExitCode, 0) << testing::PrintToString(R.Lines);
  unsigned long long Faults = 0, Backs = 0, Exchanges = 0, Growths = 0, Reads = 0, Writes = 0;
  double Seconds = -1, Share = -1, Cost = -1;
  for (const std::string& L : R.Lines) {
    std::sscanf(L.c_str(),
                "  page faults: %llu, write-backs: %llu, EMS exchanges: %llu, growths: %llu",
                &Faults, &Backs, &Exchanges, &Growths);
    std::sscanf(
        L.c_str(),
        "  swap file: %llu reads, %llu writes in %lf s, %lf%% of the run (every write and 1 "
        "read in 16 timed, adding about %lf ns a transfer)",
        &Reads, &Writes, &Seconds, &Share, &Cost);
  }
  ASSERT_GT(Faults, 0u) << testing::PrintToString(R.Lines);
  EXPECT_EQ(Reads, Faults);
  EXPECT_EQ(Writes, Backs + Growths);
  EXPECT_GE(Seconds, 0);
  EXPECT_GE(Share, 0);
  EXPECT_LE(Share, 100);
  EXPECT_GT(Cost, 0);
}

} // namespace
