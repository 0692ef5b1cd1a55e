// Start-up and shut-down of the manager. Start-up takes all the heap memory the
// manager will ever use: first the descriptors, then the conventional blocks.
// Right after it, the frame at list position k holds page k, positions 0 to
// c - 1 are conventional and the rest are EMS halves in page order.
#include "ems/EmsLim.h"
#include "ems/InitEms.h"
#include "pc/Console.h"
#include "pc/FarMove.h"
#include "pc/Files.h"
#include "pc/Heap.h"
#include "pc/RunError.h"
#include "vmem/AllocTable.h"
#include "vmem/ConvIndex.h"
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/EmsFrames.h"
#include "vmem/RefHooks.h"
#include "vmem/TraceHooks.h"
#include "vmem/VictimIndex.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace VirtMem {

namespace {

constexpr uint16_t kDescriptorBytes = sizeof(PageFrame);
constexpr uint16_t kHalvesPerEmsPage = 2;

// The sizing with E EMS pages: one frame per whole 8 KiB of heap plus two per
// EMS page, less one conventional frame while the heap left over cannot hold
// the descriptors.
PoolSize SizeWith(int32_t M, uint16_t E) {
  int32_t N = M / PageSize + kHalvesPerEmsPage * int32_t(E);
  int32_t R = M % PageSize;
  while (N * int32_t(FrameCost) > R) {
    --N;
    R += PageSize;
  }
  const int32_t C = N - kHalvesPerEmsPage * int32_t(E);
  return PoolSize{E, uint16_t(std::max(N, 0)), uint16_t(std::max(C, 0)), R,
                  C >= 1 && N <= MaxFrames};
}

void WriteBanner(int32_t M, const PoolSize& Pool) {
  pc::WriteStr("Tavemor virtual memory system version, ");
  pc::WriteReal(1.0, 4, 2);
  pc::WriteStr(" (");
  pc::WriteStr("February 27, 1992");
  pc::WriteStr(").");
  pc::WriteLn();
  pc::WriteStr("Started anew.");
  pc::WriteLn();
  pc::WriteStr("MemAvail: ");
  pc::WriteInt(M);
  pc::WriteStr(" NumOBlock: ");
  pc::WriteInt(Pool.Frames);
  pc::WriteStr(" SystemMem: ");
  pc::WriteInt(Pool.SystemMem);
  pc::WriteLn();
}

// A fresh zero frame becomes the next record of the swap file.
void ZeroAndRecord(PageFrame& F) {
  assert(PageBufIsClear());
  pc::CopyToFar(F.Memory, PageBuf, PageSize);
  pc::FileWrite(SwapFile, F.Memory);
}

} // namespace

PoolSize SizePool(int32_t M, uint16_t E) {
  // Page 0 needs a conventional frame for the whole run, and every frame a
  // slot: use the most EMS pages that allow both. The rest stay allocated
  // under the handle and go back to the driver at shut-down.
  for (uint16_t Used = E;; --Used) {
    const PoolSize P = SizeWith(M, Used);
    if (P.Ok || Used == 0) return P;
  }
}

