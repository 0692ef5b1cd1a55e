// The manager's policy as the replay keeps it, on strings small enough to
// follow by hand: which frame each page-in takes and why.
#include "replay/ManagerPolicy.h"
#include "tests/replay/RefBuilder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using refbuilder::Builder;

// A string, the machine that replays it and the moves it must give. On need not be the machine the
// string was made on: one case starts with two pages and replays on four frames, so its growths
// find empty ones.
struct Case {
  const char* Name;
  Builder String;
  replay::Machine On;
  // Each page-in as (page in, page out); an exchange as (-stayed, -to EMS) - 1.
  std::vector<std::pair<int, int>> Moves;
  bool Runs = true;
};

TEST(ManagerPolicy, ChoosesAsTheRulesSay) {
  // Stamps decide most of these cases. A use advances the clock by one, and Growth brings a tick
  // of its own. In the three cases around the bonus, page 1 is written at clock 2 and so counts as
  // 514. After 500 ticks page 2 is read at 503 and leaves; after 512 it is read at 515 and page 1
  // leaves; after 511 both stand at 514 and the earlier frame goes.
  const Case kCases[] = {
      {"equal stamps: the first unstayed frame in list order",
       Builder{3, 0, {}}.Stay(0).Growth(3).Growth(4),
       {3, 0},
       {{3, 1}, {4, 2}}},
      {"a dirty page counts 512 ticks younger",
       Builder{3, 0, {}}.Stay(0).Write(1).Ticks(500).Read(2).Growth(3),
       {3, 0},
       {{3, 2}}},
      {"past the bonus the dirty page goes first",
       Builder{3, 0, {}}.Stay(0).Write(1).Ticks(512).Read(2).Growth(3),
       {3, 0},
       {{3, 1}}},
      {"equal stamps of dirty and clean: list order",
       Builder{3, 0, {}}.Stay(0).Write(1).Ticks(511).Read(2).Growth(3),
       {3, 0},
       {{3, 1}}},
      {"a read of a dirty page stamps it 512 ahead",
       Builder{3, 0, {}}.Stay(0).Write(1).Read(2).Read(1).Ticks(100).Read(2).Growth(3),
       {3, 0},
       {{3, 2}}},
      {"an UnStay stamps outright",
       Builder{3, 0, {}}.Stay(0).Stay(1).Read(2).UnStay(1).Ticks(600).Read(2).Growth(3),
       {3, 0},
       {{3, 1}}},
      {"the reset makes list order decide again",
       Builder{3, 0, {}}.Stay(0).Read(2).Read(1).Reset().Growth(3),
       {3, 0},
       {{3, 1}}},
      {"a stay in EMS trades with the oldest conventional frame",
       Builder{2, 2, {}}.Stay(0).Read(1).Stay(2).Growth(4),
       {2, 2},
       {{-3, -2}, {4, 3}}},
      {"a page in an empty frame first, in a larger machine",
       Builder{2, 0, {}}.Read(1).Growth(2).Growth(3),
       {4, 0},
       {{2, -1}, {3, -1}}},
      {"every frame stayed: this machine cannot run it",
       Builder{2, 0, {}}.Stay(0).Stay(1).Growth(2).UnStay(0).UnStay(1),
       {2, 0},
       {},
       false},
  };
  for (const Case& C : kCases) {
    SCOPED_TRACE(C.Name);
    replay::RefString S;
    std::string Message;
    // Ended as a cut run, so that stays may stay open.
    ASSERT_TRUE(C.String.Parse(S, Message, host::refs::kCut)) << Message;
    std::vector<replay::PageIn> Ins;
    std::vector<replay::ExchangeMove> Ex;
    const replay::Paging P = replay::ReplayManager(S, C.On, &Ins, &Ex);
    EXPECT_EQ(P.Ran, C.Runs) << P.Why;
    std::vector<std::pair<int, int>> Moves;
    // Merges the two lists by event. An exchange goes first only if its event is earlier; at the
    // same event the page-in precedes it. The extra -1 keeps page 0 negative too, so an exchange
    // cannot be taken for a page-in.
    size_t X = 0;
    for (const replay::PageIn& In : Ins) {
      for (; X < Ex.size() && Ex[X].Event < In.Event; ++X)
        Moves.push_back({-Ex[X].Stayed - 1, -Ex[X].ToEms - 1});
      Moves.push_back({In.In, In.Out});
    }
    // Exchanges later than the last page-in are still waiting here.
    for (; X < Ex.size(); ++X)
      Moves.push_back({-Ex[X].Stayed - 1, -Ex[X].ToEms - 1});
    // Compared for the string that cannot run as well, which must stop before it moves a page.
    EXPECT_EQ(Moves, C.Moves);
  }
}

} // namespace
