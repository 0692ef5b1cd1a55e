// Instructions a step of the benchmark rows, counted by callgrind: each row
// runs alone in a child of this program under valgrind, and the count is
// that of its timed loop (from the library's ResumeTiming to its PauseTiming,
// so that neither the set-up nor a paused stretch counts) in the run it
// reports, divided by that run's iterations. A count does not move with the
// load of the machine.
#pragma once

#include <map>
#include <string>

namespace benchcounts {

struct Count {
  double PerStep = 0; // instructions a step
  std::string Error;  // why there is no count; empty when there is
};

// The counts of every row that Filter (a --benchmark_filter value, "" for
// all) selects, by the row's full name, running up to Jobs rows at a time.
// Progress and failures go to stderr.
std::map<std::string, Count> CountRows(const std::string& Filter, int Jobs);

} // namespace benchcounts
