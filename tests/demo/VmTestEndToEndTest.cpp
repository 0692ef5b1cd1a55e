// vmtest as a user runs it: the built program in a fresh folder of its own,
// its standard output and error apart, its exit code and the files it leaves.
#include "tests/demo/VmTestListing.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace vmtestlisting;
using testrun::ProgramRun;

// Runs vmtest with Args in a new folder, its standard output and error apart.
ProgramRun RunVmtest(const std::vector<std::string>& Args) {
  // Only the arguments are set here; the tests that need host limits or another program fill in a
  // RunSetup of their own.
  testrun::RunSetup S;
  S.Args = Args;
  return testrun::Run(VMTEST_PATH, S);
}

// One machine set-up and what the demonstration must report for it. Frames repeats the NumOBlock
// figure of Statistics as a number, because the expected swap file size is computed from it: 60
// frames give 60 * 8192 = 491520 bytes.
struct DemoCase {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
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
    // Each attempt gets a new folder, so the file checks below never see what an earlier attempt
    // left.
    const ProgramRun R = RunVmtest(C.Args);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    const std::vector<std::string>& Lines = R.Lines;
    // The banner is searched for instead of being expected on the first line, so output ahead of
    // it does not fail the test.
    const auto Banner =
        std::find(Lines.begin(), Lines.end(),
                  "Tavemor virtual memory system version, 1.00 (February 27, 1992).");
    // This must come before the next check, since Banner + 2 is not a valid iterator when the
    // banner is missing. Together the two make Banner[1] and Banner[2] readable.
    ASSERT_NE(Banner, Lines.end());
    ASSERT_LT(Banner + 2, Lines.end());
    EXPECT_EQ(Banner[1], "Started anew.");
    EXPECT_EQ(Banner[2], C.Statistics);
    // ParseListing skips ahead to the statistics line by itself, then accepts the optional
    // second-link line and exactly 18 more, so any extra line at the end of the output fails here.
    const Listing L = ParseListing(std::vector<std::string>(Banner, Lines.end()));
    // A fatal failure inside the helper only returns from the helper; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectListingRules(L));
    EXPECT_EQ(R.Out.find("static sheets remain."), std::string::npos);
    EXPECT_EQ(R.Out.back(), '\n');
    // No growth: the swap file holds one record per frame.
    EXPECT_EQ(R.Size("VIRTUAL.MEM"), C.Frames * 8192);
    // The same size is expected in all three cases: unlike the swap file, this one does not grow
    // with the number of frames.
    EXPECT_EQ(R.Size("PAGETAB.MEM"), 3584u);
    EXPECT_EQ(R.Files.size(), 2u);
  }
}

// SystemMem is what the heap keeps beside its 8 KiB frames: 500000 - 60 * 8192 = 8480, and 100000
// - 12 * 8192 = 1696. The default PC adds two frames for each of its 96 free EMS pages, 60 + 192 =
// 252. The cases also cover both spellings of an option's value, after a space and after an equals
// sign.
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

// The host's limits on a run: a file size limit counts the work files alone,
// since the PC's memory and the board's are plain memory; a limit on the
// address space that refuses the board its memory ends the run with one line
// and the operating-system failure code.
struct LimitCase {
  const char* Name;
  std::vector<std::string> Args;
  // RLIM_INFINITY leaves the run without that limit; each case below sets just one of the two.
  rlim_t FileLimit, AddressLimit;
  int ExitCode;
  const char* Says; // the start of the last line of the output, or of standard error
};

class VmTestUnderHostLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(VmTestUnderHostLimits, RunsToItsEndOrSaysWhy) {
  const LimitCase& C = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // Only the case with an address limit is affected; the file limit cases still run in a sanitizer
  // build.
  if (C.AddressLimit != RLIM_INFINITY)
    TAVEMOR_SKIP_BY_DESIGN("the sanitizers' runtime reserves more address space than any limit");
#endif
  testrun::RunSetup S;
  S.Args = C.Args;
  S.FileLimit = C.FileLimit;
  S.AddressLimit = C.AddressLimit;
  const ProgramRun R = testrun::Run(VMTEST_PATH, S);
  EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Out << R.Err;
  // By default the host kills a process that writes past its file size limit with SIGXFSZ. The run
  // has to end through its own exit code instead.
  EXPECT_EQ(R.Signal, 0);
  if (C.ExitCode == 0) {
    EXPECT_EQ(R.Err, "");
  } else {
    // The message may be on either stream: standard error is taken when it holds anything,
    // otherwise the last line of the output. If both are empty, Said is empty and the check below
    // fails.
    const std::string Said = R.Err.empty() ? (R.Lines.empty() ? "" : R.Lines.back()) : R.Err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Said.rfind(C.Says, 0), 0u) << Said;
  }
}

