// The block allocator against the plain walks of its table (the walks that
// the allocator's tests hold it to, leaving the same bytes) and against malloc
// and free, on the two workloads of AllocMix.h: records of about 264 bytes taken and given back,
// and a random mix of blocks up to a page with enough of them live that the free-block nodes run
// out. For the mix, each fresh heap is a freshly started manager; malloc's heap is simply empty
// again. The manager runs on a PC with conventional frames only; the table lives in stayed page 0,
// so neither workload pages once the space has grown to fit it. The walks run on a copy of a
// freshly built table, made before the clock starts.
#include "bench/AllocMix.h"
#include "bench/BenchPc.h"
#include "tests/vmem/FreeTableOracle.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The table of a freshly started manager, as the walks see it: its bytes in
// page 0, and its highest page, the highest of its blocks.
oracle::Reference FreshTable() {
  benchpc::StartedManager M;
  oracle::Reference R{};
  std::memcpy(&R.T, VirtMem::Deref(0, 1, VirtMem::amRead).Host(), sizeof R.T);
  R.HighPage = 0;
  for (uint16_t Bucket = 0; Bucket < VirtMem::BucketCount; ++Bucket)
    for (uint16_t N = R.T.Heads[Bucket]; N != 0; N = R.T.Nodes[N].Next)
      R.HighPage = std::max<int16_t>(R.HighPage, int16_t(VirtMem::PageOf(R.T.Nodes[N].Addr)));
  return R;
}

void BM_WalkPair(benchmark::State& State) {
  oracle::Reference R = FreshTable();
  allocmix::RunPair(
      State, VirtMem::Nil, [&](uint16_t Size) { return oracle::Possess(R, Size); },
      [&](VirtualPtr P, uint16_t Size) { oracle::Depossess(R, P, Size); });
}

void BM_WalkMix(benchmark::State& State) {
  const oracle::Reference Fresh = FreshTable();
  oracle::Reference R{};
  allocmix::RunMix(
      State, VirtMem::Nil, [&] { R = Fresh; },
      [&](uint16_t Size) { return oracle::Possess(R, Size); },
      [&](VirtualPtr P, uint16_t Size) { oracle::Depossess(R, P, Size); }, [] {});
}

} // namespace

BENCHMARK(BM_PossessPair)->Name("Possess+Depossess about 264 B/system");
BENCHMARK(BM_WalkPair)->Name("Possess+Depossess about 264 B/vs plain walks of the table");
BENCHMARK(BM_MallocPair)->Name("Possess+Depossess about 264 B/vs malloc+free");
BENCHMARK(BM_PossessMix)->Name("Possess+Depossess random mix/system");
BENCHMARK(BM_WalkMix)->Name("Possess+Depossess random mix/vs plain walks of the table");
BENCHMARK(BM_MallocMix)->Name("Possess+Depossess random mix/vs malloc+free");
