// Both programs as a hostile but ordinary user runs them: command lines with
// values that look like options or hold control bytes, or board options with
// no board, output files that cannot be made or written or that are the work
// files or the standard streams under another name, work files that are
// links, folders or read-only, closed streams and pipes, two runs in one
// folder, signals in the middle of a traced run, with a trace reader that
// stops reading, and a host that refuses memory. Each case runs in a fresh
// folder and is judged by its exit code, its whole standard error, and every
// file left behind with its bytes.
#include "tests/demo/HostileUse.h"
#include "replay/RefFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/TraceCheck.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace hostile;
using testrun::ProgramRun;
using testrun::Stdout;

// The fixture holds no state: each instance carries one row of the table below as its parameter.
// When a row fails, the test library prints it through PrintTo, which gives the case's name alone
// instead of a dump of its fields.
class HostileUse : public testing::TestWithParam<HostileCase> {};

// The body is one call, so a new case is a new row and needs no new code. What differs from row to
// row, the expectations included, has to be a field of HostileCase.
TEST_P(HostileUse, EndsAsItShouldAndLeavesWhatItShould) {
  ExpectHostileCase(GetParam());
}

// Fields are given by position: name, program, arguments, standard output, what is made before,
// exit code, standard error, last line, files left, files outside, streams. The last two may be
// omitted. An empty list of files says that the folder ends empty, and {"d"} asks only that d is
// there. In {"t.json", kAny, "", true} the size is free, no text is compared, and the file must
// parse as JSON. An empty last line is not judged, while an empty standard error is. The names
// become test names, so they must be unique and made of letters and digits.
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
        // Work files with other names: refused on the file that was opened,
        // before anything is truncated; every name keeps its bytes.
        HostileCase{
            "SwapFileAnotherNameOfTheUsersFile",
            VMTEST_PATH,
            {"--turbo"},
            Stdout::Captured,
            {{"notes.txt", "the user's notes"}, {"VIRTUAL.MEM", "=notes.txt"}},
            5,
            "",
            "Runtime error 005 at InitVirtual.",
            {{"notes.txt", kAny, "the user's notes"}, {"VIRTUAL.MEM", kAny, "the user's notes"}}},
        HostileCase{"SlotFileAnotherNameOfAFileOutTheFolder",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"../outside.dat", "keep"},
                     {"VIRTUAL.MEM", "old pages"},
                     {"PAGETAB.MEM", "=../outside.dat"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM", kAny, "keep"}},
                    {{"outside.dat", kAny, "keep"}}},
        // Work files that cannot be created or written: 5, and the other work
        // file and every other file as they were.
        HostileCase{"ReadOnlyFolder",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"notes.txt", "keep"}, {".", "", 0555}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"notes.txt", kAny, "keep"}},
                    {},
                    {.Ordinary = true}},
        HostileCase{"SwapFileAFolder",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "/"}, {"PAGETAB.MEM", "old slots"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM"}, {"PAGETAB.MEM", kAny, "old slots"}}},
        HostileCase{"SlotFileAFolder",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages"}, {"PAGETAB.MEM", "/"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM"}}},
        // A node that is not a file (reading a FIFO waits for a writer, and a
        // device is no place for pages): refused as a folder is, before
        // either file is touched.
        HostileCase{"SlotFileAFifo",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages"}, {"PAGETAB.MEM", "|"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM"}}},
        HostileCase{"SwapFileAFifo",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "|"}, {"PAGETAB.MEM", "old slots"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM"}, {"PAGETAB.MEM", kAny, "old slots"}}},
        HostileCase{"SlotFileASocket",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages"}, {"PAGETAB.MEM", "@"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM"}}},
        HostileCase{"SwapFileACharacterDevice",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "%c"}, {"PAGETAB.MEM", "old slots"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM"}, {"PAGETAB.MEM", kAny, "old slots"}}},
        HostileCase{"SlotFileABlockDevice",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages"}, {"PAGETAB.MEM", "%b"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM"}}},
        HostileCase{"SwapFileWithoutWritePermission",
                    VMTEST_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages", 0444}, {"PAGETAB.MEM", "old slots"}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM", kAny, "old slots"}},
                    {},
                    {.Ordinary = true}},
        HostileCase{"SlotFileWithoutWritePermission",
                    VMSTRESS_PATH,
                    {"--turbo"},
                    Stdout::Captured,
                    {{"VIRTUAL.MEM", "old pages"}, {"PAGETAB.MEM", "old slots", 0444}},
                    5,
                    "",
                    "Runtime error 005 at InitVirtual.",
                    {{"VIRTUAL.MEM", kAny, "old pages"}, {"PAGETAB.MEM", kAny, "old slots"}},
                    {},
                    {.Ordinary = true}},
        HostileCase{"ReadOnlyOutputCannotBeWritten",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "t.json"},
                    Stdout::Captured,
                    {{"t.json", "keep", 0444}},
                    2,
                    "vmtest: --trace: cannot write \"t.json\": Permission denied\n",
                    "",
                    {{"t.json", kAny, "keep"}},
                    {},
                    {.Ordinary = true}},
        // An existing output is the user's file: a line refused for another
        // reason leaves it as it was.
        HostileCase{"ExistingTraceStaysWhenTheSpeakerIsRefused",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "t.json", "--speaker", "d"},
                    Stdout::Captured,
                    {{"t.json", "the user's trace"}, {"d", "/"}},
                    2,
                    "vmtest: --speaker: cannot create \"d\": Is a directory\n",
                    "",
                    {{"t.json", kAny, "the user's trace"}, {"d"}}},
        // A relative link is read from its own folder.
        HostileCase{"TraceADanglingLinkInAFolderToTheSlotFile",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "sub/t.json"},
                    Stdout::Captured,
                    {{"sub", "/"}, {"sub/t.json", "->../PAGETAB.MEM"}},
                    2,
                    "vmtest: --trace: \"sub/t.json\" is the work file PAGETAB.MEM\n",
                    "",
                    {{"sub"}}},
        // Outputs that are the standard streams: refused when they are the
        // same regular file or pipe; a device may be shared.
        HostileCase{"TraceIsTheFileOfStandardOutput",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "out.txt"},
                    Stdout::Captured,
                    {{"out.txt", "the user's text\n"}},
                    2,
                    "vmtest: --trace: \"out.txt\" is standard output, which holds the console\n",
                    "",
                    {{"out.txt", kAny, "the user's text\n"}},
                    {},
                    {.OutFile = "out.txt"}},
        HostileCase{"TraceIsDevStdoutOnAFile",
                    VMSTRESS_PATH,
                    {"--turbo", "--trace", "/dev/stdout"},
                    Stdout::Captured,
                    {{"log.txt", "earlier\n"}},
                    2,
                    "vmstress: --trace: \"/dev/stdout\" is standard output, which holds the "
                    "console\n",
                    "",
                    {{"log.txt", kAny, "earlier\n"}},
                    {},
                    {.OutFile = "log.txt"}},
        HostileCase{"SpeakerIsStandardOutputsDescriptor",
                    VMTEST_PATH,
                    {"--turbo", "--speaker", "/proc/self/fd/1"},
                    Stdout::Captured,
                    {{"log.txt", "earlier\n"}},
                    2,
                    "vmtest: --speaker: \"/proc/self/fd/1\" is standard output, which holds the "
                    "console\n",
                    "",
                    {{"log.txt", kAny, "earlier\n"}},
                    {},
                    {.OutFile = "log.txt"}},
        HostileCase{"TraceIsTheFileOfStandardError",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "err.txt"},
                    Stdout::Captured,
                    {{"err.txt", "earlier\n"}},
                    2,
                    "",
                    "",
                    {{"err.txt", kAny,
                      "earlier\nvmtest: --trace: \"err.txt\" is standard error, which holds the "
                      "reports\n"}},
                    {},
                    {.ErrFile = "err.txt"}},
        HostileCase{"TraceIsDevStdoutOnAPipe",
                    VMTEST_PATH,
                    {"--turbo", "--trace", "/dev/stdout"},
                    Stdout::Pipe,
                    {},
                    2,
                    "vmtest: --trace: \"/dev/stdout\" is standard output, which holds the "
                    "console\n",
                    "",
                    {}},
        HostileCase{"TraceOnTheNullDeviceIsAllowed",
                    VMTEST_PATH,
                    {"--turbo", kNoEms, "--trace", "/dev/null"},
                    Stdout::Captured,
                    {},
                    0,
                    "",
                    "",
                    {kSwap60, kSlots}},
        HostileCase{"TraceDashIsNotStandardOutput",
                    VMSTRESS_PATH,
                    {"--turbo", "--trace", "-"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmstress: --trace: \"-\" is not a file: standard output holds the console\n",
                    "",
                    {}},
        // Closed pipes before power-on: one line where a line can go.
        HostileCase{"HelpIntoAClosedPipe",
                    VMTEST_PATH,
                    {"--help"},
                    Stdout::BrokenPipe,
                    {},
                    74,
                    "vmtest: standard output: Broken pipe\n",
                    "",
                    {}},
        HostileCase{"VersionIntoAClosedPipe",
                    VMSTRESS_PATH,
                    {"--version"},
                    Stdout::BrokenPipe,
                    {},
                    74,
                    "vmstress: standard output: Broken pipe\n",
                    "",
                    {}},
        HostileCase{"BadOptionWithStandardErrorAClosedPipe",
                    VMTEST_PATH,
                    {"--turbo=1"},
                    Stdout::Captured,
                    {},
                    2,
                    "",
                    "",
                    {},
                    {},
                    {.ErrGone = true}},
        // Board options that --ems none leaves without a board.
        HostileCase{"EmsPagesWithoutADriver",
                    VMTEST_PATH,
                    {"--ems", "none", "--ems-pages", "5"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --ems-pages: means nothing with --ems none (no EMS driver)\n",
                    "",
                    {}},
        HostileCase{"EmsFreeWithoutADriver",
                    VMSTRESS_PATH,
                    {"--ems-free=3", "--ems=none"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmstress: --ems-free: means nothing with --ems none (no EMS driver)\n",
                    "",
                    {}},
        HostileCase{"EmsSoftwareWithoutADriver",
                    VMTEST_PATH,
                    {"--ems-software", "--ems", "none"},
                    Stdout::Captured,
                    {},
                    2,
                    "vmtest: --ems-software: means nothing with --ems none (no EMS driver)\n",
                    "",
                    {}},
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

// Starts Program in Folder and returns once it holds its work files.
testrun::Started StartHolding(const char* Program, const std::vector<std::string>& Args,
                              const fs::path& Folder) {
  // The run gets the caller's folder, not one of its own, because the loop below watches a file in
  // it and the callers start other runs there or read its files later.
  testrun::RunSetup S;
  S.Args = Args;
  S.Folder = Folder.string();
  S.KeepText = {"t.json"};
  testrun::Started P = testrun::Start(Program, S);
  // The wait is bounded, so a program that fails before it takes its locks cannot hang the test.
  // When the minute is over the function returns all the same, and it is the caller's expectations
  // that then fail.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The lock is what is polled, not the file's existence: a file can be seen in the folder before
  // its owner has locked it, and a second run started in that gap would meet no lock.
  while (!LockedByAnother(Folder / "PAGETAB.MEM") && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The program is still running here. The caller owns it from now on and must pass it to
  // testrun::Wait, which ends the run's life in the test and gives its result.
  return P;
}

// The list that pages longest within the bound: it runs for a while.
const std::vector<std::string> kLongRun = {"--turbo", "--ems", "none", "--records", "12000"};

// The first run must outlast both intruders, since each of them is expected to meet its lock. That
// is why it uses the long list of records: if it ended early, the lock would be gone and the
// intruder would succeed with 0 instead of 5.
TEST(TwoRunsInOneFolder, TheSecondEndsWith5AndTheFirstVerifiesEveryRecord) {
  const fs::path Folder = testrun::MakeFolder();
  // A copy is extended, since kLongRun is constant and shared with the signal tests, which add
  // other options to it.
  std::vector<std::string> First = kLongRun;
  // The seed differs from the 2 given to the vmstress intruder below, so the two runs are not
  // asked for the same data.
  First.insert(First.end(), {"--seed", "1"});
  testrun::Started A = StartHolding(VMSTRESS_PATH, First, Folder);
  // Both programs are tried as the intruder, because they use the same two work files and so must
  // respect each other's lock as well as their own.
  struct Second {
    const char* Program;
    std::vector<std::string> Args;
  } const Seconds[] = {
      {VMSTRESS_PATH, {"--turbo", "--ems", "none", "--seed", "2"}},
      {VMTEST_PATH, {"--turbo"}},
  };
  // The intruders run one after the other, each to its end, while the first run goes on in the
  // background. Neither may disturb it, which is judged only after the loop.
  for (const Second& B : Seconds) {
    testrun::RunSetup S;
    S.Args = B.Args;
    S.Folder = Folder.string();
    const ProgramRun R = testrun::Run(B.Program, S);
    // The exit code is the run-time error's number: 5 here is the 005 of the last line checked
    // below, which is printed with three digits.
    EXPECT_EQ(R.ExitCode, 5) << R.Out << R.Err;
    // Asserted rather than expected, because back() on an empty list of lines is undefined.
    ASSERT_FALSE(R.Lines.empty());
    EXPECT_EQ(R.Lines.back(), "Runtime error 005 at InitVirtual.");
    // The run-time error is reported on standard output, with the console's other lines, so
    // standard error has to stay empty.
    EXPECT_EQ(R.Err, "");
    // Counted when the intruder has ended and the first run still works: the refused run has
    // neither added a file of its own nor removed one that is in use.
    EXPECT_EQ(R.Files.size(), 2u) << "the first run's two work files, nothing else";
  }
  // Only now is the first run waited for. Its verification covers the time in which both intruders
  // tried to open its files, so damage done by them to its pages would show here.
  const ProgramRun Ra = testrun::Wait(A);
  EXPECT_EQ(Ra.ExitCode, 0) << Ra.Out;
  EXPECT_FALSE(Ra.Lines.empty());
  // Searching backwards from position 0 can match only at the start of the line, so this is a test
  // for a prefix. The number of records that follows is left open.
  EXPECT_EQ(Ra.Lines.back().rfind("verified: all ", 0), 0u) << Ra.Out;
  // The last line alone would not show an error reported earlier, so the whole output is searched.
  EXPECT_EQ(Ra.Out.find("Runtime error"), std::string::npos);
  // Released at its end: a new run in the folder starts.
  testrun::RunSetup S;
  // The same folder is used again, now by the other program, so the release of the lock is seen
  // from outside the program that held it.
  S.Args = {"--turbo", "--ems", "none"};
  S.Folder = Folder.string();
  // A lock belongs to a running process and goes with it. The check would fail if something left
  // in the folder, and not the lock, were what refused the intruders.
  EXPECT_EQ(testrun::Run(VMTEST_PATH, S).ExitCode, 0);
  // With an error code the removal does not throw, so a folder that cannot be cleaned up does not
  // turn a passed test into a failed one.
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

// The parameter is the number of the signal that is sent.
class EndSignal : public testing::TestWithParam<int> {};

// Two things are asked of the signal at once: the program must finish its output files, and it
// must still end by the signal instead of exiting with a code, so that its parent can tell that it
// was interrupted.
TEST_P(EndSignal, LeavesAWholeJsonTraceAndEndsByTheSignal) {
  const int Sig = GetParam();
  const fs::path Folder = testrun::MakeFolder();
  std::vector<std::string> Args = kLongRun;
  // Two outputs are open when the signal comes, and both must be completed. A handler that
  // finished only the trace would pass the JSON check and fail on the reference file.
  Args.insert(Args.end(), {"--trace", "t.json", "--refs", "t.refs"});
  testrun::Started P = StartHolding(VMSTRESS_PATH, Args, Folder);
  // Well into the paging, with events on disk and more in the buffer.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // On an error file_size returns the greatest uintmax_t, which is not below the bound and so ends
  // the loop at once. The wait therefore relies on t.json being there when StartHolding returns.
  std::error_code Ec;
  // The bound is 1048576 bytes, one MiB. Raising it much would risk that the run ends before the
  // signal is sent, which the check of Exited below reports.
  while (fs::file_size(Folder / "t.json", Ec) < (uintmax_t(1) << 20) &&
         std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(P.Pid, Sig);
  // The files are read only after this: until the process is gone, its last action may still be
  // writing them.
  const ProgramRun R = testrun::Wait(P);
  // Tells a run that came to its own end from one ended by a signal. Without it, a machine fast
  // enough to finish the list first would give a puzzling mismatch of signals.
  EXPECT_FALSE(R.Exited) << "it ran to its end before the signal: " << R.Out;
  // For example, SIGHUP is 1 and shows as 129, SIGINT is 2 and shows as 130, SIGTERM is 15 and
  // shows as 143.
  EXPECT_EQ(R.Signal, Sig) << "a shell shows " << 128 + Sig;
  // The strict check is right here, unlike in the tests with a stalled reader that never resumes:
  // the trace goes to a regular file, so nothing keeps its end from being written.
  ExpectTraceJson(testfiles::ReadText(Folder / "t.json"));
  // The reference string is whole too, and says that the run was cut.
  replay::RefString Refs;
  // Filled by the reader with its reason for refusing the file, and shown when the expectation
  // fails.
  std::string Message;
  EXPECT_TRUE(replay::ReadRefFile((Folder / "t.refs").string(), Refs, Message)) << Message;
  // Reading the file well is not enough: a cut run must not pass for a complete one, so the mark
  // of a regular shutdown has to be absent.
  EXPECT_FALSE(Refs.ShutDown);
  fs::remove_all(Folder, Ec);
}

// Each signal is a separate test with a folder and a process of its own, named by EndSignalName,
// so a failure tells which signal was handled differently.
INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         hostile::EndSignalName);

// vmstress traced into a FIFO whose reader has stopped: started, and running
// with its trace's write waiting for room.
struct StalledRun {
  // The order of the members matters. They are initialised as declared, so the folder exists
  // before the reader makes its FIFO in it, and both exist before the constructor's body starts
  // the program.
  fs::path Folder = testrun::MakeFolder();
  // The name must be the one passed to --trace below, or the program would write a regular file
  // and the pipe would stay empty. No room is asked for, so the pipe keeps its default size.
  HeldReader Reader{Folder / "t.json"};
  // Empty until the constructor's body assigns it, after the reader is in place.
  testrun::Started P;

  // The constructor only waits for the stall and does not judge it, because a fatal assertion
  // cannot be used in a constructor. So each test first asserts Full() itself.
  StalledRun() {
    testrun::RunSetup S;
    S.Args = kLongRun;
    // The long list matters here too: the run has to produce more trace than the pipe can hold, or
    // its writer would never have to wait.
    S.Args.insert(S.Args.end(), {"--trace", "t.json"});
    S.Folder = Folder.string();
    P = testrun::Start(VMSTRESS_PATH, S);
    // Bounds the wait for a program that ends or fails before it has filled the pipe. The loop
    // then stops with Full() false, and the test's assertion reports it.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Reader.Full() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Runs also when an assertion leaves the test early. The folder goes while the reader may still
  // hold the FIFO open, which is allowed: removing the name does not close the descriptor, and the
  // members are destroyed after this body.
  ~StalledRun() {
    std::error_code Ec;
    fs::remove_all(Folder, Ec);
  }
};

// The time a signalled run has to end, shared by the wait for the process and by the reading of
// the pipe. It must stay longer than the program's own patience with a reader that does not read.
constexpr auto kSignalEnds = std::chrono::seconds(1);

// Kept apart from EndSignal, though the parameter is the same, so that its tests are instantiated
// with their own set of signals.
class StalledReader : public testing::TestWithParam<int> {};

// The reader never reads again: the signal ends the run all the same, and
// the trace is whole up to where the pipe took it.
TEST_P(StalledReader, TheSignalEndsTheRunWithinASecond) {
  // The signal to send, one of the three listed in the instantiation below.
  const int Sig = GetParam();
  StalledRun Run;
  // The signal has to arrive while a write is blocked. With room left in the pipe the test would
  // pass without having tried that.
  ASSERT_TRUE(Run.Reader.Full()) << "the trace never filled its pipe";
  ::kill(Run.P.Pid, Sig);
  // Wait takes milliseconds as an int, so the one second becomes 1000. A run that uses them up is
  // reported as Killed, which is how a handler stuck in its write would show.
  const ProgramRun R = testrun::Wait(Run.P, int(std::chrono::milliseconds(kSignalEnds).count()));
  EXPECT_FALSE(R.Killed) << "still running a second after the signal";
  // Giving up on the reader must not change how the run ends: it is still the signal, not an exit
  // code for a failed output.
  EXPECT_EQ(R.Signal, Sig) << "a shell shows " << 128 + Sig;
  // Holds what can be read of a trace that need not be complete: its events so far, and whether it
  // was ended or cut.
  tracejson::Growing G;
  // The bytes outlive the writer, because a pipe keeps them as long as a descriptor is open on it,
  // and the reader's is. This is the first read, so the text starts at the trace's first byte.
  EXPECT_TRUE(tracejson::ReadGrowing(Run.Reader.Now(), G)) << "whole events up to the cut";
  // More than one is asked for, so that a trace with nothing but its opening event does not pass.
  EXPECT_GE(G.Events.size(), 2u);
  // The pipe was full and nobody emptied it, so the closing part cannot have fitted. An ended
  // trace here would mean that the stall had not been real.
  EXPECT_FALSE(G.Ended);
}

// The reader resumes once the signal has come: it receives the whole trace,
// each byte once, though the signal came while a write of it was waiting.
TEST_P(StalledReader, AReaderThatResumesGetsTheWholeTrace) {
  // The start is the same as in the test above. The difference is what happens after the signal:
  // the pipe is emptied before the process is waited for.
  const int Sig = GetParam();
  StalledRun Run;
  ASSERT_TRUE(Run.Reader.Full()) << "the trace never filled its pipe";
  ::kill(Run.P.Pid, Sig);
  // Set by UntilEnd: true when the writer has closed its end, false when the time ran out first.
  // The text alone would not tell the two apart.
  bool Whole = false;
  // This must come before Wait. The program needs the room that reading makes to write the rest of
  // its trace, so waiting first would leave it stalled and repeat the test above.
  const std::string Text =
      Run.Reader.UntilEnd(std::chrono::steady_clock::now() + kSignalEnds, Whole);
  // The writer's end should be closed by now, so this second covers only the process's way out.
  const ProgramRun R = testrun::Wait(Run.P, 1000);
  EXPECT_TRUE(Whole) << "the trace's writer was still there a second after the signal";
  EXPECT_FALSE(R.Killed);
  EXPECT_EQ(R.Signal, Sig);
  tracejson::Growing G;
  // The interrupted write is the risk here: bytes sent twice or skipped where the signal struck
  // would break an event in the middle of the text, and the reader would refuse it.
  EXPECT_TRUE(tracejson::ReadGrowing(Text, G));
  // On failure the last 300 characters are shown, where the end should be. A text of 1000 is shown
  // from 700 on, and one of 300 or fewer from 0, because the unsigned subtraction would otherwise
  // wrap round and substr would throw.
  EXPECT_TRUE(G.Ended && !G.Cut) << Text.substr(Text.size() > 300 ? Text.size() - 300 : 0);
  // The tolerant reader accepts a trace still being written, so the strict check for a complete
  // one follows it.
  ExpectTraceJson(Text);
}

// The list of signals is that of EndSignal, so each one is tried both with a trace going to a file
// and with one that is stuck.
INSTANTIATE_TEST_SUITE_P(Signals, StalledReader, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         hostile::EndSignalName);

// The reader goes away while the trace waits for it: the run goes on to its
// end, with the one line of a failed output and 74.
TEST(ReaderGone, TheRunEndsWith74AndOneLine) {
  // No signal is sent in this test: the only disturbance is the loss of the reader while a write
  // waits for it.
  StalledRun Run;
  // Without a blocked write, the program would find the broken pipe at its next write, which is a
  // different path from being woken out of a waiting one.
  ASSERT_TRUE(Run.Reader.Full()) << "the trace never filled its pipe";
  ::close(Run.Reader.Fd);
  // Reader is still destroyed at the end of the test, and the closed number may by then belong to
  // another file. The value -1, the one a reader starts with, says that it holds no descriptor.
  Run.Reader.Fd = -1;
  // A minute and not a second: the run is not cut short here but has the rest of its long list to
  // work through.
  const ProgramRun R = testrun::Wait(Run.P, 60000);
  EXPECT_FALSE(R.Killed) << "still waiting for a reader that has gone";
  // A write to a pipe without readers raises SIGPIPE, whose default action ends the process. Such
  // an end would show here as a signal instead of an exit.
  EXPECT_TRUE(R.Exited) << "signal " << R.Signal;
  // The same code as for a trace on the full device in the table: the work was done, but an output
  // was lost.
  EXPECT_EQ(R.ExitCode, 74);
  // The whole of standard error is compared, so a message repeated for each later failed write
  // would fail the test.
  EXPECT_EQ(R.Err, "Trace file t.json not written: Broken pipe\n");
  ASSERT_FALSE(R.Lines.empty());
  // The lost trace must not harm the run itself: its records are still verified to the last, and
  // the exit code alone tells of the failed output.
  EXPECT_EQ(R.Lines.back().rfind("verified: all ", 0), 0u) << R.Out;
}

// SIGHUP while SIGINT's last action waits for the reader: the last action
// runs once, so the reader receives one whole trace with one end.
TEST(SecondEndSignal, DoesNotRunTheLastActionAgain) {
  // The stalled pipe is what makes the overlap possible: it holds the first signal's action in its
  // write for long enough to send a second signal.
  StalledRun Run;
  // If the pipe had room, the first signal could end the process before the second is sent, and
  // nothing would be tested.
  ASSERT_TRUE(Run.Reader.Full()) << "the trace never filled its pipe";
  ::kill(Run.P.Pid, SIGINT);
  // Long enough for the first handler to be waiting, well inside its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(Run.P.Pid, SIGHUP);
  // Reading starts only after both signals are sent. Begun earlier, it would release the first
  // action before the second signal could meet it.
  bool Whole = false;
  const std::string Text =
      Run.Reader.UntilEnd(std::chrono::steady_clock::now() + kSignalEnds, Whole);
  const ProgramRun R = testrun::Wait(Run.P, 1000);
  EXPECT_TRUE(Whole);
  // Both signals may be pending when the last action is over, and the test does not fix which of
  // them ends the process.
  EXPECT_TRUE(R.Signal == SIGINT || R.Signal == SIGHUP) << R.Signal;
  tracejson::Growing G;
  // A last action run twice would write a second end behind the first, and the reader refuses text
  // after the end.
  EXPECT_TRUE(tracejson::ReadGrowing(Text, G)) << "nothing after the end";
  EXPECT_TRUE(G.Ended && !G.Cut);
}

// A real-time run's trace holds its header and the process's name from the
// start, before the console's first line, through the start-up pause.
TEST(TraceAsItIsWritten, HoldsItsHeaderBeforeTheFirstPause) {
  // A plain folder and a regular file serve here, not StalledRun: the trace is looked at from
  // outside while the program pauses by itself.
  const fs::path Folder = testrun::MakeFolder();
  testrun::RunSetup S;
  // There is no --turbo, unlike in the other traced runs, because the start-up pause being looked
  // at belongs to a run in real time.
  S.Args = {"--trace", "t.json"};
  S.Folder = Folder.string();
  // Sending standard output to a file lets the test see the first line as soon as it is written.
  // Its text is otherwise available only from the result, when the run is over.
  S.OutFile = "out.txt";
  testrun::Started P = testrun::Start(VMTEST_PATH, S);
  // Bounds the wait for the first line. The checks below are made in any case, and they need only
  // the trace.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code Ec;
  // True once the console has written at least one byte. Ec is looked at first because a missing
  // out.txt makes file_size return the greatest uintmax_t, which would count as printed.
  auto Printed = [&] {
    const uintmax_t N = fs::file_size(Folder / "out.txt", Ec);
    return !Ec && N > 0;
  };
  while (!Printed() && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tracejson::Growing G;
  // Read while the program is alive, so the trace has no end yet and only the tolerant reader
  // suits it. If the header were still in the program's buffer, the file would be empty at this
  // moment.
  EXPECT_TRUE(tracejson::ReadGrowing(testfiles::ReadText(Folder / "t.json"), G));
  // Asserted, because the next check takes the first event and there must be one.
  ASSERT_GE(G.Events.size(), 1u) << "an empty trace while the program pauses";
  EXPECT_EQ(G.Events[0]["name"].Str, "process_name");
  // Confirms that the trace was read in the middle of the run. After a finished one, the header's
  // presence would say nothing about when it was written.
  EXPECT_FALSE(G.Ended);
  ::kill(P.Pid, SIGTERM);
  // A second is enough only if the signal also interrupts a pause in real time and does not wait
  // for its end.
  const ProgramRun R = testrun::Wait(P, 1000);
  EXPECT_EQ(R.Signal, SIGTERM);
  fs::remove_all(Folder, Ec);
}

// Under a limit on the address space, from the least that the program starts
// in up to what the whole run needs, a traced run ends in 0 or with the one
// line of host memory refused and 71, leaving no trace or a whole one; one
// of the limits refuses the trace's own buffer.
TEST(TraceUnderAnAddressLimit, EndsWith71AndOneLineOrRuns) {
#if defined(__SANITIZE_ADDRESS__)
  TAVEMOR_SKIP_BY_DESIGN("the sanitizers' runtime reserves more address space than any such "
                         "limit");
#endif
  // In bytes the step is 131072 and the range runs from 2 MiB to 24 MiB, so each loop tries at
  // most (24576 - 2048) / 128 = 176 limits. A larger step would be faster but could jump over the
  // narrow band in which the trace's buffer is what does not fit.
  constexpr rlim_t kKiB = 1024, kStep = 128 * kKiB, kFrom = 2048 * kKiB, kTo = 24576 * kKiB;
  rlim_t Least = kFrom;
  // Finds the least limit in which the program can start at all. Below it the system may fail to
  // load the program, with an exit code or a signal that is not the program's own answer and that
  // the second loop could not judge.
  for (; Least < kTo; Least += kStep) {
    testrun::RunSetup S;
    // A cheap probe: it prints one text and ends before the machine is powered on, so it needs
    // little beyond the start itself.
    S.Args = {"--version"};
    S.AddressLimit = Least;
    // Least keeps the first limit that worked. If none does, the loop leaves it at kTo, which the
    // steps hit exactly, and the assertion below fails.
    if (testrun::Run(VMTEST_PATH, S).ExitCode == 0) break;
  }
  ASSERT_LT(Least, kTo) << "--version never ran";
  // Both are gathered over the whole loop: whether some limit refused the trace's buffer, and
  // whether some limit was enough for the run.
  bool TraceRefused = false, Ran = false;
  // The number of bytes is optional, so both "x: the host refused memory" and "x: the host refused
  // 4096 bytes of memory" fit. The part before the colon excludes line breaks and regex_match
  // needs the whole text, so a second line does not fit.
  const std::regex Refused("[^\n]*: the host refused ([0-9]+ bytes of )?memory\n");
  // Climbs from the least limit and stops at the first run that succeeds. The refusals met on the
  // way come from different points of the start-up, as each step lets the program get a little
  // further.
  for (rlim_t Limit = Least; Limit < kTo && !Ran; Limit += kStep) {
    // Adds the limit to each failure message inside the loop, for example 2048 KiB, since the same
    // checks are repeated for many limits.
    SCOPED_TRACE(std::to_string(Limit / 1024) + " KiB");
    testrun::RunSetup S;
    S.Args = {"--turbo", "--trace", "t.json"};
    S.AddressLimit = Limit;
    // No folder is given, so the test has no path to read the trace from. Its text has to come
    // back with the result, and R.Text gives it below.
    S.KeepText = {"t.json"};
    const ProgramRun R = testrun::Run(VMTEST_PATH, S);
    // An allocation failure that nobody catches ends the process by a signal, as an uncaught
    // exception does through abort. That is what this assertion rules out.
    ASSERT_TRUE(R.Exited) << "signal " << R.Signal << ": " << R.Err;
    ASSERT_TRUE(R.ExitCode == 0 || R.ExitCode == 71) << R.ExitCode << ": " << R.Err;
    // Ends the loop after this turn, once the checks below have been made for the successful run
    // too.
    Ran = R.ExitCode == 0;
    if (Ran) {
      EXPECT_EQ(R.Err, "");
    } else {
      EXPECT_TRUE(std::regex_match(R.Err, Refused)) << R.Err;
    }
    // Once true it stays true. The message has to begin with these words, so a refusal of some
    // other memory does not count.
    TraceRefused = TraceRefused || R.Err.rfind("The trace's buffer: ", 0) == 0;
    // A run refused before it made its trace leaves no file, which is accepted. A file that is
    // there must be complete, after a refusal as well as after a good run.
    if (R.Files.count("t.json")) ExpectTraceJson(R.Text("t.json"));
  }
  // If kTo is no longer enough, the program has come to need more memory than this test allows
  // for, and the loop never saw a success.
  EXPECT_TRUE(Ran) << "the run needs more than " << kTo << " bytes";
  // Keeps the test from passing without its main case. If the buffer's size or the order of the
  // allocations changes, the steps may miss it, and this line tells.
  EXPECT_TRUE(TraceRefused) << "no limit refused the trace's buffer alone";
}

} // namespace
