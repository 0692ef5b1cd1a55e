// The swap file served from a map of itself and by plain reads and writes
// (TAVEMOR_PLAIN_FILES=1) leaves the same files and says the same things:
// after a normal end, a run-time error on a file that cannot grow or a full
// disk, an ending signal, and a file cut short or replaced by another
// process while the run maps it. Each case runs vmstress both ways and
// compares what a user sees: the exit, the console and every file's bytes.
#include "tests/demo/HostileUse.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testrun::ProgramRun;

// What a user sees of a run. The lines that report times and rates differ
// from run to run whichever way the file moves; the rest must not.
struct Seen {
  bool Exited = false;
  int ExitCode = -1;
  int Signal = 0;
  std::vector<std::string> Console;
  std::string Err;
  std::map<std::string, std::string> Files; // name -> bytes
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& S, std::ostream* Os) {
  *Os << (S.Exited ? "exit " + std::to_string(S.ExitCode) : "signal " + std::to_string(S.Signal))
      << ", stderr \"" << S.Err << "\", console " << testing::PrintToString(S.Console) << ", files";
  for (const auto& [Name, Bytes] : S.Files)
    *Os << " " << Name << " (" << Bytes.size() << " bytes)";
}

bool Timed(const std::string& Line) {
  for (const char* Part : {"operations in", "times as fast", "swap file:"})
    if (Line.find(Part) != std::string::npos) return true;
  return false;
}

Seen SeenOf(const ProgramRun& R, const fs::path& Folder) {
  Seen S{R.Exited, R.ExitCode, R.Signal, {}, R.Err, {}};
  for (const std::string& L : R.Lines)
    if (!Timed(L)) S.Console.push_back(L);
  for (const auto& E : fs::directory_iterator(Folder))
    S.Files[E.path().filename().string()] = testfiles::ReadText(E.path());
  return S;
}

// What a test does to a run in its course; nothing when null.
using Meddle = std::function<void(testrun::Started&, const fs::path&)>;

// Runs vmstress in Folder (emptied first), plain or through the map.
Seen RunWay(bool Plain, const fs::path& Folder, testrun::RunSetup S, const Meddle& During) {
  for (const auto& E : fs::directory_iterator(Folder))
    fs::remove_all(E.path());
  S.Folder = Folder.string();
  if (Plain) ::setenv("TAVEMOR_PLAIN_FILES", "1", 1);
  testrun::Started P = testrun::Start(VMSTRESS_PATH, S);
  ::unsetenv("TAVEMOR_PLAIN_FILES");
  if (During) During(P, Folder);
  return SeenOf(testrun::Wait(P, 60000), Folder);
}

// Both ways in Folder; the plain way's outcome, for the case's own checks.
Seen ExpectBothWaysAlike(const fs::path& Folder, const testrun::RunSetup& S,
                         const Meddle& During = nullptr) {
  const Seen Mapped = RunWay(false, Folder, S, During);
  Seen Plain = RunWay(true, Folder, S, During);
  EXPECT_EQ(Mapped, Plain);
  return Plain;
}

struct Folder {
  fs::path Dir = testrun::MakeFolder();
  ~Folder() {
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
};

// A run in real time sounds its first growth's tone for 700 ms a few
// milliseconds after it holds its work files: a meddling then finds it
// waiting at that one point, whichever way its file moves.
void UntilTheFirstTone(const fs::path& Folder) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!hostile::LockedByAnother(Folder / "PAGETAB.MEM") &&
         std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

const std::vector<std::string> kRealTime = {"--ems", "none", "--records", "3000"};

std::string LastLine(const Seen& S) {
  return S.Console.empty() ? "" : S.Console.back();
}

struct EndCase {
  const char* Name;
  std::vector<std::string> Args;
};

class SwapFileWaysEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SwapFileWaysEnd, LeaveTheSameFiles) {
  const Folder F;
  testrun::RunSetup S;
  S.Args = GetParam().Args;
  const Seen Plain = ExpectBothWaysAlike(F.Dir, S);
  EXPECT_EQ(Plain.ExitCode, 0);
  EXPECT_EQ(LastLine(Plain).rfind("verified: all ", 0), 0u) << LastLine(Plain);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SwapFileWaysEnd,
    testing::Values(EndCase{"DefaultPcSeed1", {"--turbo"}},
                    EndCase{"DefaultPcSeed7At12000",
                            {"--turbo", "--records", "12000", "--seed", "7"}},
                    EndCase{"NoEmsSeed99", {"--turbo", "--ems", "none", "--seed", "99"}},
                    EndCase{"SoftwareBoard32", {"--turbo", "--ems", "3.2", "--ems-software"}}),
    [](const auto& I) { return std::string(I.param.Name); });

// A run-time error while the file is mapped (a heap too small for the pool,
// found once the swap file exists), and a file size limit below the first
// reservation or below a growth's, where plain writes still fit for a while.
struct ErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  rlim_t FileLimit;
  int ExitCode;
};

class SwapFileWaysError : public testing::TestWithParam<ErrorCase> {};

