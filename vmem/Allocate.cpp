// Block allocation: first fit from the free-block table, and growth of the
// virtual space by one zero page when nothing fits.
//
// The space never holds a page above 511: page 512 would share slot 0 with
// page 0, where the table lives. At that limit a request that the table
// cannot meet fails as a failed second search does.
#include "pc/Clock.h"
#include "pc/Files.h"
#include "pc/Speaker.h"
#include "vmem/AllocTable.h"
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/FreeIndex.h"
#include "vmem/RefHooks.h"
#include "vmem/TraceHooks.h"

#include <cassert>

namespace VirtMem {

namespace {

// The tone of the first growth of a run.
constexpr uint16_t kGrowthHz = 660;
constexpr uint32_t kGrowthMs = 700;
// The highest page the slot table can hold apart from every other page.
constexpr int16_t kLastPage = SlotCount - 1;

} // namespace

VirtualPtr Possess(uint16_t Size) {
  assert(TableIsPinned());
  Tick();
  if (host::RefsWriting) [[unlikely]]
    RecordTick();
  if (Size > PageSize) Report(Diag::TooBig);
  VirtualPtr R = TakeFree(Size);
  if (R != Nil) return R;
  if (HighPage < kLastPage) {
    Grow();
    R = TakeFree(Size);
  }
  if (R == Nil) Report(Diag::CannotHelp);
  return R;
}

void Grow() {
  // Step 1: the first growth after start-up is heard.
  if (!GrowthBeeped) {
    pc::Sound(kGrowthHz);
    pc::Delay(kGrowthMs);
    pc::NoSound();
    GrowthBeeped = true;
  }
  // Steps 2 and 3: the new page's zero record, just after the current end.
  HighPage = int16_t(HighPage + 1);
  const uint16_t H = uint16_t(HighPage);
  pc::FileSeek(SwapFile, H);
  assert(PageBufIsClear());
  pc::FileWrite(SwapFile, PageBuf);
  // Step 4: the least recently used frame takes it.
  SwapIn(HighPage);
  // Step 5: spill the slot, with the frame that now holds the page.
  PageSlot& S = Slots[H % SlotCount];
  S.Owned = 0;
  pc::FileSeek(SlotFile, uint16_t(S.PageNo));
  pc::FileWrite(SlotFile, &S);
  // Step 6: claim it for the new page.
  S.PageNo = HighPage;
  S.Owned = 1;
  // Step 7: the whole page is one free block at the head of its list. The
  // new node may be reclaimed off that very list: the head is read after it.
  PushNewBlock(*Table, MakeVirtualPtr(H, 0), PageSize);
  ++Counts.Growths;
  if (host::RefsWriting) [[unlikely]]
    RecordGrowth(HighPage);
  if (host::TraceWriting) [[unlikely]]
    TraceGrowth(HighPage);
}

} // namespace VirtMem
