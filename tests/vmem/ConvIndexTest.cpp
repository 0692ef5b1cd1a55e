// The index of conventional frames against the plain walk over the frame
// list: after every step of seeded random runs of paging, stays, unstays,
// excess unstays, stamp resets and the exchanges they cause, on pools of
// several shapes, the index names the partner that the walk names, and holds
// exactly the list's conventional frames in list order.
#include "ems/EmsLim.h"
#include "pc/Heap.h"
#include "pc/Machine.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using pc::FarPtr;
using VirtMem::PageFrame;

// The partner as the frame list itself gives it: the conventional frame with
// the smallest stamp, the first in list order among equals; nil when none.
FarPtr<PageFrame> WalkOldestConventional() {
  FarPtr<PageFrame> Best = FarPtr<PageFrame>::Nil();
  int32_t BestStamp = 0;
  for (FarPtr<PageFrame> G = VirtMem::Frames; !G.IsNil(); G = G->Next)
    if (G->EmsPage == -1 && (Best.IsNil() || G->LastUse < BestStamp)) {
      Best = G;
      BestStamp = G->LastUse;
    }
  return Best;
}

std::vector<uint32_t> ListConventional() {
  std::vector<uint32_t> V;
  for (FarPtr<PageFrame> G = VirtMem::Frames; !G.IsNil(); G = G->Next)
    if (G->EmsPage == -1) V.push_back(G.LinearAddr());
  return V;
}

std::vector<uint32_t> IndexedConventional() {
  std::vector<uint32_t> V;
  for (uint16_t I = 0; I < VirtMem::ConvCount; ++I)
    V.push_back(VirtMem::ConvFrames[I]);
  return V;
}

struct PoolCase {
  const char* Name;
  uint32_t HeapBytes;
  uint16_t EmsPages;     // free pages of the board; 0: started without EMS
  uint16_t UpperWindows; // windows above A000h beside the page frame's four
  bool Software;
  uint16_t Conventional; // conventional frames that the sizing gives
  uint16_t Holes = 0;    // 24-byte holes left in the heap before start-up
};

void PrintTo(const PoolCase& C, std::ostream* Os) {
  *Os << C.Name;
}

const PoolCase kPools[] = {
    {"Default", 500000, 96, 0, false, 60},
    {"DefaultSoftware", 500000, 96, 0, true, 60},
    {"SixWindows", 500000, 96, 2, false, 60},
    {"SixWindowsSoftware", 120000, 40, 2, true, 14},
    {"OneConventional", 16384, 8, 0, false, 1},
    {"TwoConventional", 24576, 8, 0, false, 2},
    {"ThreeConventionalSixWindows", 32768, 11, 2, false, 3},
    {"FewEmsPages", 200000, 3, 0, false, 24},
    {"NoEms", 200000, 0, 0, false, 24},
    // Descriptors in holes about 1 KiB apart, out of address order: their entries
    // crowd the map of positions.
    {"HeapWithHoles", 500000, 96, 0, false, 52, 64},
};

// A 24-byte block, then one of kGap bytes kept, Count times; the small ones
// are given back, so that start-up's first descriptors fill them.
constexpr uint32_t kGap = 1016;
void LeaveHoles(uint16_t Count) {
  std::vector<pc::FarBytes> Small;
  for (uint16_t I = 0; I < Count; ++I) {
    Small.push_back(pc::GetMem(24));
    pc::GetMem(kGap);
  }
  for (pc::FarBytes B : Small)
    pc::FreeMem(B, 24);
}

class ConvIndexOracle : public ::testing::TestWithParam<PoolCase> {
protected:
  void SetUp() override {
    const PoolCase& C = GetParam();
    pc::MachineProfile P = testpc::TestProfile();
    P.HeapBytes = C.HeapBytes;
    P.Ems.Software = C.Software;
    P.Ems.FreePages = std::max<uint16_t>(C.EmsPages, 1);
    if (C.UpperWindows > 0) {
      P.Ems.ConvPageSeg = 0xC000;
      P.Ems.ConvPageCount = C.UpperWindows;
    }
    Pc_ = std::make_unique<testpc::ScopedPc>(P);
    LeaveHoles(C.Holes);
    VirtMem::InitVirtual(C.EmsPages == 0);
  }
  void TearDown() override { Pc_.reset(); }
  std::unique_ptr<testpc::ScopedPc> Pc_;
};

bool InEmsFrame(uint16_t Page) {
  const FarPtr<PageFrame> F = VirtMem::Slots[Page % VirtMem::SlotCount].Frame;
  return !F.IsNil() && F->EmsPage != -1;
}

