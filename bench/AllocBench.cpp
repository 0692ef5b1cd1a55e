// The block allocator against malloc and free, on the two workloads of
// AllocMix.h: one 264-byte block taken and given back, and a random mix of
// blocks up to a page kept alive in kLive slots. The manager runs on a PC with
// conventional frames only; the table lives in stayed page 0, so neither
// workload pages once the space has grown to fit the mix.
#include "bench/AllocMix.h"
#include "bench/BenchPc.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_PossessPair(benchmark::State& State) {
  benchpc::StartedManager M;
  for ([[maybe_unused]] auto _ : State) {
    VirtMem::VirtualPtr P = VirtMem::Possess(allocmix::kPairBytes);
    benchmark::DoNotOptimize(P);
    VirtMem::Depossess(P, allocmix::kPairBytes);
  }
}

void BM_MallocPair(benchmark::State& State) {
  for ([[maybe_unused]] auto _ : State) {
    void* const P = std::malloc(allocmix::kPairBytes);
    benchmark::DoNotOptimize(P);
    std::free(P);
  }
}

void BM_PossessMix(benchmark::State& State) {
  benchpc::StartedManager M;
  const allocmix::Mix& Mix = allocmix::TheMix();
  VirtMem::VirtualPtr Live[allocmix::kLive];
  uint16_t Sizes[allocmix::kLive];
  for (size_t I = 0; I < allocmix::kLive; ++I) {
    Sizes[I] = Mix.Sizes[I];
    Live[I] = VirtMem::Possess(Sizes[I]);
  }
  size_t Step = allocmix::kLive;
  for ([[maybe_unused]] auto _ : State) {
    const size_t Slot = Mix.Slots[Step % allocmix::kSteps];
    VirtMem::Depossess(Live[Slot], Sizes[Slot]);
    Sizes[Slot] = Mix.Sizes[Step % allocmix::kSteps];
    Live[Slot] = VirtMem::Possess(Sizes[Slot]);
    if (Live[Slot] == VirtMem::Nil) {
      State.SkipWithError("the virtual space is full");
      break;
    }
    benchmark::DoNotOptimize(Live[Slot]);
    ++Step;
  }
  for (size_t I = 0; I < allocmix::kLive; ++I)
    if (Live[I] != VirtMem::Nil) VirtMem::Depossess(Live[I], Sizes[I]);
}

void BM_MallocMix(benchmark::State& State) {
  const allocmix::Mix& Mix = allocmix::TheMix();
  void* Live[allocmix::kLive];
  for (size_t I = 0; I < allocmix::kLive; ++I)
    Live[I] = std::malloc(Mix.Sizes[I]);
  size_t Step = allocmix::kLive;
  for ([[maybe_unused]] auto _ : State) {
    const size_t Slot = Mix.Slots[Step % allocmix::kSteps];
    std::free(Live[Slot]);
    Live[Slot] = std::malloc(Mix.Sizes[Step % allocmix::kSteps]);
    benchmark::DoNotOptimize(Live[Slot]);
    ++Step;
  }
  for (void* P : Live)
    std::free(P);
}

} // namespace

BENCHMARK(BM_PossessPair)->Name("Possess+Depossess 264 B/system");
BENCHMARK(BM_MallocPair)->Name("Possess+Depossess 264 B/vs malloc+free");
BENCHMARK(BM_PossessMix)->Name("Possess+Depossess random mix/system");
BENCHMARK(BM_MallocMix)->Name("Possess+Depossess random mix/vs malloc+free");
