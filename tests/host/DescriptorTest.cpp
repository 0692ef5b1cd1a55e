// The host's descriptor writes and its clock: nanoseconds that carry into the
// seconds, and a write that fails during a last action given up at once.
#include "host/Descriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

long long Nanos(const timespec& T) {
  return (long long)T.tv_sec * 1'000'000'000LL + T.tv_nsec;
}

// A reading taken while the clock's second turns lies between the readings
// around it, to the nanosecond: the seconds and the nanoseconds are one sum.
TEST(MonotonicNs, CarriesTheNanosecondsAcrossASecondBoundary) {
  timespec Before{}, After{};
  long long Reading = 0;
  // Each try spans a call; within two seconds one spans a boundary.
  for (int Tries = 0; Tries < 100'000'000; ++Tries) {
    ::clock_gettime(CLOCK_MONOTONIC, &Before);
    Reading = host::MonotonicNs();
    ::clock_gettime(CLOCK_MONOTONIC, &After);
    if (Before.tv_sec != After.tv_sec) break;
  }
  ASSERT_NE(Before.tv_sec, After.tv_sec) << "no call spanned a second boundary";
  EXPECT_GE(Reading, Nanos(Before));
  EXPECT_LE(Reading, Nanos(After));
}

// The descriptors whose writes fail as a last action may meet them.
struct Failing {
  const char* Name;
  int Error;
  int (*Open)(); // a descriptor whose every write fails with Error
};

int BrokenPipe() {
  int Ends[2];
  if (::pipe2(Ends, O_CLOEXEC) != 0) return -1;
  ::close(Ends[0]);
  return Ends[1];
}

int FullDevice() {
  return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
}

void PrintTo(const Failing& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class FailedLastWrite : public testing::TestWithParam<Failing> {};

// A write with a deadline seconds away returns its error at once; the
// deadline bounds the waits for a slow reader, not the failures.
TEST_P(FailedLastWrite, IsGivenUpAtOnce) {
  const Failing& Case = GetParam();
  const auto Was = std::signal(SIGPIPE, SIG_IGN);
  const int Fd = Case.Open();
  ASSERT_GE(Fd, 0);
  const long long Start = host::MonotonicNs();
  const int Error = host::WriteBefore(Fd, std::string(100'000, 'x'), Start + 5'000'000'000LL);
  const long long Spent = host::MonotonicNs() - Start;
  ::close(Fd);
  std::signal(SIGPIPE, Was);
  EXPECT_EQ(Error, Case.Error);
  EXPECT_LT(Spent, 1'000'000'000LL) << "waited on for the deadline";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailedLastWrite,
                         testing::Values(Failing{"BrokenPipe", EPIPE, BrokenPipe},
                                         Failing{"FullDevice", ENOSPC, FullDevice}),
                         [](const testing::TestParamInfo<Failing>& I) {
                           return std::string(I.param.Name);
                         });

} // namespace