TEST_P(ConvIndexOracle, NamesThePartnerOfTheWalkAfterEveryStep) {
  const PoolCase& C = GetParam();
  ASSERT_EQ(EmsLim::EmsActive, C.EmsPages > 0);
  if (C.EmsPages > 0) {
    ASSERT_EQ(EmsLim::PhysCount, 4 + C.UpperWindows);
  }
  ASSERT_EQ(ListConventional().size(), C.Conventional);
  if (C.Holes > 0) {
    uint16_t InHoles = 0;
    for (FarPtr<PageFrame> G = VirtMem::Frames; !G.IsNil(); G = G->Next) {
      const uint32_t Offset = G.LinearAddr() - pc::kHeapStart;
      InHoles += Offset < C.Holes * (24 + kGap) && Offset % (24 + kGap) == 0;
    }
    ASSERT_EQ(InHoles, C.Holes);
  }

  // Twice as many pages as frames, so that pages come and go.
  const uint16_t Frames = uint16_t(VirtMem::HighPage + 1);
  while (VirtMem::HighPage < 2 * Frames)
    VirtMem::Possess(VirtMem::PageSize);
  const uint16_t Last = uint16_t(VirtMem::HighPage);

  std::mt19937 Gen(20261223);
  auto Draw = [&](uint32_t N) { return uint32_t(Gen() % N); };
  // Stays held, one entry per stay. Page 0 holds one conventional frame for
  // the whole run; a new stay needs one unstayed conventional frame as its
  // partner and, without EMS frames, leaves one more for paging.
  const size_t Spare = C.EmsPages > 0 ? 1 : 2;
  std::vector<uint16_t> Held;
  auto Distinct = [&] {
    std::vector<uint16_t> V = Held;
    std::sort(V.begin(), V.end());
    return size_t(std::unique(V.begin(), V.end()) - V.begin());
  };
  int Exchanges = 0;
  for (int Step = 0; Step < 6000; ++Step) {
    const uint32_t Kind = Draw(100);
    uint16_t Page = uint16_t(1 + Draw(Last));
    std::string What;
    if (Kind < 35) {
      What = "read";
      VirtMem::Deref(Page, 0, VirtMem::amRead);
    } else if (Kind < 55) {
      What = "write";
      VirtMem::Deref(Page, 0, VirtMem::amWrite);
    } else if (Kind < 75) {
      // Mostly pages that lie in EMS frames now: their stays exchange.
      for (int Try = 0; Try < 40 && !InEmsFrame(Page) && Draw(4) != 0; ++Try)
        Page = uint16_t(1 + Draw(Last));
      const bool New = std::find(Held.begin(), Held.end(), Page) == Held.end();
      if (New && Distinct() + 1 + Spare > C.Conventional) continue;
      What = "stay";
      const bool Exchange = InEmsFrame(Page);
      VirtMem::Deref(Page, 0, VirtMem::amStay);
      Held.push_back(Page);
      Exchanges += Exchange;
      ASSERT_FALSE(InEmsFrame(Page)) << Step;
    } else if (Kind < 92) {
      if (Held.empty()) continue;
      What = "unstay";
      const size_t I = Draw(uint32_t(Held.size()));
      Page = Held[I];
      Held.erase(Held.begin() + long(I));
      VirtMem::UnStay(VirtMem::MakeVirtualPtr(Page, 0));
    } else if (Kind < 95) {
      // An excess UnStay of a resident page leaves its count at -1.
      if (std::find(Held.begin(), Held.end(), Page) != Held.end() ||
          VirtMem::Slots[Page].Frame.IsNil())
        continue;
      What = "excess unstay";
      VirtMem::UnStay(VirtMem::MakeVirtualPtr(Page, 0));
    } else {
      // The next tick sets every unstayed stamp to 0: ties everywhere.
      What = "stamp reset";
      VirtMem::UseClock = VirtMem::ClockLimit;
      VirtMem::Deref(Page, 0, VirtMem::amRead);
    }
    const FarPtr<PageFrame> Want = WalkOldestConventional();
    ASSERT_TRUE(VirtMem::OldestConventional() == Want)
        << "step " << Step << ", " << What << " of page " << Page;
    ASSERT_EQ(IndexedConventional(), ListConventional()) << "step " << Step << ", " << What;
  }
  // The runs must really exchange wherever a second conventional frame exists.
  if (C.EmsPages > 0 && C.Conventional >= 2) {
    EXPECT_GT(Exchanges, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, ConvIndexOracle, ::testing::ValuesIn(kPools),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
