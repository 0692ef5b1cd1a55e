// Both programs as a hostile but ordinary user runs them: command lines with
// values that look like options or hold control bytes, output files that
// cannot be made or written or that are the work files under another name,
// work files that are symbolic links, closed standard streams, two runs in one
// folder and signals in the middle of a traced run. Each case runs in a fresh
// folder and is judged by its exit code, its one line on standard error, and
// every file left behind with its bytes.
#include "tests/support/ProgramRun.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testrun::ProgramRun;
using testrun::Stdout;

constexpr uintmax_t kAny = UINTMAX_MAX;

// Something made in the folder before the run.
struct Made {
  std::string Name; // relative to the run's folder; "../x" lies outside it
  std::string Text; // the file's bytes; "->T": a symbolic link to T; "/": a folder
};

// A file the run must leave: by its bytes, its size or as a JSON array.
struct Left {
  std::string Name;
  uintmax_t Size = kAny; // kAny: any size
  std::string Text = {}; // when not empty, the whole file
  bool Json = false;     // parses as a JSON array of event objects
  bool Link = false;     // still a symbolic link
};

struct HostileCase {
  const char* Name;
  const char* Program;
  std::vector<std::string> Args;
  Stdout Output;
  std::vector<Made> Before;
  int ExitCode;
  std::string Err;                // the whole of standard error
  std::string LastOut;            // the last line of standard output; empty: not judged
  std::vector<Left> Files;        // every file in the folder afterwards
  std::vector<Left> Outside = {}; // files beside the folder, by their bytes
};

void PrintTo(const HostileCase& C, std::ostream* O) {
  *O << C.Name;
}

std::string Slurp(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void ExpectTraceJson(const std::string& Text) {
  tracejson::Json T;
  ASSERT_TRUE(tracejson::ParseJson(Text, T))
      << Text.substr(0, 300) << " ... " << Text.substr(Text.size() > 300 ? Text.size() - 300 : 0);
  ASSERT_EQ(T.K, tracejson::Json::Array);
  ASSERT_GE(T.Items.size(), 1u) << "at least the process's name";
  for (const tracejson::Json& E : T.Items)
    ASSERT_TRUE(E.K == tracejson::Json::Object && E.Has("ph") && E.Has("ts"));
}

void ExpectFile(const fs::path& Folder, const Left& L) {
  SCOPED_TRACE(L.Name);
  const fs::path P = Folder / L.Name;
  std::error_code Ec;
  ASSERT_TRUE(fs::exists(fs::symlink_status(P, Ec))) << "missing";
  EXPECT_EQ(fs::is_symlink(fs::symlink_status(P, Ec)), L.Link);
  if (L.Link || fs::is_directory(P, Ec)) return;
  const std::string Bytes = Slurp(P);
  if (L.Size != kAny) {
    EXPECT_EQ(Bytes.size(), L.Size);
  }
  if (!L.Text.empty()) {
    EXPECT_EQ(Bytes, L.Text);
  }
  if (L.Json) ExpectTraceJson(Bytes);
}

class HostileUse : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileUse, EndsAsItShouldAndLeavesWhatItShould) {
  const HostileCase& C = GetParam();
  const fs::path Base = testrun::MakeFolder(), Work = Base / "work";
  fs::create_directory(Work);
  for (const Made& M : C.Before) {
    const fs::path P = Work / M.Name;
    if (M.Text == "/")
      fs::create_directory(P);
    else if (M.Text.rfind("->", 0) == 0)
      fs::create_symlink(M.Text.substr(2), P);
    else
      std::ofstream(P, std::ios::binary) << M.Text;
  }
  testrun::RunSetup S;
  S.Args = C.Args;
  S.Output = C.Output;
  S.Folder = Work.string();
  const ProgramRun R = testrun::Run(C.Program, S);

