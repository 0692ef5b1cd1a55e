// Faults where a user meets them: the built vmtest run in a fresh folder with
// its disk, folder, standard output or heap failing it. Each run must end
// with its run-time error report and number, never with a signal, a hang or
// exit code 0.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testrun::ProgramRun;
using testrun::Stdout;
using Setup = testrun::RunSetup;
using testrun::SplitLines;

// Runs vmtest --turbo with S's faults in a fresh folder.
ProgramRun RunVmtest(Setup S) {
  S.Args.insert(S.Args.begin(), "--turbo");
  return testrun::Run(VMTEST_PATH, S);
}

struct FaultCase {
  const char* Name;
  Setup How;
  int Code;
  bool ReportOnStderr;   // the console itself failed
  std::string Report;    // the last line of the stream it goes to
  std::string Before;    // a line that must come before the report, or empty
  std::string NotBefore; // a line that must not appear, or empty
};

class VmtestFault : public testing::TestWithParam<FaultCase> {};

TEST_P(VmtestFault, EndsWithItsReportAndNumber) {
  const FaultCase& C = GetParam();
  const ProgramRun R = RunVmtest(C.How);
  ASSERT_EQ(R.Signal, 0) << "killed by a signal";
  ASSERT_TRUE(R.Exited);
  EXPECT_EQ(R.ExitCode, C.Code) << "stdout:\n" << R.Out << "stderr:\n" << R.Err;
  const std::vector<std::string> L = SplitLines(C.ReportOnStderr ? R.Err : R.Out);
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L.back(), C.Report);
  if (!C.ReportOnStderr) {
    EXPECT_EQ(R.Err, "");
  }
  const std::vector<std::string> Out = SplitLines(R.Out);
  if (!C.Before.empty()) {
    EXPECT_NE(std::find(Out.begin(), Out.end(), C.Before), Out.end()) << C.Before;
  }
  if (!C.NotBefore.empty()) {
    for (const std::string& Line : Out) {
      EXPECT_EQ(Line.find(C.NotBefore), std::string::npos) << Line;
    }
  }
}

const std::string kBanner = "Tavemor virtual memory system version, 1.00 (February 27, 1992).";

const FaultCase kFaults[] = {
    // 138 records of file: start-up writes 140. The limit stays above the
    // PC's own memory files (1 MiB + 64 KiB of real memory, 40 EMS pages).
    {"DiskFullWhileStartUpWritesTheSwapFile",
     {{"--ems-pages", "40"}, Stdout::Captured, false, rlim_t(138) * 8192},
     101,
     false,
     "Runtime error 101 at ZeroAndRecord.",
     "MemAvail: 500000 NumOBlock: 140 SystemMem: 8480",
     ""},
    {"WorkingFolderRemoved",
     {{}, Stdout::Captured, true},
     3,
     false,
     "Runtime error 003 at InitVirtual.",
     "",
     "Tavemor"},
    {"StandardOutputClosed",
     {{}, Stdout::Closed},
     103,
     true,
     "Runtime error 103 at InitEms.",
     "",
     ""},
    {"StandardOutputReaderGone",
     {{}, Stdout::BrokenPipe},
     101,
     true,
     "Runtime error 101 at InitEms.",
     "",
     ""},
    {"HeapTooSmallForOneFrame",
     {{"--heap", "8000"}},
     203,
     false,
     "Runtime error 203 at InitVirtual.",
     "",
     "Tavemor"},
    {"HeapTooSmallForOneFrameWithoutEms",
     {{"--heap", "8208", "--ems", "none"}},
     203,
     false,
     "Runtime error 203 at InitVirtual.",
     "",
     "Tavemor"},
};

INSTANTIATE_TEST_SUITE_P(Faults, VmtestFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& I) { return I.param.Name; });

// A work file that is not a regular file (a FIFO named as the swap file) is
// refused with 5 before the statistics line and the banner, and the folder
// keeps the FIFO as it was.
TEST(VmtestWorkFile, ThatIsNotARegularFileEndsTheRunAtItsCreation) {
  const std::string Folder = testrun::MakeFolder();
  ASSERT_EQ(::mkfifo((Folder + "/VIRTUAL.MEM").c_str(), 0666), 0);
  testrun::RunSetup S;
  S.Folder = Folder;
  const ProgramRun R = RunVmtest(S);
  struct stat St {};
  const bool StillAFifo =
      ::lstat((Folder + "/VIRTUAL.MEM").c_str(), &St) == 0 && S_ISFIFO(St.st_mode);
  std::error_code Ec;
  std::filesystem::remove_all(Folder, Ec);
  ASSERT_EQ(R.Signal, 0);
  EXPECT_EQ(R.ExitCode, 5) << R.Out << R.Err;
  ASSERT_FALSE(R.Lines.empty());
  EXPECT_EQ(R.Lines.back(), "Runtime error 005 at InitVirtual.");
  for (const std::string& Line : R.Lines) {
    EXPECT_EQ(Line.find("MemAvail"), std::string::npos) << Line;
    EXPECT_NE(Line, kBanner);
  }
  EXPECT_EQ(R.Err, "");
  EXPECT_TRUE(StillAFifo);
}

// The smallest heaps that still run: one frame for page 0 and nothing else,
// and a heap too small for the descriptors of all EMS frames, where start-up
// uses fewer EMS pages and says so in its statistics line.
struct SmallHeapCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Statistics;
  int Code;
  std::string LastLine; // empty: the run ends normally, with no report
};

class VmtestSmallHeap : public testing::TestWithParam<SmallHeapCase> {};

TEST_P(VmtestSmallHeap, RunsOrEndsWithItsReport) {
  const SmallHeapCase& C = GetParam();
  const ProgramRun R = RunVmtest({C.Args});
  ASSERT_EQ(R.Signal, 0);
  ASSERT_TRUE(R.Exited);
  EXPECT_EQ(R.ExitCode, C.Code) << R.Out << R.Err;
  const std::vector<std::string> L = SplitLines(R.Out);
  EXPECT_NE(std::find(L.begin(), L.end(), C.Statistics), L.end()) << R.Out;
  ASSERT_FALSE(L.empty());
  if (C.LastLine.empty()) {
    for (const std::string& Line : L)
      EXPECT_EQ(Line.find("Runtime error"), std::string::npos);
  } else {
    EXPECT_EQ(L.back(), C.LastLine) << R.Out;
  }
  EXPECT_TRUE(R.Files.count("VIRTUAL.MEM"));
}

const SmallHeapCase kSmallHeaps[] = {
    {"OneFrameNoEms",
     {"--heap", "8216", "--ems", "none"},
     "MemAvail: 8216 NumOBlock: 1 SystemMem: 24",
     0,
     ""},
    // 96 free EMS pages would need 193 descriptors; 78 pages fit beside one
    // conventional frame.
    {"TooSmallForAllEmsDescriptors",
     {"--heap", "12000"},
     "MemAvail: 12000 NumOBlock: 157 SystemMem: 3808",
     203,
     "Runtime error 203 at MakeConventional."},
};

INSTANTIATE_TEST_SUITE_P(Heaps, VmtestSmallHeap, testing::ValuesIn(kSmallHeaps),
                         [](const testing::TestParamInfo<SmallHeapCase>& I) {
                           return I.param.Name;
                         });

} // namespace
