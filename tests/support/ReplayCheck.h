// A run's reference string held to the run itself: the replay of the string
// with the manager's policy on the run's own frames must give the run's
// counts, and its page-ins and exchanges must be the trace's, move by move.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace replaycheck {

// What the run reports of its paging.
struct RunCounts {
  uint64_t PageIns, WriteBacks, Exchanges, Growths;
};

// Refs is the bytes of the run's --refs file, Trace the text of its
// --trace file, Want the counts it printed or kept.
testing::AssertionResult ReplayIsTheRun(const std::string& Refs, const std::string& Trace,
                                        const RunCounts& Want);

} // namespace replaycheck
