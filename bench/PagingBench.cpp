// The manager's page access and replacement, each against its baseline in the
// same run. Ratios:
//   DerefRead, DerefWrite / BaselineLookup (60 conventional frames)
//       a resident Deref (tick, slot, stamp) against the bare lookup of the same
//       shape written by hand: slot table -> descriptor -> memory + offset, with
//       the flat address arithmetic of conventional memory, not the resolver
//   DerefMix / BaselineMix (252 frames)
//       resident Derefs over every frame, EMS halves included, in a fixed
//       random order, against the lookup plus the bank store that makes an
//       EMS frame's bytes reachable
//   VictimChoice / BaselineLeastStamp (60, 252 and 512 frames)
//       the choice of the frame to give up, whose stamp then rises as a
//       page-in's use raises it, against the smallest of as many stamps in a
//       plain host array, the first among equals, raised alike
//   SwapInClean / BaselineRead, SwapInDirty / BaselineWriteRead
//       a miss against the same file I/O straight into (and out of) the
//       victim's memory and, for an EMS victim, the bank store that makes its
//       bytes reachable; the baseline knows its victim without a search,
//       since finding it is the manager's own work, not the disk's
// The argument is the pool size: 60 frames (conventional only), 252 (60
// conventional, 192 in EMS halves) or 512 (60 conventional, 452 in EMS halves).
#include "bench/BenchPc.h"
#include "pc/FarPtr.h"
#include "pc/Files.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace VirtMem;

// The PC of these rows: free EMS pages for Frames frames beside the 60
// conventional ones, and the time of day as seed.
pc::MachineProfile PagingPc(int Frames) {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.Ems.FreePages = uint16_t(std::max(Frames - 60, 0) / 2);
  P.Ems.TotalPages = std::max(P.Ems.TotalPages, P.Ems.FreePages);
  // The 60 conventional frames and every descriptor.
  P.HeapBytes = std::max<uint32_t>(P.HeapBytes, 60u * PageSize + FrameCost * uint32_t(Frames));
  return P;
}

// A fresh PC and manager in a folder of their own, removed again afterwards.
struct Manager {
  explicit Manager(int Frames) : Pc(PagingPc(Frames), Frames <= 60) {}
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

// The baselines' own resolution of a far pointer into conventional memory,
// which lies below every window: the flat arithmetic, by hand.
template <typename T> T* Flat(pc::FarPtr<T> P) {
  return reinterpret_cast<T*>(pc::MemoryBase + size_t(P.Seg) * 16u + P.Ofs);
}

// Where a frame's bytes are on the host, and for an EMS frame the bank entry
// that must hold its page; worked out before the timing starts.
struct Place {
  PageFrame* Descriptor;
  uint8_t* Memory;
  uint32_t Bank;      // kBankCount for a conventional frame
  uint8_t* BankEntry; // what the bank shows while the frame's page is mapped
};

std::vector<Place> Places() {
  std::vector<Place> V;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    Place P{F.Host(), nullptr, pc::kBankCount, nullptr};
    if (!IsConventional(*F)) {
      MapEmsFrame(uint16_t(F->EmsPage));
      P.Bank = F->Memory.LinearAddr() >> pc::kBankShift;
      P.BankEntry = pc::BankBase[P.Bank];
    }
    P.Memory = F->Memory.Host();
    V.push_back(P);
  }
  return V;
}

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
    const PageFrame* F = Flat(Slots[Page % SlotCount].Frame);
    uint8_t* B = Flat(F->Memory + Offset);
    benchmark::DoNotOptimize(*B);
    Page = Page == kResident ? 1 : uint16_t(Page + 1);
    Offset = uint16_t((Offset + 97) & (PageSize - 1));
  }
}

// Every resident page but page 0, in one fixed random order.
std::vector<uint16_t> MixOfResidentPages() {
  std::vector<uint16_t> Pages;
  for (uint16_t P = 1; P <= uint16_t(HighPage); ++P)
    Pages.push_back(P);
  std::shuffle(Pages.begin(), Pages.end(), std::mt19937(5));
  return Pages;
}

void BM_DerefMix(benchmark::State& State) {
  Manager M(int(State.range(0)));
  const std::vector<uint16_t> Pages = MixOfResidentPages();
  size_t I = 0;
  for ([[maybe_unused]] auto _ : State) {
    pc::FarBytes B = Deref(Pages[I], 8, amRead);
    benchmark::DoNotOptimize(*B.Host());
    I = I + 1 == Pages.size() ? 0 : I + 1;
  }
}

void BM_BaselineMix(benchmark::State& State) {
  Manager M(int(State.range(0)));
  const std::vector<uint16_t> Pages = MixOfResidentPages();
  // Each page's place, by page number: page k lies in frame k after start-up.
  const std::vector<Place> ByFrame = Places();
  std::vector<Place> ByPage(ByFrame.size());
  for (const Place& P : ByFrame)
    ByPage[uint16_t(P.Descriptor->PageNo)] = P;
  size_t I = 0;
  for ([[maybe_unused]] auto _ : State) {
    const uint16_t Page = Pages[I];
    const PageFrame* F = Flat(Slots[Page % SlotCount].Frame);
    uint8_t* B;
    if (F->EmsPage != -1) {
      const Place& P = ByPage[Page];
      pc::BankBase[P.Bank] = P.BankEntry;
      B = P.Memory + 8;
    } else {
      B = Flat(F->Memory + 8);
    }
    benchmark::DoNotOptimize(*B);
    I = I + 1 == Pages.size() ? 0 : I + 1;
  }
}