// The file limit applies to each file, and the swap file is the larger one. It takes 60 * 8 = 480
// KiB without EMS, which fits in 1000 KiB but not in 128, and 252 * 8 = 2016 KiB on the default
// PC, just under 2040. The board's 2048 pages of 16 KiB make 33554432 bytes, twice the 16 MiB
// address limit.
INSTANTIATE_TEST_SUITE_P(
    Limits, VmTestUnderHostLimits,
    ::testing::Values(
        LimitCase{"NoEmsIn1000KiB",
                  {"--turbo", "--ems", "none"},
                  rlim_t(1000) * 1024,
                  RLIM_INFINITY,
                  0,
                  ""},
        LimitCase{"DefaultPcIn2040KiB", {"--turbo"}, rlim_t(2040) * 1024, RLIM_INFINITY, 0, ""},
        LimitCase{"SwapFileBeyond128KiB",
                  {"--turbo", "--ems", "none"},
                  rlim_t(128) * 1024,
                  RLIM_INFINITY,
                  101,
                  "Runtime error 101 at "},
        LimitCase{"BoardBeyondTheAddressSpace",
                  {"--turbo", "--ems-pages", "2048"},
                  RLIM_INFINITY,
                  rlim_t(16) << 20,
                  71,
                  "The EMS board's memory: the host refused 33554432 bytes of memory\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct BadCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says; // a part of the line on standard error
};

class VmTestBadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(VmTestBadOptions, ExitWith2AndOneLineOnStandardErrorAndRunNothing) {
  const BadCase& C = GetParam();
  const ProgramRun R = RunVmtest(C.Args);
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_EQ(R.Out, "");
  // Needed for the next check: with an empty string, find returns npos and size() - 1 wraps round
  // to the same value, so the comparison would pass.
  ASSERT_FALSE(R.Err.empty());
  // The first line break is also the last character, which means exactly one complete line.
  EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << "one line: " << R.Err;
  EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
  EXPECT_TRUE(R.Files.empty()) << "no file may be created";
}

// Each expected text is the option or word at fault, so the message has to name it. The leftover
// word is tried both after and before a valid option.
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
  const ProgramRun R = RunVmtest({"--help"});
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out.rfind("Usage: vmtest", 0), 0u) << R.Out;
  for (const char* Option : {"--heap", "--ems", "--turbo", "--speaker", "--help"})
    EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
  // The demonstration prints this line right after its banner, so its absence shows that help
  // ended the program before the run.
  EXPECT_EQ(R.Out.find("Started anew."), std::string::npos);
  EXPECT_TRUE(R.Files.empty());
}

// The whole help of each program, every line filled with words up to its
// last column (79) and the next word carried to a line of its own.
const char* const kMachineHelp = R"(Machine options:
  --heap BYTES        conventional heap: a multiple of 8 from 8 to 622592
                      (below segment A000h); default 500000
  --ems none|3.2|4.0  the EMS driver's version, or none for no driver; default
                      4.0
  --ems-pages N       EMS pages in all, 1 to 2048; default 128
  --ems-free N        EMS pages free, 0 to the pages in all; default 96, or all
                      of them with --ems-pages alone
  --ems-software      the driver copies pages in and out of plain windows
                      instead of mapping them
  --turbo             virtual clock: delays and tones take no time; default
                      real time
  --speaker FILE.wav  render the run's tones to FILE.wav; default none
)";

struct HelpCase {
  const char* Name;
  const char* Program;
  std::string Text;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const HelpCase& C, std::ostream* Os) {
  *Os << C.Name << " --help";
}

class ProgramHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ProgramHelp, IsTheWholeTextWithEachLineFilledToItsLastColumn) {
  testrun::RunSetup S;
  S.Args = {"--help"};
  const ProgramRun R = testrun::Run(GetParam().Program, S);
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Err, "");
  // The comparison is exact, so a change to any option's wording, default or line breaks in either
  // program must be made in the texts here too.
  EXPECT_EQ(R.Out, GetParam().Text);
}

const std::string kVmtestHelp = R"(Usage: vmtest [options]
Runs the word-list demonstration of the virtual memory manager on an
emulated PC, in the current folder (it leaves VIRTUAL.MEM and PAGETAB.MEM).

Options:
  --help              show this help and end
  --version           show the version and end
  --trace FILE        write the pager's events to FILE (Trace Event Format
                      JSON); default none
  --refs FILE         write the reference string (every event the replacement
                      policy sees) to FILE, for vmreplay; default none

)" + std::string(kMachineHelp);

// The options shared with vmtest are written out again here, so a change to one of them has to be
// made in both texts; only the machine options come from a common string.
const std::string kVmstressHelp = R"(Usage: vmstress [options]
Runs a list of records through the virtual memory manager on the emulated PC,
then on host memory, and verifies every record.

Options:
  --help              show this help and end
  --version           show the version and end
  --trace FILE        write the pager's events to FILE (Trace Event Format
                      JSON); default none
  --refs FILE         write the reference string (every event the replacement
                      policy sees) to FILE, for vmreplay; default none
  --records N         records in the list, 1 to 12000; default 10000
  --seed S            seed of the workload, 0 to 4294967295; default 1

)" + std::string(kMachineHelp);

INSTANTIATE_TEST_SUITE_P(Programs, ProgramHelp,
                         ::testing::Values(HelpCase{"vmtest", VMTEST_PATH, kVmtestHelp},
                                           HelpCase{"vmstress", VMSTRESS_PATH, kVmstressHelp}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
