// The manager's module state, one instance per program, in static data.
// Before the first start-up the manager holds nothing: no frames, no pages,
// closed files. InitVirtual sets every item again (the slots get their page
// numbers there), so that each start of the manager begins alike.
#include "vmem/AllocTable.h"

namespace VirtMem {

PageSlot detail::Hot::Slots[SlotCount] = {};
int32_t detail::Hot::UseClock = 0;
int32_t detail::Hot::ClockLimit = InitialClockLimit;
bool detail::Hot::PoolDrawn = false;
StampCopies detail::Hot::Copies = {};
detail::PassingUse detail::Hot::Passing = {};

pc::FarPtr<PageFrame> Frames = pc::FarPtr<PageFrame>::Nil();
int16_t HighPage = -1;
pc::File SwapFile;
pc::File SlotFile;
uint8_t PageBuf[PageSize] = {};
pc::FarPtr<FreeTable> Table = pc::FarPtr<FreeTable>::Nil();
VirtualPtr TableVPtr = MakeVirtualPtr(0, 1);
bool GrowthBeeped = false;
PagingCounts Counts = {};

bool PageBufIsClear() {
  for (const uint8_t B : PageBuf)
    if (B != 0) return false;
  return true;
}

bool TableIsPinned() {
  const pc::FarPtr<PageFrame> Zero = Slots[0].Frame;
  return !Zero.IsNil() && IsStayed(*Zero) && TableVPtr == MakeVirtualPtr(0, 1) &&
         Table == (Zero->Memory + OffsetOf(TableVPtr)).As<FreeTable>();
}

} // namespace VirtMem
