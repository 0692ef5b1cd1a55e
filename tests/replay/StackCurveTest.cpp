// The one-pass curves of Lru and Optimal held to the plain simulation of
// each frame count, after every step of seeded random strings: faults,
// write-backs and whether the count can run at all.
#include "replay/StackCurve.h"
#include "tests/replay/RefBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One family of strings: the page count, steps and stay limit handed to RandomString, run with
// four seeds for each policy.
struct Shape {
  uint16_t Pages;
  int Steps;
  int MaxStays;
};

TEST(StackCurve, AgreesWithEachFrameCountAfterEveryStep) {
  const Shape kShapes[] = {{2, 300, 1}, {3, 400, 0}, {8, 600, 1}, {12, 800, 3}, {20, 800, 2}};
  for (const replay::Classic Policy : {replay::Classic::Lru, replay::Classic::Optimal})
    for (const Shape& Sh : kShapes)
      for (uint64_t Seed = 1; Seed <= 4; ++Seed) {
        SCOPED_TRACE("policy " + std::to_string(int(Policy)) + ", " + std::to_string(Sh.Pages) +
                     " pages, seed " + std::to_string(Seed));
        replay::RefString S;
        std::string Message;
        ASSERT_TRUE(
            refbuilder::RandomString(Seed, Sh.Pages, Sh.Steps, Sh.MaxStays).Parse(S, Message))
            << Message;
        // One table of next uses serves the curve and the simulations, which take it by address.
        // It is built for Lru as well as for Optimal.
        const std::vector<uint32_t> Next = replay::NextUses(S);
        replay::StackCurve Curve(S, Policy, &Next);
        std::vector<std::unique_ptr<replay::ClassicSim>> Plain;
        // The counts go one past FinalPages, so a pool with a frame to spare is compared too. With
        // FinalPages at 8 there are nine simulations, and Plain[F - 1] has F frames.
        for (uint16_t F = 1; F <= S.FinalPages + 1; ++F)
          Plain.push_back(std::make_unique<replay::ClassicSim>(S, Policy, F, &Next));
        for (size_t I = 0; I < S.Events.size(); ++I) {
          Curve.Step(I);
          for (uint16_t F = 1; F <= Plain.size(); ++F) {
            replay::ClassicSim& P = *Plain[F - 1];
            P.Step(I);
            const replay::Counts Want = P.SoFar(), Got = Curve.At(F);
            ASSERT_EQ(Got.Ran, Want.Ran) << "step " << I << ", " << F << " frames";
            // The figures of a count that cannot run are not compared, but its simulation is still
            // stepped, so Ran is compared again after later events.
            if (!Want.Ran) continue;
            ASSERT_EQ(Got.Faults, Want.Faults) << "step " << I << ", " << F << " frames";
            ASSERT_EQ(Got.WriteBacks, Want.WriteBacks) << "step " << I << ", " << F << " frames";
          }
        }
      }
}

} // namespace
