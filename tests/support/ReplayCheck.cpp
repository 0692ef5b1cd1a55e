/*
 * Parses the reference string, replays it with the manager's policy and compares the totals with
 * the run's. Then it brings the replay's two move lists and the trace's events into one common
 * form, Move, and compares them pairwise in order. The first difference ends the check with a
 * message that names it. Growths are held by their count alone, since no Move stands for one.
 */
#include "tests/support/ReplayCheck.h"

#include "replay/ManagerPolicy.h"
#include "replay/RefFile.h"
#include "tests/support/TraceJson.h"

#include <vector>

namespace replaycheck {

namespace {

using tracejson::Int;
using tracejson::Json;

// One move as both tell it: a page-in (page, replaced, written back) or an
// exchange (stayed page, the page sent to expanded memory).
struct Move {
  bool PageIn;
  // An exchange puts 0 in WrittenBack on both sides, so the defaulted comparison never tells two
  // equal exchanges apart by it.
  long long A, B, WrittenBack;
  bool operator==(const Move&) const = default;
};

std::string Describe(const Move& M) {
  return M.PageIn ? "page in " + std::to_string(M.A) + " replacing " + std::to_string(M.B) +
                        (M.WrittenBack ? " (written back)" : "")
                  : "exchange of stayed " + std::to_string(M.A) + " with " + std::to_string(M.B);
}

} // namespace

testing::AssertionResult ReplayIsTheRun(const std::string& Refs, const std::string& Trace,
                                        const RunCounts& Want) {
  replay::RefString S;
  std::string Message;
  if (!replay::ParseRefString(reinterpret_cast<const uint8_t*>(Refs.data()), Refs.size(), S,
                              Message))
    return testing::AssertionFailure() << "the reference string: " << Message;
  std::vector<replay::PageIn> Ins;
  std::vector<replay::ExchangeMove> Exchanges;
  const replay::Paging P =
      replay::ReplayManager(S, replay::Machine{S.Conventional, S.Ems}, &Ins, &Exchanges);
  if (!P.Ran) return testing::AssertionFailure() << "the replay stopped: " << P.Why;
  if (P.Faults != Want.PageIns || P.WriteBacks != Want.WriteBacks ||
      P.Exchanges != Want.Exchanges || P.Growths != Want.Growths)
    return testing::AssertionFailure()
           << "the replay's page-ins, write-backs, exchanges, growths: " << P.Faults << ", "
           << P.WriteBacks << ", " << P.Exchanges << ", " << P.Growths
           << "; the run's: " << Want.PageIns << ", " << Want.WriteBacks << ", " << Want.Exchanges
           << ", " << Want.Growths;
  // The replay's moves in the order they happened: an exchange comes within
  // a use, after that use's page-in.
  std::vector<Move> Replayed;
  // X only moves forward through Exchanges, so each exchange is taken at most once; the merge
  // relies on both lists being in order of Event.
  size_t X = 0;
  // Page-ins at events 3 and 7 with exchanges at 3, 5 and 7 give: in 3, exchange 3, exchange 5, in
  // 7, exchange 7. The one extra round, with Upto at UINT32_MAX, takes the exchanges left after
  // the last page-in, or all of them when there was none.
  for (size_t I = 0; I <= Ins.size(); ++I) {
    const uint32_t Upto = I < Ins.size() ? Ins[I].Event : UINT32_MAX;
    for (; X < Exchanges.size() && Exchanges[X].Event < Upto; ++X)
      Replayed.push_back({false, Exchanges[X].Stayed, Exchanges[X].ToEms, 0});
    if (I == Ins.size()) break;
    Replayed.push_back({true, Ins[I].In, Ins[I].Out, Ins[I].WrittenBack});
    for (; X < Exchanges.size() && Exchanges[X].Event == Upto; ++X)
      Replayed.push_back({false, Exchanges[X].Stayed, Exchanges[X].ToEms, 0});
  }
  Json File;
  if (!tracejson::ParseJson(Trace, File)) return testing::AssertionFailure() << "the trace";
  std::vector<Move> Traced;
  // Events of other names are skipped; the order of the rest is kept, as the comparison goes by
  // position.
  for (const Json& E : tracejson::Events(File)) {
    const Json& A = E["args"];
    if (E["name"].Str == "page in")
      Traced.push_back({true, Int(A["page"]), Int(A["replaced"]), Int(A["written back"])});
    else if (E["name"].Str == "exchange")
      Traced.push_back({false, Int(A["stayed page"]), Int(A["to expanded"]), 0});
  }
  // Runs to the end of the longer list, so a surplus move on either side fails too and is shown
  // against "nothing".
  for (size_t I = 0; I < Replayed.size() || I < Traced.size(); ++I) {
    if (I < Replayed.size() && I < Traced.size() && Replayed[I] == Traced[I]) continue;
    return testing::AssertionFailure()
           << "move " << I << " of " << Traced.size() << ": the trace has "
           << (I < Traced.size() ? Describe(Traced[I]) : "nothing") << ", the replay "
           << (I < Replayed.size() ? Describe(Replayed[I]) : "nothing");
  }
  return testing::AssertionSuccess() << Traced.size() << " moves";
}

} // namespace replaycheck
