// The allocator's two workloads, shared by the allocator's rows and their
// baselines so that all of them do the same work through the same driver.
//
// The pair: records of about 264 bytes (232 to 296), kPairLive of them live;
// each step gives back the oldest and takes one of the next size, so that the
// search meets holes of varying sizes and not always the same head node.
//
// The mix: kLive blocks alive, enough that the manager's 511 free-block nodes
// run out (from about step 2300 on) and every release that joins nothing
// reclaims one. Each step gives back the block in a random slot and takes a
// block of a random size, 16 to 8192 bytes, in its place. Sizes are weighted
// towards small records, as a program's list nodes are, with some up to a
// whole page. Every reclaim loses a free block for the run, so the space
// would fill after some 130000 steps: every kEpoch steps, with the clock
// stopped, all blocks go back, the heap starts afresh and the mix begins
// again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace allocmix {

inline constexpr size_t kPairLive = 4;
inline constexpr size_t kLive = 1000;
inline constexpr size_t kEpoch = 8 * 4096;
inline constexpr size_t kSteps = 4096; // the sequences repeat after this many steps
inline constexpr uint32_t kSeed = 1992;

struct Mix {
  std::vector<uint16_t> Sizes;     // size of the block taken at each step
  std::vector<uint16_t> Slots;     // slot given back at each step
  std::vector<uint16_t> PairSizes; // size of the pair's record at each step
};

inline const Mix& TheMix() {
  static const Mix M = [] {
    Mix R;
    std::mt19937 Gen(kSeed);
    std::uniform_int_distribution<int> Small(16, 512), Large(513, 8192), Pick(0, 7),
        Slot(0, int(kLive) - 1), Pair(232, 296);
    for (size_t I = 0; I < kSteps; ++I) {
      R.Sizes.push_back(uint16_t(Pick(Gen) == 0 ? Large(Gen) : Small(Gen)));
      R.Slots.push_back(uint16_t(Slot(Gen)));
      R.PairSizes.push_back(uint16_t(Pair(Gen)));
    }
    return R;
  }();
  return M;
}

// The pair's steps, one per iteration. Take(Size) gives a block or Empty;
// Give(Block, Size) takes it back.
template <typename Block, typename TakeFn, typename GiveFn>
void RunPair(benchmark::State& State, Block Empty, TakeFn Take, GiveFn Give) {
  const Mix& M = TheMix();
  Block Live[kPairLive];
  uint16_t Sizes[kPairLive];
  for (size_t I = 0; I < kPairLive; ++I)
    Live[I] = Take(Sizes[I] = M.PairSizes[I]);
  size_t Step = kPairLive;
  for ([[maybe_unused]] auto _ : State) {
    const size_t Slot = Step % kPairLive;
    Give(Live[Slot], Sizes[Slot]);
    Sizes[Slot] = M.PairSizes[Step % kSteps];
    Live[Slot] = Take(Sizes[Slot]);
    benchmark::DoNotOptimize(Live[Slot]);
    ++Step;
  }
  for (size_t I = 0; I < kPairLive; ++I)
    if (Live[I] != Empty) Give(Live[I], Sizes[I]);
}

// The mix's steps, one per iteration; a block that cannot be had ends the run.
// Start() makes a fresh heap and Stop() ends it.
template <typename Block, typename StartFn, typename TakeFn, typename GiveFn, typename StopFn>
void RunMix(benchmark::State& State, Block Empty, StartFn Start, TakeFn Take, GiveFn Give,
            StopFn Stop) {
  const Mix& M = TheMix();
  std::vector<Block> Live(kLive);
  std::vector<uint16_t> Sizes(kLive);
  auto Fill = [&] {
    Start();
    for (size_t I = 0; I < kLive; ++I)
      Live[I] = Take(Sizes[I] = M.Sizes[I]);
  };
  auto Empty_ = [&] {
    for (size_t I = 0; I < kLive; ++I)
      if (Live[I] != Empty) Give(Live[I], Sizes[I]);
    Stop();
  };
  Fill();
  size_t Step = kLive;
  for ([[maybe_unused]] auto _ : State) {
    if (Step == kEpoch) {
      State.PauseTiming();
      Empty_();
      Fill();
      Step = kLive;
      State.ResumeTiming();
    }
    const size_t Slot = M.Slots[Step % kSteps];
    Give(Live[Slot], Sizes[Slot]);
    Sizes[Slot] = M.Sizes[Step % kSteps];
    Live[Slot] = Take(Sizes[Slot]);
    if (Live[Slot] == Empty) {
      State.SkipWithError("no block could be had");
      break;
    }
    benchmark::DoNotOptimize(Live[Slot]);
    ++Step;
  }
  Empty_();
}

} // namespace allocmix