// Stamps as a run leaves them: every frame's page used at a random time,
// some of them dirty, and a few equal stamps.
void ScatterStamps() {
  std::mt19937 Gen(11);
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (!IsStayed(*F)) F->LastUse = int32_t(Gen() % 4096) + (Gen() % 4 == 0 ? DirtyBonus : 0);
  CopyStamps();
}

void BM_VictimChoice(benchmark::State& State) {
  Manager M(int(State.range(0)));
  if (ListCount != State.range(0)) State.SkipWithError("the pool has another size");
  ScatterStamps();
  // The chosen frame's page is used at once, as after a page-in: its stamp
  // rises above every other, as Deref raises it.
  int32_t Clock = 8192;
  for ([[maybe_unused]] auto _ : State) {
    const uint16_t At = OldestEntry();
    Copies.Stamps[At] = ++Clock;
    benchmark::DoNotOptimize(At);
  }
}

// The same stamps, copied once into a plain host array.
void BM_BaselineLeastStamp(benchmark::State& State) {
  Manager M(int(State.range(0)));
  ScatterStamps();
  std::vector<int32_t> Stamps;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    Stamps.push_back(F->LastUse);
  if (Stamps.size() != size_t(State.range(0))) State.SkipWithError("the pool has another size");
  int32_t Clock = 8192;
  for ([[maybe_unused]] auto _ : State) {
    benchmark::DoNotOptimize(Stamps.data());
    int32_t Least = Stamps[0];
    size_t Best = 0;
    for (size_t I = 1; I < Stamps.size(); ++I)
      if (Stamps[I] < Least) {
        Least = Stamps[I];
        Best = I;
      }
    Stamps[Best] = ++Clock;
    benchmark::DoNotOptimize(Best);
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

// The least work a miss must do: make an EMS victim's bytes reachable with
// one bank store, move the bytes straight out of and into the victim's
// memory, stamp it. With every page used in turn, least recently used
// replacement takes the frames in list order, one after another.
void RawLoop(benchmark::State& State, bool Write) {
  Manager M(int(State.range(0)));
  M.AddPages(kLastPage);
  const std::vector<Place> ByFrame = Places();
  int32_t Clock = UseClock;
  uint16_t Page = 1;
  size_t At = 0;
  for ([[maybe_unused]] auto _ : State) {
    const Place& V = ByFrame[At];
    if (V.Bank != pc::kBankCount) pc::BankBase[V.Bank] = V.BankEntry;
    const uint16_t Back = Page == 1 ? uint16_t(kLastPage) : uint16_t(Page - 1);
    if (Write && pwrite(SwapFile.Fd, V.Memory, PageSize, off_t(Back) * PageSize) != PageSize)
      State.SkipWithError("pwrite");
    if (pread(SwapFile.Fd, V.Memory, PageSize, off_t(Page) * PageSize) != PageSize)
      State.SkipWithError("pread");
    V.Descriptor->LastUse = ++Clock;
    Page = Page == uint16_t(kLastPage) ? 1 : uint16_t(Page + 1);
    At = At + 1 == ByFrame.size() ? 0 : At + 1;
  }
}

void BM_BaselineRead(benchmark::State& State) {
  RawLoop(State, false);
}
void BM_BaselineWriteRead(benchmark::State& State) {
  RawLoop(State, true);
}

} // namespace

// Named "OPERATION/system" and "OPERATION/vs BASELINE" for the benchmark table;
// the lookup is the baseline of both resident rows.
static void Pools(benchmark::internal::Benchmark* B) {
  B->ArgName("frames")->Arg(60)->Arg(252);
}
static void Conventional(benchmark::internal::Benchmark* B) {
  B->ArgName("frames")->Arg(60);
}
static void AllFrames(benchmark::internal::Benchmark* B) {
  B->ArgName("frames")->Arg(252);
}
BENCHMARK(BM_DerefRead)->Name("Deref read, resident/system")->Apply(Conventional);
BENCHMARK(BM_BaselineLookup)
    ->Name("Deref read, resident/vs hand-written lookup")
    ->Apply(Conventional);
BENCHMARK(BM_DerefWrite)->Name("Deref write, resident/system")->Apply(Conventional);
BENCHMARK(BM_BaselineLookup)
    ->Name("Deref write, resident/vs hand-written lookup")
    ->Apply(Conventional);
BENCHMARK(BM_DerefMix)->Name("Deref read, resident, every frame/system")->Apply(AllFrames);
BENCHMARK(BM_BaselineMix)
    ->Name("Deref read, resident, every frame/vs hand-written lookup + bank store")
    ->Apply(AllFrames);
static void VictimPools(benchmark::internal::Benchmark* B) {
  B->ArgName("frames")->Arg(60)->Arg(252)->Arg(512);
}
BENCHMARK(BM_VictimChoice)->Name("Victim choice/system")->Apply(VictimPools);
BENCHMARK(BM_BaselineLeastStamp)
    ->Name("Victim choice/vs least of as many stamps in a host array")
    ->Apply(VictimPools);
BENCHMARK(BM_SwapInClean)->Name("Deref read, clean victim/system")->Apply(Pools);
BENCHMARK(BM_BaselineRead)
    ->Name("Deref read, clean victim/vs raw pread + bank store")
    ->Apply(Pools);
BENCHMARK(BM_SwapInDirty)->Name("Deref write, dirty victim/system")->Apply(Pools);
BENCHMARK(BM_BaselineWriteRead)
    ->Name("Deref write, dirty victim/vs raw pwrite + pread + bank store")
    ->Apply(Pools);
