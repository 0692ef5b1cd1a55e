// vmtest as a user runs it: the built program in a fresh folder of its own,
// its standard output and error apart, its exit code and the files it leaves.
#include "tests/demo/VmTestListing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vmtestlisting;

struct Outcome {
  int Code = -1;
  std::string Out, Err;
  std::vector<std::string> Files; // what the folder holds afterwards
  uintmax_t SwapBytes = 0, SlotBytes = 0;
};

std::string Slurp(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<std::string> SplitLines(const std::string& T) {
  std::vector<std::string> L;
  std::istringstream S(T);
  for (std::string Line; std::getline(S, Line);)
    L.push_back(Line);
  return L;
}

// Runs vmtest with Args in a new folder, its outputs kept beside that folder.
Outcome RunVmtest(const std::vector<std::string>& Args) {
  fs::path Base;
  std::random_device Rd;
  do
    Base = fs::temp_directory_path() / ("tavemor-vmtest-" + std::to_string(Rd()));
  while (!fs::create_directory(Base));
  const fs::path Work = Base / "work";
  fs::create_directory(Work);
  const std::string OutPath = (Base / "stdout").string(), ErrPath = (Base / "stderr").string();
  std::vector<std::string> Argv{VMTEST_PATH};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  std::vector<char*> C;
  C.reserve(Argv.size() + 1);
  for (std::string& A : Argv)
    C.push_back(A.data());
  C.push_back(nullptr);

  Outcome R;
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    if (::chdir(Work.c_str()) != 0) ::_exit(120);
    ::dup2(::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::execv(C[0], C.data());
    ::_exit(122);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  R.Out = Slurp(OutPath);
  R.Err = Slurp(ErrPath);
  for (const fs::directory_entry& E : fs::directory_iterator(Work))
    R.Files.push_back(E.path().filename().string());
  std::error_code Ec;
  R.SwapBytes = fs::file_size(Work / "VIRTUAL.MEM", Ec);
  R.SlotBytes = fs::file_size(Work / "PAGETAB.MEM", Ec);
  fs::remove_all(Base, Ec);
  return R;
}

struct DemoCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Statistics;
  uintmax_t Frames;
};

class VmTestEndToEnd : public ::testing::TestWithParam<DemoCase> {};

TEST_P(VmTestEndToEnd, ListsTheNineWordsAndLeavesBothFiles) {
  const DemoCase& C = GetParam();
  // The numbers come from the time of day: a few runs see both sides of the
  // second-link test more often than one.
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    const Outcome R = RunVmtest(C.Args);
    ASSERT_EQ(R.Code, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    const std::vector<std::string> Lines = SplitLines(R.Out);
    const auto Banner =
        std::find(Lines.begin(), Lines.end(),
                  "Tavemor virtual memory system version, 1.00 (February 27, 1992).");
    ASSERT_NE(Banner, Lines.end());
    ASSERT_LT(Banner + 2, Lines.end());
    EXPECT_EQ(Banner[1], "Started anew.");
    EXPECT_EQ(Banner[2], C.Statistics);
    const Listing L = ParseListing(std::vector<std::string>(Banner, Lines.end()));
    ASSERT_NO_FATAL_FAILURE(ExpectListingRules(L));
    EXPECT_EQ(R.Out.find("static sheets remain."), std::string::npos);
    EXPECT_EQ(R.Out.back(), '\n');
    // No growth: the swap file holds one record per frame.
    EXPECT_EQ(R.SwapBytes, C.Frames * 8192);
    EXPECT_EQ(R.SlotBytes, 3584u);
    EXPECT_EQ(R.Files.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pcs, VmTestEndToEnd,
    ::testing::Values(
        DemoCase{"DefaultPc", {"--turbo"}, "MemAvail: 500000 NumOBlock: 252 SystemMem: 8480", 252},
        DemoCase{"NoEms",
                 {"--turbo", "--ems", "none"},
                 "MemAvail: 500000 NumOBlock: 60 SystemMem: 8480",
                 60},
        DemoCase{"SmallHeap",
                 {"--turbo", "--ems=none", "--heap=100000"},
                 "MemAvail: 100000 NumOBlock: 12 SystemMem: 1696",
                 12}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct BadCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says; // a part of the line on standard error
};

class VmTestBadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(VmTestBadOptions, ExitWith2AndOneLineOnStandardErrorAndRunNothing) {
  const BadCase& C = GetParam();
  const Outcome R = RunVmtest(C.Args);
  EXPECT_EQ(R.Code, 2);
  EXPECT_EQ(R.Out, "");
  ASSERT_FALSE(R.Err.empty());
  EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << "one line: " << R.Err;
  EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
  EXPECT_TRUE(R.Files.empty()) << "no file may be created";
}

INSTANTIATE_TEST_SUITE_P(Args, VmTestBadOptions,
                         ::testing::Values(BadCase{"UnknownOption", {"--bogus"}, "--bogus"},
                                           BadCase{"BadHeap", {"--turbo", "--heap", "7"}, "--heap"},
                                           BadCase{"MissingValue", {"--heap"}, "--heap"},
                                           BadCase{"BadEmsVersion", {"--ems", "5.0"}, "--ems"},
                                           BadCase{"LeftoverWord", {"--turbo", "words"}, "words"},
                                           BadCase{"LeftoverWordFirst", {"run", "--turbo"}, "run"},
                                           BadCase{"HelpWithAValue", {"--help=now"}, "--help"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(VmTestHelp, PrintsUsageAndTheMachineOptionsAndRunsNothing) {
  const Outcome R = RunVmtest({"--help"});
  EXPECT_EQ(R.Code, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out.rfind("Usage: vmtest", 0), 0u) << R.Out;
  for (const char* Option : {"--heap", "--ems", "--turbo", "--speaker", "--help"})
    EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
  EXPECT_EQ(R.Out.find("Started anew."), std::string::npos);
  EXPECT_TRUE(R.Files.empty());
}

} // namespace