  EXPECT_TRUE(R.Exited) << "signal " << R.Signal;
  EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Out << R.Err;
  EXPECT_EQ(R.Err, C.Err);
  if (!C.LastOut.empty()) {
    ASSERT_FALSE(R.Lines.empty());
    EXPECT_EQ(R.Lines.back(), C.LastOut);
  }
  if (C.ExitCode == 2) {
    EXPECT_EQ(R.Out, "") << "nothing is run";
  }
  std::set<std::string> Want;
  for (const Left& L : C.Files) {
    Want.insert(L.Name);
    ExpectFile(Work, L);
  }
  std::set<std::string> Got;
  for (const auto& [Name, Size] : R.Files)
    Got.insert(Name);
  EXPECT_EQ(Got, Want);
  for (const Left& L : C.Outside)
    ExpectFile(Base, L);
  std::error_code Ec;
  fs::remove_all(Base, Ec);
}

const Left kSwap60{"VIRTUAL.MEM", uintmax_t(60) * 8192};
const Left kSlots{"PAGETAB.MEM", 3584};
const std::string kNoEms = "--ems=none";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileUse,
    testing::Values(
        // Which word is whose value.
        HostileCase{"AnOptionIsNotTheTracesFile",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "--turbo"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --trace: a value is missing\n",
                    "",
                    {}},
        HostileCase{"AnOptionIsNotTheSpeakersFile",
                    VMSTRESS_PATH,
                    {"--turbo", "--speaker", "--seed=2048", "2048"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmstress: --speaker: a value is missing\n",
                    "",
                    {}},
        HostileCase{"AfterEqualsAnOptionNamesTheFileOnPurpose",
                    VMTEST_PATH,
                    {"--trace=--turbo", "--turbo", kNoEms},
                    Stdout::Captured,
                    {},
                    0,
                    "",
                    "",
                    {{"--turbo", kAny, "", true}, kSwap60, kSlots}},
        HostileCase{"ControlBytesAreShownEscaped",
                    VMTEST_PATH,
                    {"--heap", "1\n2\x01"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --heap: \"1\\n2\\x01\" is not a number\n",
                    "",
                    {}},
        HostileCase{"TooManyRecordsAreRefusedWithTheBound",
                    VMSTRESS_PATH,
                    {"--records", "1000000"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmstress: --records: 1000000 is out of range (1 to 12000: more do not fit "
                    "the 512 pages of virtual memory)\n",
                    "",
                    {}},
        // Output files that cannot be made.
        HostileCase{"SpeakerInAMissingFolder",
                    VMTEST_PATH,
                    {"--turbo", "--speaker", "missing/t.wav"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --speaker: cannot create \"missing/t.wav\": No such file or "
                    "directory\n",
                    "",
                    {}},
        HostileCase{"SpeakerOnAFolder",
                    VMSTRESS_PATH,
                    {"--turbo", "--speaker", "d"},
                    Stdout::Captured,
                    {{"d", "/"}},
                    2,
                    "vmstress: --speaker: cannot create \"d\": Is a directory\n",
                    "",
                    {{"d"}}},
        HostileCase{"TraceMadeAndSpeakerRefusedLeavesNoTrace",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "t.json", "--speaker", "d"},
                    Stdout::Captured,
                    {{"d", "/"}},
                    2,
                    "vmtest: --speaker: cannot create \"d\": Is a directory\n",
                    "",
                    {{"d"}}},
        // Outputs that are work files or each other, compared as files.
        HostileCase{"TraceNamedAsTheSwapFile",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "VIRTUAL.MEM"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --trace: \"VIRTUAL.MEM\" is the work file VIRTUAL.MEM\n",
                    "",
                    {}},
        HostileCase{"SpeakerNamedAsTheSlotFileByAnotherPath",
                    VMSTRESS_PATH,
                    {"--turbo", "--speaker", "sub/../PAGETAB.MEM"},
                    Stdout::Captured,
                    {{"sub", "/"}},
                    2,
                    "vmstress: --speaker: \"sub/../PAGETAB.MEM\" is the work file PAGETAB.MEM\n",
                    "",
                    {{"sub"}}},
        HostileCase{"SpeakerALinkToTheSwapFile",
                    VMTEST_PATH,
                    {"--turbo", "--speaker", "s.wav"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old"}, {"s.wav", "->VIRTUAL.MEM"}},
                    2,
                    "vmtest: --speaker: \"s.wav\" is the work file VIRTUAL.MEM\n",
                    "",
                    {{"VIRTUAL.MEM", kAny, "old"}, {"s.wav", kAny, "", false, true}}},
        HostileCase{"TraceADanglingLinkToTheSlotFile",
                    VMSTRESS_PATH,
                    {"--turbo", "--trace", "t.json"},
                    Stdout::Captured,
                    {{"t.json", "->PAGETAB.MEM"}},
                    2,
                    "vmstress: --trace: \"t.json\" is the work file PAGETAB.MEM\n",
                    "",
                    {{"t.json", kAny, "", false, true}}},
        HostileCase{"BothOutputsOneFile",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "x", "--speaker", "./x"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --speaker: \"./x\" is the file of --trace too\n",
                    "",
                    {}},
        // Outputs whose writes fail.
        HostileCase{"TraceOnAFullDevice",
                    VMTEST_PATH,
                    {"--turbo", kNoEms, "--trace", "/dev/full"},
                    Stdout::Captured,
                    {},
                    74,
                    "Trace file /dev/full not written: No space left on device\n",
                    "",
                    {kSwap60, kSlots}},
        HostileCase{"SpeakerOnAFullDevice",
                    VMTEST_PATH,
                    {"--turbo", kNoEms, "--speaker", "/dev/full"},
                    Stdout::Captured,
                    {},
                    74,
                    "Speaker file /dev/full not written: No space left on device\n",
                    "",
                    {kSwap60, kSlots}},
        HostileCase{"ARunTimeErrorsNumberStandsOverAFailedTrace",
                    VMSTRESS_PATH,
                    {"--turbo", kNoEms, "--heap", "8000", "--trace", "/dev/full"},
                    Stdout::Captured,
                    {},
                    203,
                    "Trace file /dev/full not written: No space left on device\n",
                    "Runtime error 203 at InitVirtual.",
                    {{"VIRTUAL.MEM", 0}, {"PAGETAB.MEM", 0}}},
        HostileCase{"HelpOnAFullDevice",
                    VMTEST_PATH,
                    {"--help"},
                    Stdout::Full,
                    {},
                    74,
                    "vmtest: standard output: No space left on device\n",
                    "",
                    {}},
        HostileCase{"HelpOnAClosedOutput",
                    VMSTRESS_PATH,
                    {"--help"},
                    Stdout::Closed,
                    {},
                    74,
                    "vmstress: standard output: Bad file descriptor\n",
                    "",
                    {}},
        HostileCase{"ClosedOutputDoesNotReachTheTrace",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "t.json"},
                    Stdout::Closed,
                    {},
                    103,
                    "Runtime error 103 at InitEms.\n",
                    "",
                    {{"t.json", kAny, "", true}}},
        // Work files that are links: refused, the link and its target untouched.
        HostileCase{"SwapFileALinkOutTheFolder",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"../outside.dat", "keep"}, {"VIRTUAL.MEM", "->../outside.dat"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "", false, true}},
                    {{"outside.dat", kAny, "keep"}, {"work"}}},
        HostileCase{"SwapFileADanglingLink",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "->../nowhere.dat"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "", false, true}}},
        HostileCase{"SlotFileALinkLeavesTheSwapFileAsItWas",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"../outside.dat", "keep"},
                     {"VIRTUAL.MEM", "old pages"},
                     {"PAGETAB.MEM", "->../outside.dat"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM", kAny, "", false, true}},
                    {{"outside.dat", kAny, "keep"}}},
        // A good run with both outputs.
        HostileCase{"BothOutputsWritten",
                    VMTEST_PATH,
                    {"--turbo", kNoEms, "--trace", "t.json", "--speaker", "t.wav"},
                    Stdout::Captured,
                    {},
                    0,
                    "",
                    "",
                    {{"t.json", kAny, "", true}, {"t.wav"}, kSwap60, kSlots}}),
    [](const testing::TestParamInfo<HostileCase>& I) { return std::string(I.param.Name); });

