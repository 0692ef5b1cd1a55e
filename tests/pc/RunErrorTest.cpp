// The run-time error report: its text, where it goes, and the exit code.
#include "pc/RunError.h"
#include "pc/Console.h"
#include "pc/Machine.h"
#include "tests/support/TestPc.h"

#include <unistd.h>

namespace {

using RunErrorDeathTest = testpc::PcTest;

// The patterns are anchored at both ends, so the report must be all that reaches standard error.
// Code 3 is padded to 003 in the text, while the exit status stays 3.
TEST_F(RunErrorDeathTest, TheNumberHasThreeDigitsAndTheExitCodeIsTheNumber) {
  struct Case {
    int Code;
    const char* Report;
  };
  const Case Cases[] = {
      {3, "^Runtime error 003 at Somewhere\\.\n$"},
      {30, "^Runtime error 030 at Somewhere\\.\n$"},
      {203, "^Runtime error 203 at Somewhere\\.\n$"},
  };
  // RunError does not return, so EXPECT_EXIT runs each call in a child process and the loop goes
  // on in the parent.
  for (const Case& C : Cases)
    EXPECT_EXIT(pc::RunError(C.Code, "Somewhere"), ::testing::ExitedWithCode(C.Code), C.Report);
}

// __builtin_FUNCTION gives the bare name of the enclosing function, so neither the template
// arguments nor the parameter types, here unsigned and int, may show up in the report.
template <typename... T> [[noreturn]] void EndInATemplate(T...) {
  pc::RunError(101, __builtin_FUNCTION());
}

TEST_F(RunErrorDeathTest, ThePlaceIsTheRoutinesPlainName) {
  EXPECT_EXIT(EndInATemplate(1u, 2), ::testing::ExitedWithCode(101),
              "^Runtime error 101 at EndInATemplate\\.\n$");
  EXPECT_EXIT(pc::RunError(101, "operator<<"), ::testing::ExitedWithCode(101),
              "^Runtime error 101 at operator<<\\.\n$");
}

TEST_F(RunErrorDeathTest, ACapturedReportIsKeptAndShownOnStandardError) {
  EXPECT_EXIT(
      {
        pc::WriteStr("before ");
        pc::RunError(101, "Here");
      },
      ::testing::ExitedWithCode(101), "Runtime error 101 at Here\\.");
  // In the child the report was also appended to the capture; check it there.
  EXPECT_EXIT(
      {
        // Standard error closed: the kept text is all that is left to judge.
        pc::WriteStr("before ");
        ::close(STDERR_FILENO);
        std::atexit([] {
          // Exit handlers run after the report has been made, so the whole capture can be compared
          // here. On a mismatch _Exit replaces the status 101 with 1, which fails the expectation
          // in the parent.
          if (pc::ConsoleText() != "before Runtime error 101 at Here.\n") std::_Exit(1);
        });
        pc::RunError(101, "Here");
      },
      ::testing::ExitedWithCode(101), "");
}

TEST_F(RunErrorDeathTest, ThePowerIsOffAfterTheReport) {
  EXPECT_EXIT(
      {
        std::atexit([] {
          // Handlers run in reverse order of registration, so this one comes before those
          // registered earlier; the power must already be off by then.
          if (pc::PoweredOn()) std::_Exit(1);
        });
        pc::RunError(204, "Here");
      },
      ::testing::ExitedWithCode(204), "");
}

class HostRunErrorDeathTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.CaptureConsole = false; }
};

TEST_F(HostRunErrorDeathTest, TheReportGoesToTheConsole) {
  // Standard output shown on standard error, where the death test reads.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        pc::WriteStr("text ");
        pc::RunError(100, "ReadPage");
      },
      ::testing::ExitedWithCode(100), "^text Runtime error 100 at ReadPage\\.\n$");
}

TEST_F(HostRunErrorDeathTest, AReportOfAFailedConsoleGoesOnlyToStandardError) {
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        pc::RunError(103, "WriteLn", true);
      },
      ::testing::ExitedWithCode(103), "^Runtime error 103 at WriteLn\\.\n$");
}

// Unlike the test above, no third argument tells RunError that the console has failed; it has to
// find that out from the closed descriptor.
TEST_F(HostRunErrorDeathTest, AReportThatCannotReachTheConsoleFallsBackToStandardError) {
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        pc::RunError(29, "WritePage");
      },
      ::testing::ExitedWithCode(29), "^Runtime error 029 at WritePage\\.\n$");
}

} // namespace
