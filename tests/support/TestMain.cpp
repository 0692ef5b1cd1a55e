/*
 * Turns a finished GoogleTest run into a process exit code, with failure taking precedence over
 * skips.
 */
#include "tests/support/TestMain.h"

namespace testmain {

int ExitCode(int RunResult) {
  const testing::UnitTest& U = *testing::UnitTest::GetInstance();
  if (RunResult != 0 || U.Failed()) return 1;
  const int Run = U.test_to_run_count();
  if (Run > 0 && U.skipped_test_count() == Run) return kSkippedExit;
  return 0;
}

} // namespace testmain
