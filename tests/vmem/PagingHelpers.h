// Shared by the tests of start-up, access and paging: a started manager on a
// chosen PC, views of its frames, extra pages made by hand, and a record of
// what a call showed on the console, the speaker and the clock.
#pragma once

#include "pc/Clock.h"
#include "pc/Console.h"
#include "pc/Files.h"
#include "pc/Speaker.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pagingtest {

using namespace VirtMem;

// The test PC with Heap bytes of heap and Ems free EMS pages (0: no board).
inline pc::MachineProfile ProfileWith(uint32_t Heap, uint16_t Ems) {
  pc::MachineProfile P = testpc::TestProfile();
  P.HeapBytes = Heap;
  P.Ems.Installed = Ems > 0;
  P.Ems.TotalPages = uint16_t(Ems + 8);
  P.Ems.FreePages = Ems;
  return P;
}

// The frame at list position K.
inline PageFrame* FrameAt(int K) {
  pc::FarPtr<PageFrame> F = Frames;
  for (int I = 0; I < K && !F.IsNil(); ++I)
    F = F->Next;
  return F.IsNil() ? nullptr : F.Host();
}

inline int FrameCount() {
  int N = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    ++N;
  return N;
}

// The frame holding Page; null when the page is not resident.
inline PageFrame* FrameOf(uint16_t Page) {
  const PageSlot& S = Slots[Page % SlotCount];
  return S.Frame.IsNil() ? nullptr : S.Frame.Host();
}

// A new page that exists only in the swap file, as a growth leaves it before
// its swap-in: its record holds Fill bytes. Returns its number.
inline uint16_t AddSwappedPage(uint8_t Fill = 0) {
  std::vector<uint8_t> Rec(PageSize, Fill);
  HighPage = int16_t(HighPage + 1);
  pc::FileSeek(SwapFile, uint16_t(HighPage));
  pc::FileWrite(SwapFile, Rec.data());
  Slots[uint16_t(HighPage) % SlotCount].Owned = 1;
  return uint16_t(HighPage);
}

// Record Page of "VIRTUAL.MEM" as it is on disk now.
inline std::vector<uint8_t> SwapRecord(uint16_t Page) {
  const std::vector<uint8_t> All = testfiles::ReadBytes("VIRTUAL.MEM");
  const size_t From = size_t(Page) * PageSize;
  if (All.size() < From + PageSize) return {};
  return std::vector<uint8_t>(All.begin() + long(From), All.begin() + long(From + PageSize));
}

// One switch of the speaker, timed from the start of the observation.
struct Tone {
  uint64_t AtMs;
  uint16_t Hz;
  bool operator==(const Tone&) const = default;
};

// What happened on the console, the speaker and the clock since Start().
struct Observation {
  size_t TextFrom = 0;
  size_t ToneFrom = 0;
  uint64_t ClockFrom = 0;

  void Start() {
    TextFrom = pc::ConsoleText().size();
    ToneFrom = pc::SpeakerLog().size();
    ClockFrom = pc::NowMs();
  }
  std::string Text() const { return pc::ConsoleText().substr(TextFrom); }
  std::vector<Tone> Tones() const {
    std::vector<Tone> T;
    const auto& Log = pc::SpeakerLog();
    for (size_t I = ToneFrom; I < Log.size(); ++I)
      T.push_back({Log[I].AtMs - ClockFrom, Log[I].Hz});
    return T;
  }
  uint64_t Elapsed() const { return pc::NowMs() - ClockFrom; }
};

// The alarms of reports that each pause 3000 ms: one at 0, the next at 3050...
inline std::vector<Tone> PausedAlarms(int Count) {
  std::vector<Tone> T;
  for (int I = 0; I < Count; ++I) {
    T.push_back({uint64_t(I) * 3050, 220});
    T.push_back({uint64_t(I) * 3050 + 50, 0});
  }
  return T;
}

} // namespace pagingtest
