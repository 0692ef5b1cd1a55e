// vmstress's swap-file line: its time is that of the reads and the writes
// together, and its share is that time in percent of the run it names, both
// for figures given and for a real run whose share is known within a range.
#include "demo/IoFloor.h"
#include "pc/Files.h"
#include "tests/support/TestPc.h"
#include "vmem/VirtMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct LineCase {
  const char* Name;
  pc::FileTimes Times;
  double RunSeconds;
  const char* Line;
};

class IoLineOf : public testing::TestWithParam<LineCase> {};

TEST_P(IoLineOf, AddsReadsToWritesAndTakesTheirShareOfTheRun) {
  const LineCase& C = GetParam();
  EXPECT_EQ(VmStress::IoLine(C.Times, C.RunSeconds, 2.5), C.Line);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, IoLineOf,
    testing::Values(
        LineCase{"ReadsAndWrites",
                 {10, 5, 1'500'000'000, 500'000'000},
                 4.0,
                 "  swap file: 10 reads, 5 writes in 2.000 s, 50% of the run (every write and 1 "
                 "read in 16 timed, adding about 2.5 ns a transfer)"},
        LineCase{"WritesOnly",
                 {0, 3, 0, 250'000'000},
                 1.0,
                 "  swap file: 0 reads, 3 writes in 0.250 s, 25% of the run (every write and 1 "
                 "read in 16 timed, adding about 2.5 ns a transfer)"},
        LineCase{"NoRun",
                 {1, 0, 1000, 0},
                 0.0,
                 "  swap file: 1 reads, 0 writes in 0.000 s, 0% of the run (every write and 1 "
                 "read in 16 timed, adding about 2.5 ns a transfer)"}),
    [](const auto& I) { return std::string(I.param.Name); });

double ShareOf(const std::string& Line) {
  unsigned long long Reads = 0, Writes = 0;
  double Seconds = -1, Share = -1;
  std::sscanf(Line.c_str(), "  swap file: %llu reads, %llu writes in %lf s, %lf%%", &Reads, &Writes,
              &Seconds, &Share);
  return Share;
}

// A run of the swap file's transfers alone (reads and rewrites of records
// already there, most of them the reads whose time is sampled), then as
// long again Idle times over without them: its share is about
// 100 / (1 + Idle) percent, less the calls around the transfers (about half
// of the run in the sanitizers' build).
struct ShareCase {
  const char* Name;
  int Idle;
  double Least, Most;
};

class IoShareOfARun : public testing::TestWithParam<ShareCase> {};

// One run of the case: the swap-file line it ends with.
std::string ShareLineOf(const ShareCase& C) {
  const testpc::ScopedPc Pc;
  VmStress::TimeSwapFile();
  pc::File F;
  pc::FileCreate(F, VirtMem::SwapFileName, 8192);
  std::vector<uint8_t> Rec(8192, 7);
  constexpr uint32_t kRecords = 2000;
  for (uint32_t R = 0; R < kRecords; ++R)
    pc::FileWrite(F, Rec.data());
  VmStress::StartIoTiming();
  using Clock = std::chrono::steady_clock;
  const auto Begun = Clock::now();
  for (uint32_t R = 0; R < kRecords; ++R) {
    pc::FileSeek(F, (R * 104729u) % kRecords);
    pc::FileWrite(F, Rec.data());
  }
  for (int Round = 0; Round < 4; ++Round)
    for (uint32_t R = 0; R < kRecords; ++R) {
      pc::FileSeek(F, (R * 7919u) % kRecords);
      pc::FileRead(F, Rec.data());
    }
  const auto Transfers = Clock::now() - Begun;
  while (Clock::now() - Begun < Transfers * (1 + C.Idle)) {
  }
  std::string Line =
      VmStress::IoFloorLine(std::chrono::duration<double>(Clock::now() - Begun).count());
  pc::FileClose(F);
  return Line;
}

// The median of five runs: one read in sixteen stands for the rest, so a
// sampled read that the host preempts counts sixteen times, and on a busy
// machine a single run's share may land far from the truth.
TEST_P(IoShareOfARun, IsThePartOfTheRunSpentOnTheFile) {
  const ShareCase& C = GetParam();
  std::vector<double> Shares;
  std::string Lines;
  for (int Run = 0; Run < 5; ++Run) {
    const std::string Line = ShareLineOf(C);
    EXPECT_EQ(Line.rfind("  swap file: 8000 reads, 2000 writes in ", 0), 0u) << Line;
    Shares.push_back(ShareOf(Line));
    Lines += Line + "\n";
  }
  std::sort(Shares.begin(), Shares.end());
  EXPECT_GE(Shares[2], C.Least) << Lines;
  EXPECT_LE(Shares[2], C.Most) << Lines;
}

INSTANTIATE_TEST_SUITE_P(Runs, IoShareOfARun,
                         testing::Values(ShareCase{"TransfersAlone", 0, 40, 115},
                                         ShareCase{"ATenthTransfers", 9, 2, 16}),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace
