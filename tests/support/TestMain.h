// How a test program ends, so that CTest reads its result right. The tests
// are discovered one by one, and CTest would read any "[  SKIPPED ]" in the
// output as a skip, even from a program that failed: a suite whose set-up
// fails (its run, its file, its fixture) marks its tests skipped while the
// program exits 1. So skips are told by the exit code alone: 77 when every
// test run was skipped and nothing failed, 1 when anything failed, in a test
// or in a suite's set-up.
#pragma once

#include <gtest/gtest.h>

namespace testmain {

// The exit code CTest reads as a skip (the test property SKIP_RETURN_CODE).
inline constexpr int kSkippedExit = 77;

// The exit code of a test program whose RUN_ALL_TESTS returned RunResult.
int ExitCode(int RunResult);

} // namespace testmain

// Skips the test for a reason that is part of its design, not of the host it
// runs on; CI accepts only such skips ("by design: " in the output).
#define TAVEMOR_SKIP_BY_DESIGN(Reason) GTEST_SKIP() << "by design: " << (Reason)
