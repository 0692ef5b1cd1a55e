// The programs' traces as the importers read them (tests/support/
// TraceCheck.h): every slice nested or disjoint, every arrow bound to the
// slices it names, no stay outside its page's residency slice; and the
// picture's counts as the programs report them: one residency slice per
// frame, per page fault and two per exchange, one arrow per write-back and
// two per exchange, one instant per page fault.
#include "tests/support/TraceCheck.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using testrun::Figure;

const std::string kTrace = "trace.json";

struct TraceCase {
  const char* Name;
  const char* Program;
  const char* Args;
  bool Reports; // prints its frames and paging figures
};

void PrintTo(const TraceCase& C, std::ostream* O) {
  *O << C.Name;
}

class TraceCheck : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceCheck, ImportsWholeWithTheCountsOfTheRun) {
  const TraceCase& C = GetParam();
  testrun::RunSetup S;
  S.Args = testrun::Words(C.Args);
  S.Args.insert(S.Args.end(), {"--trace", kTrace});
  S.MergeStderr = true;
  S.KeepText = {kTrace};
  const testrun::ProgramRun R = testrun::Run(C.Program, S);
  ASSERT_EQ(R.ExitCode, 0) << R.Out;
  tracejson::Json File;
  ASSERT_TRUE(tracejson::ParseJson(R.Text(kTrace), File));
  const tracejson::Checked K = tracejson::CheckTrace(File);
  EXPECT_EQ(K.Faults, std::vector<std::string>{});
  EXPECT_EQ(K.Dangling, 0u);
  ASSERT_GT(K.Frames, 0u);
  EXPECT_GT(K.Stayed, 0u) << "page 0 is stayed from start-up on";
  EXPECT_EQ(K.Residency, K.Frames + K.PageIns + 2 * K.Exchanges);
  EXPECT_EQ(K.Arrows.size(), K.WriteBacks + 2 * K.Exchanges);
  if (!C.Reports) return;
  std::smatch M;
  const std::regex Frames(R"((\d+) frames \()");
  ASSERT_TRUE(std::regex_search(R.Out, M, Frames)) << R.Out;
  EXPECT_EQ(K.Frames, std::stoull(M[1]));
  EXPECT_EQ(K.PageIns, size_t(Figure(R.Lines, "page faults")));
  EXPECT_EQ(K.WriteBacks, size_t(Figure(R.Lines, "write-backs")));
  EXPECT_EQ(K.Exchanges, size_t(Figure(R.Lines, "EMS exchanges")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TraceCheck,
    testing::Values(TraceCase{"Vmtest", VMTEST_PATH, "--turbo", false},
                    TraceCase{"VmtestNoEms", VMTEST_PATH, "--turbo --ems none", false},
                    TraceCase{"Vmstress", VMSTRESS_PATH, "--turbo", true},
                    TraceCase{"VmstressNoEms", VMSTRESS_PATH, "--turbo --ems none", true},
                    TraceCase{"VmstressSmallPc", VMSTRESS_PATH,
                              "--turbo --heap 100000 --ems-free 8 --records 1000 --seed 3", true}),
    [](const testing::TestParamInfo<TraceCase>& I) { return std::string(I.param.Name); });

} // namespace
