// The programs' reference strings replayed: each run of the table records
// --refs and --trace, and the replay of its string on its own frames must
// give its paging, every page-in and exchange as the trace tells it. Then
// vmreplay as a user meets it: its curves, and one clear line with exit 2
// and no file written for every kind of bad input.
#include "tests/support/ProgramRun.h"
#include "tests/support/ReplayCheck.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

namespace {

using testrun::Figure;
using testrun::ProgramRun;

struct RunCase {
  const char* Name;
  const char* Program;
  const char* Args;
};

const RunCase kRuns[] = {
    {"Demonstration", VMTEST_PATH, "--turbo"},
    {"StressDefaultPc", VMSTRESS_PATH, "--turbo"},
    {"StressNoEms", VMSTRESS_PATH, "--turbo --ems none"},
    {"StressSmallPc", VMSTRESS_PATH, "--turbo --heap 100000 --ems-free 8 --records 1000 --seed 3"},
    {"StressSoftwareBoard", VMSTRESS_PATH, "--turbo --ems-software --records 3000"},
};

void PrintTo(const RunCase& C, std::ostream* Os) {
  *Os << C.Name;
}

ProgramRun Recorded(const RunCase& C) {
  testrun::RunSetup S;
  S.Args = testrun::Words(C.Args);
  S.Args.insert(S.Args.end(), {"--refs", "run.refs", "--trace", "run.json"});
  S.MergeStderr = true;
  S.KeepText = {"run.refs", "run.json"};
  return testrun::Run(C.Program, S);
}

class ReplayRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ReplayRuns, GiveTheRunsPagingMoveByMove) {
  const ProgramRun R = Recorded(GetParam());
  ASSERT_EQ(R.ExitCode, 0) << R.Out;
  replaycheck::RunCounts Want{};
  if (Figure(R.Lines, "page faults:") >= 0) {
    Want = {uint64_t(Figure(R.Lines, "page faults:")), uint64_t(Figure(R.Lines, "write-backs:")),
            uint64_t(Figure(R.Lines, "EMS exchanges:")), uint64_t(Figure(R.Lines, "growths:"))};
  } else {
    // The demonstration prints no counts: the trace's instants are its paging.
    tracejson::Json T;
    ASSERT_TRUE(tracejson::ParseJson(R.Text("run.json"), T));
    for (const tracejson::Json& E : tracejson::Events(T)) {
      const std::string& N = E["name"].Str;
      Want.PageIns += N == "page in";
      Want.WriteBacks += N == "page in" && tracejson::Int(E["args"]["written back"]) == 1;
      Want.Exchanges += N == "exchange";
      Want.Growths += N == "growth";
    }
  }
  EXPECT_TRUE(replaycheck::ReplayIsTheRun(R.Text("run.refs"), R.Text("run.json"), Want));
}

INSTANTIATE_TEST_SUITE_P(Programs, ReplayRuns, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<RunCase>& I) { return I.param.Name; });

// --refs under the rules of every output file.
TEST(RefsOption, RefusesWhatTheOtherOutputsRefuse) {
  struct Case {
    const char* Args;
    int Exit;
    const char* Says;
  };
  const Case kCases[] = {
      {"--refs VIRTUAL.MEM", 2, "is the work file VIRTUAL.MEM"},
      {"--trace t.json --refs t.json", 2, "--refs: \"t.json\" is the file of --trace too"},
      {"--refs -", 2, "standard output holds the console"},
      {"--refs", 2, "--refs: a value is missing"},
      {"--refs /dev/full", 74, "Reference file"},
  };
  for (const Case& C : kCases) {
    testrun::RunSetup S;
    S.Args = testrun::Words(std::string("--turbo ") + C.Args);
    const ProgramRun R = testrun::Run(VMTEST_PATH, S);
    EXPECT_EQ(R.ExitCode, C.Exit) << C.Args << ": " << R.Err;
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << C.Args << ": " << R.Err;
  }
}

// The file of a recorded run of the small PC, written into Folder.
std::string SmallPcRefs(const std::string& Folder) {
  testrun::RunSetup S;
  S.Args = testrun::Words("--turbo --heap 100000 --ems-free 8 --records 600 --seed 3 --refs r");
  S.KeepText = {"r"};
  const ProgramRun R = testrun::Run(VMSTRESS_PATH, S);
  const std::string Path = Folder + "/good.refs";
  std::ofstream(Path, std::ios::binary) << R.Text("r");
  return Path;
}

