// The targets of the benchmark table. A ratio's target is met when the ratio
// is at most the target: "at least 5 times faster than X" is 0.2 against X.
// Instruction targets are counted under callgrind (make bench-count) and do
// not move with the machine, as times do by 10 to 30% from run to run.
#include "bench/Targets.h"

#include <iterator>

namespace benchtargets {

namespace {

// Holds the table of benchmark targets and uses it to find the entry for a measured row, to rank
// an operation, and to list rows and targets that lack a partner. Operation and baseline names are
// the keys and must match exactly, so renaming a benchmark row means renaming its entry here as
// well. The order of the entries counts too, since it sets the ranks. The table is constant and
// the functions keep no state between calls, so they can be called in any order.
constexpr Target kTargets[] = {
    {"Deref read, resident", "hand-written lookup", Held::Ratio, 2.0},
    {"Deref write, resident", "hand-written lookup", Held::Ratio, 2.0},
    {"Victim choice", "least of as many stamps in a host array", Held::Ratio, 3.0},
    {"Deref read, clean victim", "copy out of a mapped file + bank store", Held::Ratio, 1.3},
    {"Deref write, dirty victim", "copies into and out of a mapped file + bank store", Held::Ratio,
     1.3},
    {"Deref read, clean victim, plain file I/O", "raw pread + bank store", Held::Ratio, 1.2},
    {"Deref write, dirty victim, plain file I/O", "raw pwrite + pread + bank store", Held::Ratio,
     1.2},
    {"Deref of EMS frame, map unchanged", "conventional Deref", Held::Ratio, 3.0},
    {"Deref of EMS frame, remap", "EMS Deref, map unchanged", Held::Ratio, 3.0},
    {"Deref of EMS frame, remap", "raw copy remap", Held::Ratio, 3.0},
    {"MakeConventional", "3 copies + fill + bank store", Held::Ratio, 1.3},
    {"MakeConventional", "3 copies + fill + copy remap", Held::Ratio, 1.3},
    // The allocator: its like-for-like baseline is the plain walks of the
    // table, which leave the same bytes; malloc+free is a guard.
    {"Possess+Depossess about 264 B", "", Held::Instructions, 320},
    {"Possess+Depossess about 264 B", "plain walks of the table", Held::Shown, 0},
    {"Possess+Depossess about 264 B", "malloc+free", Held::Ratio, 4.0},
#if TAVEMOR_PEER_HEAP
    {"Possess+Depossess about 264 B", "peer heap in mapped file", Held::Ratio, 0.2},
#endif
    {"Possess+Depossess random mix", "", Held::Instructions, 650},
    {"Possess+Depossess random mix", "plain walks of the table", Held::Ratio, 0.10},
    {"Possess+Depossess random mix", "malloc+free", Held::Ratio, 4.0},
#if TAVEMOR_PEER_HEAP
    {"Possess+Depossess random mix", "peer heap in mapped file", Held::Ratio, 0.2},
#endif
    {"Start-up, 252 frames", "raw record writes", Held::Ratio, 1.2},
    {"Deref of EMS frame, vmstress mix", "EMS Deref, map unchanged", Held::Shown, 0},
    {"Deref read, resident, every frame", "hand-written lookup + bank store", Held::Shown, 0},
    {"EMS map call, hardware", "status call", Held::Shown, 0},
    {"EMS map call, page already shown", "status call", Held::Shown, 0},
    {"EMS map call, software", "raw memcpy", Held::Shown, 0},
    {"Far pointer read of 8 KiB", "raw host pointer", Held::Shown, 0},
    {"Replay of vmstress's string", "the run that made it", Held::Ratio, 0.2},
    {"Manager's curve, 2..400 frames, all cores", "one replay", Held::Ratio, 20.0},
    {"Manager's curve, 2..400 frames, one core", "one replay", Held::Shown, 0},
    {"LRU's curve, one pass", "one replay", Held::Ratio, 3.0},
    {"Optimal policy's curve, one pass", "one replay", Held::Ratio, 3.0},
};

// Held::Shown counts as a pairing just as Held::Ratio does, so such an entry is matched by its
// baseline too.
bool IsPairing(const Target& T) {
  return T.By != Held::Instructions;
}

} // namespace

// By only tells instruction targets from pairings: asking with Held::Ratio also finds a
// Held::Shown entry, such as "EMS map call, hardware" against "status call". A caller that needs
// the difference must look at the result's own By. The pointer leads into the constant table, so
// nothing is to be freed.
const Target* Find(const std::string& Operation, const std::string& Baseline, Held By) {
  for (const Target& T : kTargets)
    if (Operation == T.Operation && Baseline == T.Baseline &&
        (By == Held::Instructions) == !IsPairing(T))
      return &T;
  return nullptr;
}

// An operation with several entries takes the index of its first: "Deref of EMS frame, remap"
// stands at 8 and 9 and ranks 8.
size_t RankOf(const std::string& Operation) {
  for (size_t I = 0; I < std::size(kTargets); ++I)
    if (Operation == kTargets[I].Operation) return I;
  // Unknown operations share the rank one past the last entry, so they sort behind the known ones.
  return std::size(kTargets);
}

// Checks both ways: first measured pairings without an entry, in the set's sorted order, then
// entries that nothing measured, in table order. An empty result means that no mismatch was found.
std::vector<std::string> Unmatched(const std::set<std::pair<std::string, std::string>>& Pairings,
                                   const std::set<std::string>& Operations, bool Complete) {
  std::vector<std::string> Lines;
  for (const auto& [Operation, Baseline] : Pairings)
    if (Find(Operation, Baseline, Held::Ratio) == nullptr)
      Lines.push_back(std::string("row \"")
                          .append(Operation)
                          .append("\" against \"")
                          .append(Baseline)
                          .append("\" has no target"));
  // A partial run leaves out rows on purpose, so their targets must not be reported as missing.
  if (!Complete) return Lines;
  for (const Target& T : kTargets) {
    // An instruction target has no baseline row to look for, so it is sought by operation alone.
    const bool Ran = IsPairing(T) ? Pairings.count({T.Operation, T.Baseline}) != 0
                                  : Operations.count(T.Operation) != 0;
    if (Ran) continue;
    std::string Line = std::string("target for \"").append(T.Operation);
    if (IsPairing(T))
      Line.append("\" against \"").append(T.Baseline).append("\"");
    else
      Line.append("\" in instructions");
    Lines.push_back(Line.append(" has no row"));
  }
  return Lines;
}

} // namespace benchtargets
