// The folded string held to the string itself, cut after every step of
// seeded random strings: on every frame count, conventional and with EMS,
// the manager's policy gives the same faults, write-backs, exchanges and
// growths and stops at the same record, and Fifo and Clock the same counts.
#include "replay/Collapse.h"
#include "replay/Classic.h"
#include "replay/ManagerPolicy.h"
#include "tests/replay/RefBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void ExpectSame(const replay::Paging& Got, const replay::Paging& Want) {
  EXPECT_EQ(Got.Ran, Want.Ran);
  EXPECT_EQ(Got.Why, Want.Why);
  EXPECT_EQ(Got.Faults, Want.Faults);
  EXPECT_EQ(Got.WriteBacks, Want.WriteBacks);
  EXPECT_EQ(Got.Exchanges, Want.Exchanges);
  EXPECT_EQ(Got.Growths, Want.Growths);
}

TEST(Collapse, EveryMachineTellsTheSameAfterEveryStep) {
  struct Shape {
    uint16_t Pages;
    int Steps;
    int MaxStays;
  };
  const Shape kShapes[] = {{3, 200, 1}, {6, 300, 2}, {12, 300, 3}, {20, 300, 2}};
  size_t Folded = 0, Events = 0;
  for (const Shape& Sh : kShapes)
    for (uint64_t Seed = 1; Seed <= 3; ++Seed) {
      replay::RefString Whole;
      std::string Message;
      ASSERT_TRUE(refbuilder::RandomString(Seed, Sh.Pages, Sh.Steps, Sh.MaxStays)
                      .Parse(Whole, Message, host::refs::kCut))
          << Message;
      for (size_t Cut = 1; Cut <= Whole.Events.size(); ++Cut) {
        replay::RefString S = Whole;
        S.Events.resize(Cut);
        const replay::RefString F = replay::Collapsed(S);
        if (Cut == Whole.Events.size()) {
          Folded += F.Events.size();
          Events += S.Events.size();
        }
        for (uint16_t Frames = 1; Frames <= S.FinalPages + 1; ++Frames) {
          SCOPED_TRACE(std::to_string(Sh.Pages) + " pages, seed " + std::to_string(Seed) +
                       ", cut after " + std::to_string(Cut) + ", " + std::to_string(Frames) +
                       " frames");
          const uint16_t Ems = uint16_t(2 * (Frames / 3));
          for (const replay::Machine M :
               {replay::Machine{Frames, 0}, replay::Machine{uint16_t(Frames - Ems), Ems}})
            ExpectSame(replay::ReplayManager(F, M), replay::ReplayManager(S, M));
          for (const replay::Classic P : {replay::Classic::Fifo, replay::Classic::Clock}) {
            const replay::Counts Got = replay::SimulateClassic(F, P, Frames),
                                 Want = replay::SimulateClassic(S, P, Frames);
            EXPECT_EQ(Got.Ran, Want.Ran);
            EXPECT_EQ(Got.Faults, Want.Faults);
            EXPECT_EQ(Got.WriteBacks, Want.WriteBacks);
          }
          if (HasFailure()) return;
        }
      }
    }
  // The strings give the folding something to do.
  EXPECT_LT(Folded, Events * 9 / 10);
}

} // namespace
