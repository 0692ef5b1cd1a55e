// The index of frames in list order against the plain walk over the frame
// list: after every step of the proof model's seeded runs, on every pool
// shape it knows, on two that page through several blocks of entries and on
// one of 512 frames, with the clock as it runs and with
// stamp resets every few hundred ticks (ties everywhere), the index names the
// victim that the walk names, holds exactly the list's frames in list order
// with their stamps, and knows each resident page's entry. The faults below,
// planted in the index, show that the comparison of the victims alone
// catches them.
#include "tests/support/ProofModel.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pc::FarPtr;
using VirtMem::PageFrame;

// The victim as the frame list itself gives it: the frame with the smallest
// stamp, the first in list order among equals.
FarPtr<PageFrame> WalkVictim() {
  FarPtr<PageFrame> V = VirtMem::Frames;
  for (FarPtr<PageFrame> F = V->Next; !F.IsNil(); F = F->Next)
    if (F->LastUse < V->LastUse) V = F;
  return V;
}

std::vector<uint32_t> ListOrder() {
  std::vector<uint32_t> V;
  for (FarPtr<PageFrame> F = VirtMem::Frames; !F.IsNil(); F = F->Next)
    V.push_back(F.LinearAddr());
  return V;
}

testing::AssertionResult SameVictim() {
  const FarPtr<PageFrame> Want = WalkVictim();
  const FarPtr<PageFrame> Have = VirtMem::ListFrame(VirtMem::OldestEntry());
  if (Have == Want) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "the index names the frame at " << Have.LinearAddr() << " (stamp " << +Have->LastUse
         << "), the walk the one at " << Want.LinearAddr() << " (stamp " << +Want->LastUse << ")";
}

// The index holds the list's frames in list order, each frame's stamp, and
// the entry of every resident page's frame.
testing::AssertionResult SameOrder() {
  const VirtMem::StampCopies& C = VirtMem::Copies;
  const std::vector<uint32_t> Indexed(VirtMem::ListFrames,
                                      VirtMem::ListFrames + VirtMem::ListCount);
  if (Indexed != ListOrder())
    return testing::AssertionFailure() << "the index does not hold the list's frames in list order";
  for (uint16_t I = 0; I < VirtMem::ListCount; ++I)
    if (C.Stamps[I] != VirtMem::ListFrame(I)->LastUse)
      return testing::AssertionFailure() << "entry " << I << " copies stamp " << C.Stamps[I]
                                         << ", its frame has " << +VirtMem::ListFrame(I)->LastUse;
  for (uint16_t S = 0; S < VirtMem::SlotCount; ++S) {
    const FarPtr<PageFrame> F = VirtMem::Slots[S].Frame;
    if (!F.IsNil() && VirtMem::ListFrame(C.PositionOfSlot[S]) != F)
      return testing::AssertionFailure()
             << "slot " << S << " names entry " << C.PositionOfSlot[S] << ", not its frame's";
  }
  return testing::AssertionSuccess();
}

// How a run drives the clock: as it runs, or restarted every few ticks.
struct ClockCase {
  const char* Name;
  int32_t Limit; // 0: the clock's own limit
};
constexpr ClockCase kClocks[] = {{"Clock", 0}, {"Resets", 300}};

// Every standard pool, and one that gives the most frames there can be.
std::vector<proof::PoolConfig> Shapes() {
  std::vector<proof::PoolConfig> V = proof::StandardPools();
  // Pools of several blocks of entries that page through all of them.
  V.push_back({"Conv6Ems24ToLimit", 6, 24, false, false, false, true});
  V.push_back({"Conv12Ems50ToLimit", 12, 50, false, false, false, true});
  V.push_back({"Conv60Ems226Frames512", 60, 226});
  return V;
}

struct RunCase {
  proof::PoolConfig Pool;
  ClockCase Clock;
};

std::vector<RunCase> Runs() {
  std::vector<RunCase> V;
  for (const proof::PoolConfig& P : Shapes())
    for (const ClockCase& C : kClocks)
      V.push_back({P, C});
  return V;
}

