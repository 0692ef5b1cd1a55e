// The nearest peer of the block allocator: a heap of blocks inside a file,
// here Boost.Interprocess's managed mapped file (its best-fit heap in a mapped
// file of 8 MiB, twice the manager's whole virtual space). It is the
// baseline "peer heap in mapped file" of the same two workloads as the
// allocator's own rows, through the same drivers of AllocMix.h.
#include "bench/AllocMix.h"
#include "bench/BenchPc.h"

#include <benchmark/benchmark.h>
#include <boost/interprocess/indexes/iset_index.hpp>
#include <boost/interprocess/managed_mapped_file.hpp>
#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/mutex_family.hpp>

namespace {

namespace bip = boost::interprocess;

// The heap without its interprocess locks: the manager is single-threaded,
// and a peer that paid for locking would flatter it.
using PeerFile = bip::basic_managed_mapped_file<char, bip::rbtree_best_fit<bip::null_mutex_family>,
                                                bip::iset_index>;

constexpr size_t kHeapFileBytes = 8u << 20;

// A fresh heap file in a temporary folder of its own, removed afterwards.
struct PeerHeap {
  benchpc::Folder F;
  PeerFile* Heap = nullptr;
  PeerHeap() {
    Heap = new PeerFile(bip::create_only, (F.Dir / "peer.heap").c_str(), kHeapFileBytes);
  }
  ~PeerHeap() { delete Heap; }
};

void BM_PeerPair(benchmark::State& State) {
  PeerHeap H;
  allocmix::RunPair(
      State, static_cast<void*>(nullptr), [&](uint16_t Size) { return H.Heap->allocate(Size); },
      [&](void* P, uint16_t) { H.Heap->deallocate(P); });
}

void BM_PeerMix(benchmark::State& State) {
  PeerHeap H;
  // A heap that has had every block back is as good as a fresh one.
  allocmix::RunMix(
      State, static_cast<void*>(nullptr), [] {},
      [&](uint16_t Size) { return H.Heap->allocate(Size); },
      [&](void* P, uint16_t) { H.Heap->deallocate(P); }, [] {});
}

} // namespace

BENCHMARK(BM_PeerPair)->Name("Possess+Depossess about 264 B/vs peer heap in mapped file");
BENCHMARK(BM_PeerMix)->Name("Possess+Depossess random mix/vs peer heap in mapped file");
