// The ending signals' last action takes only the dispositions that would end
// the run without it: a signal ignored from the start stays ignored, and a
// handler of the program around the PC (a fuzzer's timer) stays its own and
// keeps being called.
#include "host/Host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t ForeignCalls = 0;
volatile sig_atomic_t LastActions = 0;

void Foreign(int) {
  ForeignCalls = ForeignCalls + 1;
}
void Last() {
  LastActions = LastActions + 1;
}

bool IsDefault(int Sig) {
  struct sigaction Now {};
  ::sigaction(Sig, nullptr, &Now);
  return (Now.sa_flags & SA_SIGINFO) == 0 && Now.sa_handler == SIG_DFL;
}

// In a child of its own, whose dispositions the test may change: the exit
// code says which expectation failed first.
int CatchAndCheck() {
  std::signal(SIGALRM, Foreign);
  std::signal(SIGUSR1, SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
  host::CatchEndSignals(Last);
  struct sigaction Alarm {};
  ::sigaction(SIGALRM, nullptr, &Alarm);
  if (Alarm.sa_handler != Foreign) return 1;
  struct sigaction User {};
  ::sigaction(SIGUSR1, nullptr, &User);
  if (User.sa_handler != SIG_IGN) return 2;
  if (IsDefault(SIGTERM)) return 3;
  ::raise(SIGALRM);
  if (ForeignCalls != 1 || LastActions != 0) return 4;
  // A second caller keeps what the first one took.
  host::CatchEndSignals(Last);
  if (IsDefault(SIGTERM)) return 5;
  return 0;
}

TEST(EndSignalsDeathTest, TakeOnlyTheDefaultDispositions) {
  EXPECT_EXIT(::_exit(CatchAndCheck()), testing::ExitedWithCode(0), "");
}

} // namespace