// A model run on a fresh PC. Check runs after the start and after every step.
template <typename CheckFn>
testing::AssertionResult RunChecked(const RunCase& Run, uint64_t Seed, int Steps, CheckFn Check) {
  testpc::ScopedPc Pc(proof::ProfileFor(Run.Pool));
  proof::Model M;
  // Whole-space content checks on many pages are costly; the index is
  // checked after every step all the same.
  M.ContentEvery = Run.Pool.ToLimit || Run.Pool.Conventional > 6 ? 64 : 1;
  if (testing::AssertionResult R = M.Start(Run.Pool); !R) return R;
  if (VirtMem::ListCount != M.Census().Frames)
    return testing::AssertionFailure()
           << "the index holds " << VirtMem::ListCount << " of " << M.Census().Frames << " frames";
  if (Run.Clock.Limit != 0) VirtMem::ClockLimit = Run.Clock.Limit;
  proof::Choices C(Seed);
  for (int Step = 0; Step < Steps; ++Step) {
    if (testing::AssertionResult R = Check(Step); !R) return R << " before step " << Step;
    if (testing::AssertionResult R = M.Step(C); !R) return R << " at step " << Step;
  }
  if (testing::AssertionResult R = Check(Steps); !R) return R << " at the end";
  return M.Finish();
}

class VictimOracle : public testing::TestWithParam<RunCase> {};

TEST_P(VictimOracle, NamesTheVictimOfTheWalkAfterEveryStep) {
  const RunCase& Run = GetParam();
  EXPECT_TRUE(RunChecked(Run, 20261225, 700, [](int) -> testing::AssertionResult {
    if (testing::AssertionResult R = SameOrder(); !R) return R;
    return SameVictim();
  }));
}

INSTANTIATE_TEST_SUITE_P(Pools, VictimOracle, testing::ValuesIn(Runs()),
                         [](const testing::TestParamInfo<RunCase>& Info) {
                           return Info.param.Pool.Name + Info.param.Clock.Name;
                         });

// A fault planted in the index once the run has started, and the clock of
// the run that must show it.
struct FaultCase {
  const char* Name;
  void (*Plant)();
  ClockCase Clock;
};

const FaultCase kFaults[] = {
    // The last block of entries is never scanned.
    {"LastBlockLeftOut",
     [] { VirtMem::ListCount = uint16_t(VirtMem::ListCount - VirtMem::kBlock); }, kClocks[0]},
    // A block's bound above its copies: the block is scanned too late.
    {"BoundTooHigh", [] { VirtMem::BlockBound[1] = VirtMem::StayedStamp; }, kClocks[0]},
    // One frame stands in for another, which is never considered.
    {"FrameTwice", [] { VirtMem::ListFrames[2] = VirtMem::ListFrames[3]; }, kClocks[0]},
    // A copy of a stamp one tick behind its frame's: only a tie shows it.
    {"StampCopyBehind", [] { --VirtMem::Copies.Stamps[3]; }, kClocks[1]},
    // Two neighbours out of list order: only a tie between them shows it,
    // and the resets make ties.
    {"NeighboursSwapped", [] { std::swap(VirtMem::ListFrames[1], VirtMem::ListFrames[2]); },
     kClocks[1]},
};

// Each fault, planted at the start of a run on a pool that pages, is caught
// by the comparison of the victims alone.
TEST(VictimOracleFaults, ComparisonCatchesEachPlantedFault) {
  for (const FaultCase& F : kFaults) {
    // Three blocks of entries, and growth towards the limit, which pages
    // through every frame.
    const RunCase Run{{"Conv3Ems16ToLimit", 3, 16, false, false, false, true}, F.Clock};
    const testing::AssertionResult R = RunChecked(Run, 1, 1500, [&](int Step) {
      if (Step == 0) F.Plant();
      return SameVictim();
    });
    ASSERT_FALSE(R) << F.Name;
    EXPECT_NE(std::string(R.message()).find("the index names"), std::string::npos)
        << F.Name << ": " << R.message();
  }
}

} // namespace
