// The targets the benchmark table holds its rows to, and the check that the
// rows and the targets name each other: every pairing of a row with a
// baseline has an entry here (a bound, or an entry that shows the ratio
// without one), and every entry has the rows it names. A name that drifts
// on either side makes the run fail instead of dropping its target.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace benchtargets {

enum class Held {
  Ratio,        // system time / baseline time, medians, at most Max
  Instructions, // the system's own instructions a step, at most Max
  Shown,        // the ratio is shown for what it tells, with no bound
};

struct Target {
  const char* Operation;
  const char* Baseline; // the part after "vs "; "" for instructions
  Held By;
  double Max;
};

// The entry for a pairing of the table, or of an operation's instructions;
// nullptr if none.
const Target* Find(const std::string& Operation, const std::string& Baseline, Held By);

// The order of the table: an operation's place among the entries.
size_t RankOf(const std::string& Operation);

// Names that do not meet: pairings of the run without an entry, and (when
// Complete, every benchmark having run) entries without their rows. Pairings
// are (operation, baseline); Operations are those whose system row ran. One
// line each; empty when all meet.
std::vector<std::string> Unmatched(const std::set<std::pair<std::string, std::string>>& Pairings,
                                   const std::set<std::string>& Operations, bool Complete);

} // namespace benchtargets
