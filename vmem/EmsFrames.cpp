// Frames in expanded memory. Logical page L is always shown in physical page
// L mod PhysCount, so a frame's address never changes while it keeps its
// logical page and no table of current mappings is needed; the price is one
// driver call on every use. A stayed page must keep its address until UnStay,
// so it never stays in expanded memory: it trades places with the least
// recently used conventional frame.
#include "vmem/EmsFrames.h"
#include "ems/EmsLim.h"
#include "ems/EmsMap.h"
#include "pc/FarMove.h"
#include "pc/RunError.h"
#include "vmem/ConvIndex.h"
#include "vmem/Diagnostics.h"
#include "vmem/TraceHooks.h"

#include <cassert>
#include <cstring>

namespace VirtMem {

namespace {

// LogicalPage mod PhysCount. The usual window of four pages (any power of
// two) takes a mask, which spares every use of an EMS frame a division.
inline uint16_t PhysIndex(uint16_t LogicalPage) {
  const uint16_t Count = EmsLim::PhysCount;
  if ((Count & (Count - 1)) == 0) [[likely]]
    return uint16_t(LogicalPage & (Count - 1));
  return uint16_t(LogicalPage % Count);
}

} // namespace

uint16_t PhysSegment(uint16_t LogicalPage) {
  return EmsLim::PhysPages[PhysIndex(LogicalPage)].Segment;
}

void MapEmsFrame(uint16_t LogicalPage) {
  const uint16_t I = PhysIndex(LogicalPage);
  const EmsLim::EmsStatus Status =
      EmsLim::EmsMap(EmsLim::EmsHandle, LogicalPage, EmsLim::PhysPages[I].PhysPage);
  if (Status != 0) [[unlikely]] {
    Report(Diag::FailedMapping);
    // The caller would read or write whatever the driver left in the window.
    pc::RunError(pc::kInvalidPointer, "MapEmsFrame");
  }
}

void MakeConventional(pc::FarPtr<PageFrame> F) {
  assert(!IsConventional(*F));
  // Step 1: the partner, among conventional frames only, from the index that
  // keeps them in list order.
  const uint16_t At = OldestConvEntry();
  const pc::FarPtr<PageFrame> G = At < ConvCount ? ConvFrame(At) : pc::FarPtr<PageFrame>::Nil();
  // Steps 2 and 3: a partner whose pointer a caller holds cannot give up its
  // memory, and no other place would keep the stayed page's address.
  if (G.IsNil()) {
    Report(Diag::ConvOverflow);
    pc::RunError(pc::kHeapOverflow, "MakeConventional");
  }
  const bool Stayed = IsStayed(*G);
  if (Stayed) Report(Diag::ConvOverflow);
  if (G->StayCount != 0) Report(Diag::ConvStayCountIs, G->StayCount, ".");
  if (Stayed) pc::RunError(pc::kHeapOverflow, "MakeConventional");
  // Steps 4 to 8: exchange the bytes through PageBuf.
  pc::CopyFromFar(PageBuf, G->Memory, PageSize);
  MapEmsFrame(uint16_t(F->EmsPage));
  pc::CopyFar(G->Memory, F->Memory, PageSize);
  pc::CopyToFar(F->Memory, PageBuf, PageSize);
  std::memset(PageBuf, 0, PageSize);
  // Steps 9 to 11: exchange the memory areas; everything else stays put.
  F->Memory = G->Memory;
  G->EmsPage = F->EmsPage;
  G->EmsOffset = F->EmsOffset;
  G->Memory = pc::FarBytes::Make(PhysSegment(uint16_t(G->EmsPage)), G->EmsOffset);
  F->EmsPage = NoEmsPage;
  F->EmsOffset = 0;
  assert(IsConventional(*F) && !IsConventional(*G) && PageBufIsClear());
  ExchangeConv(At, F);
  ++Counts.Exchanges;
  if (host::TraceWriting) [[unlikely]]
    TraceExchange(*F, *G);
}

void detail::DerefEms(pc::FarPtr<PageFrame> FP, PageFrame* F) {
  if (F->StayCount > 0) MakeConventional(FP);
  if (!IsConventional(*F)) MapEmsFrame(uint16_t(F->EmsPage));
  assert(StayHolds(*F));
}

} // namespace VirtMem
