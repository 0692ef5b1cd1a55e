// The block allocator against malloc and free, on the two workloads of
// AllocMix.h: records of about 264 bytes taken and given back, and a random
// mix of blocks up to a page with enough of them live that the free-block
// nodes run out. For the mix, each fresh heap is a freshly started manager;
// malloc's heap is simply empty again. The manager runs on a PC with conventional frames only; the
// table lives in stayed page 0, so neither workload pages once the space has
// grown to fit it.
#include "bench/AllocMix.h"
#include "bench/BenchPc.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

namespace {

using VirtMem::VirtualPtr;

VirtualPtr Take(uint16_t Size) {
  return VirtMem::Possess(Size);
}
void Give(VirtualPtr P, uint16_t Size) {
  VirtMem::Depossess(P, Size);
}
void* HostTake(uint16_t Size) {
  return std::malloc(Size);
}
void HostGive(void* P, uint16_t) {
  std::free(P);
}

void BM_PossessPair(benchmark::State& State) {
  benchpc::StartedManager M;
  allocmix::RunPair(State, VirtMem::Nil, Take, Give);
}

void BM_MallocPair(benchmark::State& State) {
  allocmix::RunPair(State, static_cast<void*>(nullptr), HostTake, HostGive);
}

void BM_PossessMix(benchmark::State& State) {
  std::optional<benchpc::StartedManager> M;
  allocmix::RunMix(
      State, VirtMem::Nil, [&] { M.emplace(); }, Take, Give, [&] { M.reset(); });
}

void BM_MallocMix(benchmark::State& State) {
  allocmix::RunMix(
      State, static_cast<void*>(nullptr), [] {}, HostTake, HostGive, [] {});
}

} // namespace

BENCHMARK(BM_PossessPair)->Name("Possess+Depossess about 264 B/system");
BENCHMARK(BM_MallocPair)->Name("Possess+Depossess about 264 B/vs malloc+free");
BENCHMARK(BM_PossessMix)->Name("Possess+Depossess random mix/system");
BENCHMARK(BM_MallocMix)->Name("Possess+Depossess random mix/vs malloc+free");