TEST_P(SwapFileWaysError, EndWithTheSameErrorAndFiles) {
  const ErrorCase& C = GetParam();
  const Folder F;
  testrun::RunSetup S;
  S.Args = C.Args;
  S.FileLimit = C.FileLimit;
  const Seen Plain = ExpectBothWaysAlike(F.Dir, S);
  EXPECT_EQ(Plain.ExitCode, C.ExitCode);
  EXPECT_EQ(LastLine(Plain).rfind("Runtime error " + std::to_string(C.ExitCode) + " at ", 0), 0u)
      << LastLine(Plain);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SwapFileWaysError,
    testing::Values(
        ErrorCase{
            "HeapTooSmall", {"--turbo", "--ems", "none", "--heap", "4096"}, RLIM_INFINITY, 203},
        ErrorCase{"LimitBelowTheFirstReservation", {"--turbo"}, rlim_t(512) << 10, 101},
        ErrorCase{"LimitBelowTheSecondReservation", {"--turbo"}, rlim_t(1536) << 10, 101}),
    [](const auto& I) { return std::string(I.param.Name); });

// Sizes of a small file system: below the first reservation, and below a
// growth's.
struct DiskCase {
  const char* Name;
  uint64_t Bytes;
};

// A small file system of its own, in a mount namespace of this test alone,
// so that nothing outlives the test.
class SmallDisk {
public:
  explicit SmallDisk(const std::string& Size) {
    if (::unshare(CLONE_NEWNS) != 0) {
      Why =
          "a mount namespace of its own needs root (unshare: " + std::string(strerror(errno)) + ")";
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", F.Dir.c_str(), "tmpfs", 0, ("size=" + Size).c_str()) != 0) {
      Why = "mounting a small file system needs root (mount: " + std::string(strerror(errno)) + ")";
      return;
    }
    Mounted = true;
  }
  ~SmallDisk() {
    if (Mounted) ::umount2(F.Dir.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  Folder F;
  bool Mounted = false;
  std::string Why;
};

class SwapFileWaysFullDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(SwapFileWaysFullDisk, EndWithTheSameErrorAndFiles) {
  const SmallDisk Disk(std::to_string(GetParam().Bytes));
  if (!Disk.Mounted) TAVEMOR_SKIP_BY_DESIGN(Disk.Why);
  testrun::RunSetup S;
  S.Args = {"--turbo"};
  const Seen Plain = ExpectBothWaysAlike(Disk.F.Dir, S);
  EXPECT_EQ(Plain.ExitCode, 101);
  EXPECT_EQ(LastLine(Plain).rfind("Runtime error 101 at ", 0), 0u) << LastLine(Plain);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SwapFileWaysFullDisk,
    testing::Values(DiskCase{"SmallerThanTheFirstReservation", rlim_t(512) << 10},
                    DiskCase{"SmallerThanTheSecondReservation", rlim_t(1536) << 10}),
    [](const auto& I) { return std::string(I.param.Name); });

class SwapFileWaysSignal : public testing::TestWithParam<int> {};

TEST_P(SwapFileWaysSignal, LeaveTheSameFilesCutToTheirLength) {
  const Folder F;
  testrun::RunSetup S;
  S.Args = kRealTime;
  const Seen Plain = ExpectBothWaysAlike(F.Dir, S, [](testrun::Started& P, const fs::path& D) {
    UntilTheFirstTone(D);
    ::kill(P.Pid, GetParam());
  });
  EXPECT_EQ(Plain.Signal, GetParam()) << testing::PrintToString(Plain);
  ASSERT_EQ(Plain.Files.count("VIRTUAL.MEM"), 1u);
  EXPECT_GT(Plain.Files.at("VIRTUAL.MEM").size(), 0u);
  EXPECT_EQ(Plain.Files.at("VIRTUAL.MEM").size() % 8192, 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SwapFileWaysSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         hostile::EndSignalName);

// Another process changes the swap file while the run waits in its tone.
struct OutsideCase {
  const char* Name;
  std::function<void(const fs::path&)> Change;
  int ExitCode;
  const char* Last; // the start of the console's last line
};

class SwapFileWaysOutside : public testing::TestWithParam<OutsideCase> {};

TEST_P(SwapFileWaysOutside, EndAsPlainWritesEnd) {
  const OutsideCase& C = GetParam();
  const Folder F;
  testrun::RunSetup S;
  S.Args = kRealTime;
  const Seen Plain = ExpectBothWaysAlike(F.Dir, S, [&](testrun::Started&, const fs::path& D) {
    UntilTheFirstTone(D);
    C.Change(D / "VIRTUAL.MEM");
  });
  EXPECT_TRUE(Plain.Exited) << testing::PrintToString(Plain);
  EXPECT_EQ(Plain.ExitCode, C.ExitCode) << testing::PrintToString(Plain);
  EXPECT_EQ(LastLine(Plain).rfind(C.Last, 0), 0u) << LastLine(Plain);
}

// The cut comes while every page lies in a frame; the growth's write past the
// cut lengthens the file again (a store into the map there faults), and the
// pages read back from the hole below it are the zero pages they were. A
// record cut short that the run then reads ends it with 100 at SwapIn, both
// ways (tests/proof/SwapFileTest.cpp).
INSTANTIATE_TEST_SUITE_P(
    Changes, SwapFileWaysOutside,
    testing::Values(OutsideCase{"CutToNothing", [](const fs::path& P) { fs::resize_file(P, 0); }, 0,
                                "verified: all "},
                    OutsideCase{"CutInsideARecord",
                                [](const fs::path& P) { fs::resize_file(P, 5 * 8192 + 4096); }, 0,
                                "verified: all "},
                    // The run keeps the file it opened; the new one is left as it was put.
                    OutsideCase{"Replaced",
                                [](const fs::path& P) {
                                  const fs::path New = P.string() + ".new";
                                  std::ofstream(New) << "another file";
                                  fs::rename(New, P);
                                },
                                0, "verified: all "}),
    [](const auto& I) { return std::string(I.param.Name); });

} // namespace
