// Faults where a user meets them: the built vmtest run in a fresh folder with
// its disk, folder, standard output or heap failing it. Each run must end
// with its run-time error report and number, never with a signal, a hang or
// exit code 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Stdout { Captured, Closed, BrokenPipe };

struct Setup {
  std::vector<std::string> Args;
  Stdout Out = Stdout::Captured;
  bool RemoveFolder = false; // the working folder is gone before the start
  rlim_t FileLimit = RLIM_INFINITY;
};

struct Outcome {
  bool Exited = false;
  int Code = -1;
  int Signal = 0;
  std::string Out;
  std::string Err;
  fs::path Work;
};

std::string Slurp(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<std::string> Lines(const std::string& T) {
  std::vector<std::string> L;
  std::istringstream S(T);
  for (std::string Line; std::getline(S, Line);)
    L.push_back(Line);
  return L;
}

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder() {
    std::random_device Rd;
    do
      Path = fs::temp_directory_path() / ("tavemor-proof-" + std::to_string(Rd()));
    while (!fs::create_directory(Path));
  }
  ~TempFolder() {
    std::error_code Ec;
    fs::remove_all(Path, Ec);
  }
  fs::path Path;
};

// Runs vmtest --turbo with S's faults in Base/work; its outputs go to Base.
Outcome RunVmtest(const Setup& S, const fs::path& Base) {
  Outcome R;
  R.Work = Base / "work";
  fs::create_directory(R.Work);
  std::vector<std::string> Args{VMTEST_PATH, "--turbo"};
  Args.insert(Args.end(), S.Args.begin(), S.Args.end());
  std::vector<char*> Argv;
  Argv.reserve(Args.size() + 1);
  for (std::string& A : Args)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);
  const std::string OutPath = (Base / "stdout").string();
  const std::string ErrPath = (Base / "stderr").string();
  const std::string WorkPath = R.Work.string();

  int Pipe[2] = {-1, -1};
  if (S.Out == Stdout::BrokenPipe) {
    if (::pipe(Pipe) != 0) return R;
    ::close(Pipe[0]); // the reader is gone before the first write
  }
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    // The program must survive on its own: default dispositions.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (::chdir(WorkPath.c_str()) != 0) ::_exit(120);
    if (S.RemoveFolder && ::rmdir(WorkPath.c_str()) != 0) ::_exit(121);
    const int Err = ::open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(Err, STDERR_FILENO);
    if (S.Out == Stdout::Captured) {
      ::dup2(::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    } else if (S.Out == Stdout::Closed) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(Pipe[1], STDOUT_FILENO);
      ::close(Pipe[1]);
    }
    if (S.FileLimit != RLIM_INFINITY) {
      const rlimit L{S.FileLimit, S.FileLimit};
      ::setrlimit(RLIMIT_FSIZE, &L);
    }
    ::execv(Argv[0], Argv.data());
    ::_exit(122);
  }
  if (Pipe[1] >= 0) ::close(Pipe[1]);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  R.Exited = WIFEXITED(Status);
  R.Code = R.Exited ? WEXITSTATUS(Status) : -1;
  R.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  R.Out = Slurp(OutPath);
  R.Err = Slurp(ErrPath);
  return R;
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
  TempFolder Base;
  const Outcome R = RunVmtest(C.How, Base.Path);
  ASSERT_EQ(R.Signal, 0) << "killed by a signal";
  ASSERT_TRUE(R.Exited);
  EXPECT_EQ(R.Code, C.Code) << "stdout:\n" << R.Out << "stderr:\n" << R.Err;
  const std::vector<std::string> L = Lines(C.ReportOnStderr ? R.Err : R.Out);
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L.back(), C.Report);
  if (!C.ReportOnStderr) {
    EXPECT_EQ(R.Err, "");
  }
  const std::vector<std::string> Out = Lines(R.Out);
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
  TempFolder Base;
  const Outcome R = RunVmtest({C.Args}, Base.Path);
  ASSERT_EQ(R.Signal, 0);
  ASSERT_TRUE(R.Exited);
  EXPECT_EQ(R.Code, C.Code) << R.Out << R.Err;
  const std::vector<std::string> L = Lines(R.Out);
  EXPECT_NE(std::find(L.begin(), L.end(), C.Statistics), L.end()) << R.Out;
  ASSERT_FALSE(L.empty());
  if (C.LastLine.empty()) {
    for (const std::string& Line : L)
      EXPECT_EQ(Line.find("Runtime error"), std::string::npos);
  } else {
    EXPECT_EQ(L.back(), C.LastLine) << R.Out;
  }
  EXPECT_TRUE(fs::exists(R.Work / "VIRTUAL.MEM"));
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
