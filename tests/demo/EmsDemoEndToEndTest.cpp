// The demonstration as a user runs it, on PCs with and without expanded
// memory: the EMS report ahead of the banner, the listing, the work files.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Only the version and the mapping kind vary; the page counts are fixed, so this fits only a PC
// with 128 EMS pages, 96 of them free. The frame's segments step by 400h paragraphs, which is 16
// KB, one EMS page.
Lines EmsReport(const char* Version, const char* Mapping) {
  return {std::string("LIM Expanded Memory Manager, version ") + Version + " is ready for use.",
          "",
          "There are a total of 128 expanded memory pages present in this system.",
          "  96 of those pages are available for your usage.",
          "",
          "96 EMS page(s) allocated.",
          "",
          "The base address of the EMS page frame is - E000h",
          "",
          "4 physical pages.",
          "0 E000h 0000h",
          "1 E400h 0001h",
          "2 E800h 0002h",
          "3 EC00h 0003h",
          std::string("EMS implementation is likely in ") + Mapping};
}

struct DemoCase {
  const char* Name;
  const char* Args;
  // The lines expected ahead of the banner, compared whole and in order.
  Lines Report;
  const char* Statistics;
  // Expected length of VIRTUAL.MEM in units of 8192 bytes; each case gives the same number as
  // NumOBlock in its Statistics.
  uintmax_t Frames;
};

class EmsDemoTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(EmsDemoTest, ReportsTheDriverThenRunsTheWholeDemonstration) {
  const DemoCase& C = GetParam();
  testrun::RunSetup S;
  S.Args = testrun::Words(std::string("--turbo ") + C.Args);
  const testrun::ProgramRun R = testrun::Run(VMTEST_PATH, S);
  ASSERT_EQ(R.ExitCode, 0);
  Lines Expected = C.Report;
  Expected.push_back("Tavemor virtual memory system version, 1.00 (February 27, 1992).");
  Expected.push_back("Started anew.");
  Expected.push_back(C.Statistics);
  // Eighteen is nine records of two lines. Stopping here on short output keeps the iterator range
  // and the index at At below within R.Lines.
  ASSERT_GE(R.Lines.size(), Expected.size() + 18);
  EXPECT_EQ(Lines(R.Lines.begin(), R.Lines.begin() + long(Expected.size())), Expected);
  // At most one line about the second link, then two lines per record.
  size_t At = Expected.size();
  if (R.Lines[At].rfind("The second link in the list has an even random number, ", 0) == 0) ++At;
  // With the optional line already stepped over, the count must be exact, so extra output after
  // the last record fails too.
  ASSERT_EQ(R.Lines.size(), At + 18);
  // The sentence's words from last to first, the order in which the records are listed.
  const char* Words[] = {"street.", "the", "down", "ran", "cat", "a", "and", "dog", "A"};
  for (int I = 0; I < 9; ++I) {
    EXPECT_EQ(R.Lines[At + size_t(2) * I], "Record number " + std::to_string(I + 1));
    const std::string& Has = R.Lines[At + size_t(2) * I + 1];
    EXPECT_EQ(Has.rfind("Has random number ", 0), 0u) << Has;
    // The random number itself is not judged, only that eight spaces and the word end the line:
    // for "cat", the last eleven characters.
    EXPECT_TRUE(Has.size() > 8 &&
                Has.compare(Has.size() - std::strlen(Words[I]) - 8, 8, "        ") == 0 &&
                Has.substr(Has.size() - std::strlen(Words[I])) == Words[I])
        << Has;
  }
  EXPECT_EQ(R.Size("VIRTUAL.MEM"), C.Frames * 8192);
  EXPECT_EQ(R.Size("PAGETAB.MEM"), 3584u);
}

// The 96 EMS pages of 16 KB hold two 8192-byte frames each, so the cases with a driver expect 60 +
// 192 = 252 frames against 60 without. The names become part of the test names, so they must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pcs, EmsDemoTest,
    ::testing::Values(DemoCase{"DefaultPc", "", EmsReport("4.0", "HARDWARE."),
                               "MemAvail: 500000 NumOBlock: 252 SystemMem: 8480", 252},
                      DemoCase{"Version32", "--ems 3.2", EmsReport("3.2", "HARDWARE."),
                               "MemAvail: 500000 NumOBlock: 252 SystemMem: 8480", 252},
                      DemoCase{"SoftwareMapping", "--ems-software", EmsReport("4.0", "SOFTWARE."),
                               "MemAvail: 500000 NumOBlock: 252 SystemMem: 8480", 252},
                      DemoCase{"NoEms",
                               "--ems none",
                               {"The LIM Expanded Memory Manager is not installed."},
                               "MemAvail: 500000 NumOBlock: 60 SystemMem: 8480",
                               60}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