// True while another process holds the lock of Path.
bool LockedByAnother(const fs::path& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0;
  ::close(Fd);
  return Held;
}

// Starts Program in Folder and returns once it holds its work files.
testrun::Started StartHolding(const char* Program, const std::vector<std::string>& Args,
                              const fs::path& Folder) {
  testrun::RunSetup S;
  S.Args = Args;
  S.Folder = Folder.string();
  S.KeepText = {"t.json"};
  testrun::Started P = testrun::Start(Program, S);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!LockedByAnother(Folder / "PAGETAB.MEM") && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return P;
}

// The list that pages longest within the bound: it runs for a while.
const std::vector<std::string> kLongRun = {"--turbo", "--ems", "none", "--records", "12000"};

TEST(TwoRunsInOneFolder, TheSecondEndsWith5AndTheFirstVerifiesEveryRecord) {
  const fs::path Folder = testrun::MakeFolder();
  std::vector<std::string> First = kLongRun;
  First.insert(First.end(), {"--seed", "1"});
  testrun::Started A = StartHolding(VMSTRESS_PATH, First, Folder);
  struct Second {
    const char* Program;
    std::vector<std::string> Args;
  } const Seconds[] = {
      {VMSTRESS_PATH, {"--turbo", "--ems", "none", "--seed", "2"}},
      {VMTEST_PATH, {"--turbo"}},
  };
  for (const Second& B : Seconds) {
    testrun::RunSetup S;
    S.Args = B.Args;
    S.Folder = Folder.string();
    const ProgramRun R = testrun::Run(B.Program, S);
    EXPECT_EQ(R.ExitCode, 5) << R.Out << R.Err;
    ASSERT_FALSE(R.Lines.empty());
    EXPECT_EQ(R.Lines.back(), "Runtime error 005 at InitVirtual.");
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(R.Files.size(), 2u) << "the first run's two work files, nothing else";
  }
  const ProgramRun Ra = testrun::Wait(A);
  EXPECT_EQ(Ra.ExitCode, 0) << Ra.Out;
  EXPECT_FALSE(Ra.Lines.empty());
  EXPECT_EQ(Ra.Lines.back().rfind("verified: all ", 0), 0u) << Ra.Out;
  EXPECT_EQ(Ra.Out.find("Runtime error"), std::string::npos);
  // Released at its end: a new run in the folder starts.
  testrun::RunSetup S;
  S.Args = {"--turbo", "--ems", "none"};
  S.Folder = Folder.string();
  EXPECT_EQ(testrun::Run(VMTEST_PATH, S).ExitCode, 0);
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

class EndSignal : public testing::TestWithParam<int> {};

TEST_P(EndSignal, LeavesAWholeJsonTraceAndEndsByTheSignal) {
  const int Sig = GetParam();
  const fs::path Folder = testrun::MakeFolder();
  std::vector<std::string> Args = kLongRun;
  Args.insert(Args.end(), {"--trace", "t.json"});
  testrun::Started P = StartHolding(VMSTRESS_PATH, Args, Folder);
  // Well into the paging, with events on disk and more in the buffer.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code Ec;
  while (fs::file_size(Folder / "t.json", Ec) < (uintmax_t(1) << 20) &&
         std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(P.Pid, Sig);
  const ProgramRun R = testrun::Wait(P);
  EXPECT_FALSE(R.Exited) << "it ran to its end before the signal: " << R.Out;
  EXPECT_EQ(R.Signal, Sig) << "a shell shows " << 128 + Sig;
  ExpectTraceJson(Slurp(Folder / "t.json"));
  fs::remove_all(Folder, Ec);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& I) {
                           return std::string(I.param == SIGINT    ? "Interrupt"
                                              : I.param == SIGTERM ? "Terminate"
                                                                   : "HangUp");
                         });

} // namespace
