// The manager's page access and replacement, each against its baseline in the
// same run. Ratios:
//   VirtMem/DerefRead, DerefWrite / VirtMem/BaselineLookup
//       a resident Deref (tick, slot, stamp) against the bare lookup of the same
//       shape: slot table -> descriptor -> memory + offset
//   VirtMem/SwapInClean / VirtMem/BaselineReadWalk
//       a miss with a clean victim against one pread of 8 KiB on the swap file
//       plus a walk over as many descriptors as the pool has
//   VirtMem/SwapInDirty / VirtMem/BaselineWriteReadWalk
//       a miss with a dirty victim against pwrite plus pread plus the walk
// The argument is the pool size: 60 frames (conventional only) or 252 (60
// conventional, 192 in EMS halves).
#include "bench/BenchPc.h"
#include "platform/Files.h"
#include "vmem/Internal.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

namespace {

using namespace VirtMem;

// The PC of these rows: 96 free EMS pages, and the time of day as seed.
pc::MachineProfile PagingPc() {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.Ems.FreePages = 96;
  return P;
}

// A fresh PC and manager in a folder of their own, removed again afterwards.
struct Manager {
  explicit Manager(int Frames) : Pc(PagingPc(), Frames <= 60) {}
  benchpc::StartedManager Pc;

  // Pages up to Last that live only in the swap file, as growth makes them.
  void AddPages(int16_t Last) {
    while (HighPage < Last) {
      HighPage = int16_t(HighPage + 1);
      pc::FileSeek(SwapFile, uint16_t(HighPage));
      pc::FileWrite(SwapFile, PageBuf);
      Slots[uint16_t(HighPage)].Owned = 1;
    }
  }
};

// Conventional pages 1 to 59 are resident in both pools.
constexpr uint16_t kResident = 59;

// The mode is a constant, as at every call site of the system.
template <AccessMode Mode> void DerefResident(benchmark::State& State) {
  Manager M(int(State.range(0)));
  uint16_t Page = 1, Offset = 0;
  for ([[maybe_unused]] auto _ : State) {
    pc::FarBytes B = Deref(Page, Offset, Mode);
    benchmark::DoNotOptimize(*B.Host());
    Page = Page == kResident ? 1 : uint16_t(Page + 1);
    Offset = uint16_t((Offset + 97) & (PageSize - 1));
  }
}

void BM_DerefRead(benchmark::State& State) {
  DerefResident<amRead>(State);
}
void BM_DerefWrite(benchmark::State& State) {
  DerefResident<amWrite>(State);
}

void BM_BaselineLookup(benchmark::State& State) {
  Manager M(int(State.range(0)));
  uint16_t Page = 1, Offset = 0;
  for ([[maybe_unused]] auto _ : State) {
    const pc::FarPtr<PageFrame> F = Slots[Page % SlotCount].Frame;
    pc::FarBytes B = F->Memory + Offset;
    benchmark::DoNotOptimize(*B.Host());
    Page = Page == kResident ? 1 : uint16_t(Page + 1);
    Offset = uint16_t((Offset + 97) & (PageSize - 1));
  }
}

// Pages 1 to Last in turn: with more pages than frames, least recently used
// replacement misses on every access.
constexpr int16_t kLastPage = 511;

void SwapInLoop(benchmark::State& State, AccessMode Mode) {
  Manager M(int(State.range(0)));
  M.AddPages(kLastPage);
  uint16_t Page = 1;
  for ([[maybe_unused]] auto _ : State) {
    pc::FarBytes B = Deref(Page, 0, Mode);
    benchmark::DoNotOptimize(*B.Host());
    Page = Page == uint16_t(kLastPage) ? 1 : uint16_t(Page + 1);
  }
}

void BM_SwapInClean(benchmark::State& State) {
  SwapInLoop(State, amRead);
}
void BM_SwapInDirty(benchmark::State& State) {
  SwapInLoop(State, amWrite);
}

// The least work a miss must do: find the oldest descriptor, move the bytes.
void RawLoop(benchmark::State& State, bool Write) {
  Manager M(int(State.range(0)));
  M.AddPages(kLastPage);
  std::vector<uint8_t> Buf(PageSize);
  uint16_t Page = 1;
  for ([[maybe_unused]] auto _ : State) {
    pc::FarPtr<PageFrame> Oldest = Frames;
    for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
      if (F->LastUse < Oldest->LastUse) Oldest = F;
    benchmark::DoNotOptimize(Oldest);
    const uint16_t Back = Page == 1 ? uint16_t(kLastPage) : uint16_t(Page - 1);
    if (Write && pwrite(SwapFile.Fd, Buf.data(), PageSize, off_t(Back) * PageSize) != PageSize)
      State.SkipWithError("pwrite");
    if (pread(SwapFile.Fd, Buf.data(), PageSize, off_t(Page) * PageSize) != PageSize)
      State.SkipWithError("pread");
    Page = Page == uint16_t(kLastPage) ? 1 : uint16_t(Page + 1);
  }
}

void BM_BaselineReadWalk(benchmark::State& State) {
  RawLoop(State, false);
}
void BM_BaselineWriteReadWalk(benchmark::State& State) {
  RawLoop(State, true);
}

} // namespace

// Named "OPERATION/system" and "OPERATION/vs BASELINE" for the benchmark table;
// the lookup is the baseline of both resident rows. Each runs on both pools.
static void Pools(benchmark::internal::Benchmark* B) {
  B->ArgName("frames")->Arg(60)->Arg(252);
}
BENCHMARK(BM_DerefRead)->Name("Deref read, resident/system")->Apply(Pools);
BENCHMARK(BM_BaselineLookup)->Name("Deref read, resident/vs hand-written lookup")->Apply(Pools);
BENCHMARK(BM_DerefWrite)->Name("Deref write, resident/system")->Apply(Pools);
BENCHMARK(BM_BaselineLookup)->Name("Deref write, resident/vs hand-written lookup")->Apply(Pools);
BENCHMARK(BM_SwapInClean)->Name("Deref read, clean victim/system")->Apply(Pools);
BENCHMARK(BM_BaselineReadWalk)->Name("Deref read, clean victim/vs raw pread + walk")->Apply(Pools);
BENCHMARK(BM_SwapInDirty)->Name("Deref write, dirty victim/system")->Apply(Pools);
BENCHMARK(BM_BaselineWriteReadWalk)
    ->Name("Deref write, dirty victim/vs raw pwrite + pread + walk")
    ->Apply(Pools);