TEST(VmReplay, CurvesOfARunAsCsvAndSvg) {
  const std::string Folder = testrun::MakeFolder();
  SmallPcRefs(Folder);
  testrun::RunSetup S;
  S.Folder = Folder;
  S.Args = {"good.refs", "--csv", "c.csv", "--svg", "c.svg", "--threads", "3"};
  S.KeepText = {"c.csv", "c.svg"};
  const ProgramRun R = testrun::Run(VMREPLAY_PATH, S);
  ASSERT_EQ(R.ExitCode, 0) << R.Out << R.Err;
  const std::vector<std::string> Csv = testrun::SplitLines(R.Text("c.csv"));
  ASSERT_GT(Csv.size(), 3u);
  EXPECT_EQ(Csv[0].rfind("frames,manager faults,manager write-backs,", 0), 0u) << Csv[0];
  EXPECT_NE(R.Text("c.svg").find("this run: 28 frames"), std::string::npos);
  // One row per frame count, up to one frame per page, each table row with it.
  const long long Pages = Figure(R.Lines, "pages at the start,");
  EXPECT_EQ(Csv.back().substr(0, Csv.back().find(',')), std::to_string(Pages));
}

struct BadCase {
  const char* Name;
  std::string Bytes; // the reference file
  const char* Args;  // after the file
  const char* Says;  // in the one line
};

TEST(VmReplay, BadInputIsOneLineExitTwoAndNothingWritten) {
  const std::string Folder = testrun::MakeFolder();
  std::string Good;
  {
    std::ifstream In(SmallPcRefs(Folder), std::ios::binary);
    Good.assign(std::istreambuf_iterator<char>(In), {});
  }
  ASSERT_GT(Good.size(), 100u);
  std::string NoEnd = Good.substr(0, Good.size() - 10);
  std::string Flipped = Good;
  Flipped[Good.size() / 2] = char(Flipped[Good.size() / 2] ^ 0x04);
  std::string Foreign = Good;
  Foreign[0] = 'X';
  // A string whose shut-down leaves page 0 stayed: its UnStay record gone.
  const std::string Header = Good.substr(0, 16);
  auto Rec = [](uint16_t W) { return std::string{char(W & 0xFF), char(W >> 8)}; };
  auto Ended = [&](const std::string& Records, uint16_t How) {
    uint32_t H = 2166136261u;
    for (const char C : Records)
      H = (H ^ uint8_t(C)) * 16777619u;
    const uint32_t N = uint32_t(Records.size() / 2);
    std::string T = Rec(uint16_t(0xE000 | How));
    for (const uint32_t V : {N, H})
      for (int I = 0; I < 4; ++I)
        T += char(V >> (8 * I));
    return Header + Records + T;
  };
  const BadCase kCases[] = {
      {"truncated", Good.substr(0, 12), "", "truncated"},
      {"cut", NoEnd, "", "truncated"},
      {"foreign", Foreign, "", "not a reference string"},
      {"corrupt", Flipped, "", "corrupt"},
      {"stay never ended", Ended(Rec(0x4000), 0), "", "never ended"},
      {"page past the highest", Ended(Rec(0x0000 | 511), 1), "", "does not exist"},
      {"impossible frames", Good, "--frames 1", "cannot run"},
      {"frames out of range", Good, "--frames 0", "not a number from 1"},
      {"missing file", "", "", "cannot read"},
  };
  for (const BadCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    const std::string Dir = testrun::MakeFolder();
    if (std::string(C.Name) != "missing file")
      std::ofstream(Dir + "/in.refs", std::ios::binary) << C.Bytes;
    testrun::RunSetup S;
    S.Folder = Dir;
    S.Args = testrun::Words(std::string("in.refs --csv out.csv --svg out.svg ") + C.Args);
    const ProgramRun R = testrun::Run(VMREPLAY_PATH, S);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(testrun::SplitLines(R.Err).size(), 1u) << R.Err;
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    EXPECT_EQ(R.Files.count("out.csv") + R.Files.count("out.svg"), 0u);
  }
}

} // namespace