void InitVirtual(bool NoEms) {
  Counts = {};
  EmsLim::InitEms(NoEms);
  // Both work files are this run's alone before either is truncated: a second
  // run in the same folder ends here and leaves the first one's pages intact.
  pc::FileClaim(SwapFile, SwapFileName);
  pc::FileClaim(SlotFile, SlotFileName);
  pc::FileCreate(SwapFile, SwapFileName, PageSize);
  std::memset(PageBuf, 0, PageSize);

  const int32_t M = pc::MemAvail();
  const PoolSize Pool = SizePool(M, EmsLim::EmsPages);
  // Not even one frame for page 0 and the allocator's table.
  if (!Pool.Ok) pc::RunError(pc::kHeapOverflow, "InitVirtual");
  WriteBanner(M, Pool);

  Frames = pc::FarPtr<PageFrame>::Nil();
  for (uint16_t I = 0; I < Pool.Frames; ++I) {
    const pc::FarPtr<PageFrame> D = pc::GetMem(kDescriptorBytes).As<PageFrame>();
    *D = PageFrame{0, 0, 0, pc::FarBytes::Nil(), Frames, NoEmsPage, 0, 0};
    Frames = D;
  }

  pc::FarPtr<PageFrame> Walk = Frames;
  for (uint16_t I = 0; I < Pool.Conventional && !Walk.IsNil(); ++I, Walk = Walk->Next) {
    Walk->Memory = pc::GetMem(PageSize);
    ZeroAndRecord(*Walk);
  }
  for (uint16_t Page = 0; Page < Pool.EmsUsed; ++Page) {
    for (uint16_t Half : {uint16_t(0), PageSize}) {
      if (Walk.IsNil()) break;
      Walk->EmsPage = int16_t(Page);
      Walk->EmsOffset = Half;
      MapEmsFrame(Page);
      Walk->Memory = pc::FarBytes::Make(PhysSegment(Page), Half);
      ZeroAndRecord(*Walk);
      Walk = Walk->Next;
    }
  }
  if (!Walk.IsNil()) Report(Diag::BadAllocation);
  BuildConvIndex();
  BuildVictimIndex();

  GrowthBeeped = false;
  HighPage = int16_t(Pool.Frames - 1);
  UseClock = 0;
  ClockLimit = InitialClockLimit;

  pc::FileCreate(SlotFile, SlotFileName, sizeof(PageSlot));
  for (uint16_t S = 0; S < SlotCount; ++S) {
    Slots[S] = PageSlot{pc::FarPtr<PageFrame>::Nil(), 0, int16_t(S)};
    pc::FileWrite(SlotFile, &Slots[S]);
  }

  uint16_t K = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && K < SlotCount; F = F->Next, ++K) {
    Slots[K].Frame = F;
    F->PageNo = int16_t(K);
    Slots[K].Owned = 1;
  }
  if (HighPage + 1 != K) Report(Diag::HighPageWrong);
  RefsStartUp(Pool.Conventional, uint16_t(Pool.Frames - Pool.Conventional));
  // Before the table's stay of page 0, so that the trace draws it.
  if (host::TraceWriting) [[unlikely]]
    TraceFramesStart();

  BuildFreeTable();
  assert(TableIsPinned());
}

uint16_t CountStaticSheets() {
  // An excess UnStay leaves a count of -1; it lowers the sum, which is given
  // as 0 when it falls below, so that it never reads as a large count.
  int32_t Sum = 0;
  for (int32_t P = 0; P <= HighPage; ++P) {
    const pc::FarPtr<PageFrame> F = Slots[P % SlotCount].Frame;
    if (!F.IsNil()) Sum += F->StayCount;
  }
  return uint16_t(std::clamp<int32_t>(Sum, 0, 0xFFFF));
}

void UnStayTable() {
  UnStayPage(TableVPtr, true);
}

void DoneVirtual() {
  UnStayTable();
  RefsShutDown();
  const uint16_t Sheets = CountStaticSheets();
  if (Sheets > 0) ReportCountFirst(Diag::SheetsRemain, Sheets);
  if (host::TraceWriting) [[unlikely]]
    TraceFramesEnd();
  // Resident dirty pages are not written back: no later run reads the files.
  pc::FileClose(SwapFile);
  pc::FileClose(SlotFile);
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil();) {
    const pc::FarPtr<PageFrame> Next = F->Next;
    pc::FreeMem(F.As<uint8_t>(), kDescriptorBytes);
    F = Next;
  }
  GrowthBeeped = false;
  if (EmsLim::EmsActive && EmsLim::EmsFree(EmsLim::EmsHandle) != 0) Report(Diag::CannotFreeEms);
}

} // namespace VirtMem
