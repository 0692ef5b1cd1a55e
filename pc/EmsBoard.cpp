// The EMS board and its driver. The board holds TotalPages pages of expanded
// memory in plain host memory of its own and has one window (physical page) per
// 16 KiB of the PC's address space that the driver lets a program map: the four
// pages of the page frame (physical pages 0 to 3) and, under version 4.0, the
// profile's pages of conventional memory (physical pages 4, 5, ...).
//
// Hardware mapping points the window's bank at the page (a store in the bank
// table, as a real board's mapping register is a port write), so two windows
// that show one logical page are the same memory. Software mapping keeps the
// windows plain memory and copies a page in when it is shown and back out when
// another one takes its place; a window is copied back only when it was
// written through, so that a stale copy of a page left in a second window
// never overwrites what the first one wrote.
//
// Invariants:
//   - A board page belongs to at most one open handle; FreeCount counts the
//     pages that belong to none.
//   - A window shows either nothing (the PC's own memory) or one page of an
//     open handle; releasing a handle first takes its pages out of every window.
//   - Under software mapping, Under holds the PC's memory of every window that
//     shows a page, so that taking the page out puts that memory back, and
//     Clean holds the window's bytes as they were last copied in or out.
#include "pc/EmsBoard.h"

#include "host/HostMemory.h"
#include "pc/EmsBoardState.h"
#include "pc/FarMove.h"
#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/MemoryMap.h"
#include "pc/RealMemory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pc {

using namespace emsboard;

namespace {

constexpr uint16_t kFramePages = 4; // the page frame: four 16 KiB windows
constexpr uint16_t kWindowParas = uint16_t(kEmsPageBytes / 16); // 400h paragraphs apart
constexpr uint8_t kEmsVector = 0x67;

[[noreturn]] void BadBoard(const char* What) {
  std::fprintf(stderr, "EmsInstall: %s\n", What);
  std::abort();
}

uint8_t* StorePage(EmsBoardState& B, uint16_t Page) {
  return B.Store + size_t(Page) * kEmsPageBytes;
}

uint8_t* UnderPage(EmsBoardState& B, uint16_t Phys) {
  return B.Under + size_t(Phys) * kEmsPageBytes;
}

uint8_t* CleanPage(EmsBoardState& B, uint16_t Phys) {
  return B.Clean + size_t(Phys) * kEmsPageBytes;
}

uint16_t PhysCount(const EmsBoardState& B) {
  return uint16_t(B.Windows.size());
}

bool HandleOpen(const EmsBoardState& B, uint16_t H) {
  return H < kHandleCount && B.Handles[H].Open;
}

// Software mapping: a window written through since its page was copied in
// gives its bytes back to that page. Its banks always show the PC's own memory.
void CopyOut(EmsBoardState& B, uint16_t Phys) {
  const EmsWindow& W = B.Windows[Phys];
  uint8_t* Window = OwnHostAt(W.Linear);
  if (std::memcmp(Window, CleanPage(B, Phys), kEmsPageBytes) == 0) return;
  std::memcpy(StorePage(B, W.Board), Window, kEmsPageBytes);
  std::memcpy(CleanPage(B, Phys), Window, kEmsPageBytes);
}

// Software mapping: board page Page is copied into window Phys, whose own
// bytes go back where they belong first. Out of line, so that a hardware map
// saves no registers for it.
[[gnu::noinline]] void CopyIn(EmsBoardState& B, uint16_t Phys, uint16_t Page) {
  const EmsWindow& W = B.Windows[Phys];
  if (W.Board == kNone)
    std::memcpy(UnderPage(B, Phys), OwnHostAt(W.Linear), kEmsPageBytes);
  else
    CopyOut(B, Phys);
  // Another window may hold newer bytes of this page than the store does.
  for (uint16_t Other = 0; Other < PhysCount(B); ++Other)
    if (Other != Phys && B.Windows[Other].Board == Page) CopyOut(B, Other);
  std::memcpy(OwnHostAt(W.Linear), StorePage(B, Page), kEmsPageBytes);
  std::memcpy(CleanPage(B, Phys), StorePage(B, Page), kEmsPageBytes);
}

// Takes whatever page window Phys shows out of it; the PC's memory reappears.
[[gnu::noinline]] void Unshow(EmsBoardState& B, uint16_t Phys) {
  EmsWindow& W = B.Windows[Phys];
  if (W.Board == kNone) return;
  if (B.Hardware) {
    RealMemoryRestore(W.Linear);
  } else {
    CopyOut(B, Phys);
    std::memcpy(OwnHostAt(W.Linear), UnderPage(B, Phys), kEmsPageBytes);
  }
  W.Handle = W.Logical = W.Board = kNone;
}

// Shows logical page Logical of handle H in window Phys.
void Show(EmsBoardState& B, uint16_t Phys, uint16_t H, uint16_t Logical) {
  const uint16_t Page = B.Handles[H].Pages[Logical];
  // The board's mapping register already holds this page: nothing changes.
  if (B.Windows[Phys].Board == Page) return;
  Remap(B, Phys, H, Logical, Page);
}

// Opens the lowest closed handle from 1 with Count of the free board pages.
uint16_t OpenHandle(EmsBoardState& B, uint16_t Count) {
  uint16_t H = 1;
  while (H < kHandleCount && B.Handles[H].Open)
    ++H;
  if (H == kHandleCount) return kNone;
  EmsHandleRec& Rec = B.Handles[H];
  Rec.Open = true;
  Rec.Pages.clear();
  for (uint16_t P = 0; Rec.Pages.size() < Count; ++P) {
    if (B.PageUsed[P]) continue;
    B.PageUsed[P] = true;
    Rec.Pages.push_back(P);
  }
  B.FreeCount = uint16_t(B.FreeCount - Count);
  return H;
}

// The mappable physical address array, sorted by segment.
std::vector<std::array<uint16_t, 2>> PhysArray(const EmsBoardState& B) {
  std::vector<std::array<uint16_t, 2>> A;
  for (uint16_t P = 0; P < PhysCount(B); ++P)
    A.push_back({B.Windows[P].Segment, P});
  std::stable_sort(A.begin(), A.end(), [](const auto& X, const auto& Y) { return X[0] < Y[0]; });
  return A;
}

void PutWord(uint16_t Seg, uint16_t Ofs, uint16_t W) {
  CopyToFar(FarBytes::Make(Seg, Ofs), &W, 2);
}

// Function 41h.
uint8_t GetFrame(EmsBoardState& B, RegisterSet& R) {
  R.BX = B.Profile.FrameSeg;
  return kEmsOk;
}

// Function 42h.
uint8_t GetPageCounts(EmsBoardState& B, RegisterSet& R) {
  R.BX = B.FreeCount;
  R.DX = B.Profile.TotalPages;
  return kEmsOk;
}

// Function 43h.
[[gnu::noinline]] uint8_t Allocate(EmsBoardState& B, RegisterSet& R) {
  const uint16_t Count = R.BX;
  if (Count == 0) return kEmsZeroPages;
  if (Count > B.Profile.TotalPages) return kEmsMoreThanTotal;
  if (Count > B.FreeCount) return kEmsMoreThanFree;
  const uint16_t H = OpenHandle(B, Count);
  if (H == kNone) return kEmsNoHandles;
  R.DX = H;
  return kEmsOk;
}

// Function 44h.
uint8_t Map(EmsBoardState& B, RegisterSet& R) {
  const uint16_t H = R.DX, Logical = R.BX, Phys = R.AL();
  if (!HandleOpen(B, H)) return kEmsBadHandle;
  if (Phys >= PhysCount(B)) return kEmsBadPhysicalPage;
  if (Logical == 0xFFFF && B.V4) {
    Unshow(B, Phys);
    return kEmsOk;
  }
  if (Logical >= B.Handles[H].Pages.size()) return kEmsBadLogicalPage;
  Show(B, Phys, H, Logical);
  return kEmsOk;
}

// Function 45h. Handle 0 stays the system's; it only gives its pages back.
[[gnu::noinline]] uint8_t Release(EmsBoardState& B, RegisterSet& R) {
  const uint16_t H = R.DX;
  if (!HandleOpen(B, H)) return kEmsBadHandle;
  for (uint16_t P = 0; P < PhysCount(B); ++P)
    if (B.Windows[P].Handle == H) Unshow(B, P);
  EmsHandleRec& Rec = B.Handles[H];
  for (uint16_t Page : Rec.Pages)
    B.PageUsed[Page] = false;
  B.FreeCount = uint16_t(B.FreeCount + Rec.Pages.size());
  Rec.Pages.clear();
  Rec.Open = H == 0;
  return kEmsOk;
}

// Function 46h.
uint8_t GetVersion(EmsBoardState& B, RegisterSet& R) {
  R.SetAL(B.Profile.Version);
  return kEmsOk;
}

// Function 58h, 4.0 only: 00h writes the array at ES:DI, 01h counts it.
[[gnu::noinline]] uint8_t PhysAddressArray(EmsBoardState& B, RegisterSet& R) {
  if (!B.V4) return kEmsBadFunction;
  if (R.AL() == 0x01) {
    R.CX = PhysCount(B);
    return kEmsOk;
  }
  if (R.AL() != 0x00) return kEmsBadSubfunction;
  const auto A = PhysArray(B);
  uint16_t Ofs = R.DI;
  for (const auto& E : A) {
    PutWord(R.ES, Ofs, E[0]);
    PutWord(R.ES, uint16_t(Ofs + 2), E[1]);
    Ofs = uint16_t(Ofs + 4);
  }
  R.CX = uint16_t(A.size());
  return kEmsOk;
}

// The fault that a test asked for is due on this call.
bool FaultDue(EmsBoardState& B, uint16_t Key) {
  if (B.FailFunction == 0 || Key != B.FailFunction) return false;
  if (B.FailPassed >= B.FailAfter) return true;
  ++B.FailPassed;
  return false;
}

// Interrupt 67h: function in AH (AX for 58xxh), status back in AH.
void EmsInterrupt(RegisterSet& R) {
  if (!Board) return;
  EmsBoardState& B = *Board;
  const uint8_t Fn = R.AH();
  const uint16_t Key = Fn == 0x58 ? R.AX : Fn;
  if (Fn == 0x58)
    ++B.Calls58[R.AL()];
  else
    ++B.Calls[Fn];
  if (FaultDue(B, Key)) {
    R.SetAH(B.FailStatus);
    return;
  }
  uint8_t Status;
  switch (Fn) {
  case 0x40: // get status: the board works
    Status = kEmsOk;
    break;
  case 0x41: // get page frame segment
    Status = GetFrame(B, R);
    break;
  case 0x42: // get unallocated and total page counts
    Status = GetPageCounts(B, R);
    break;
  case 0x43: // allocate pages under a new handle
    Status = Allocate(B, R);
    break;
  case 0x44: // map or unmap one page
    Status = Map(B, R);
    break;
  case 0x45: // release a handle and its pages
    Status = Release(B, R);
    break;
  case 0x46: // get version
    Status = GetVersion(B, R);
    break;
  case 0x58: // get mappable physical address array
    Status = PhysAddressArray(B, R);
    break;
  default:
    Status = kEmsBadFunction;
    break;
  }
  R.SetAH(Status);
}

// The character-device header at the start of the driver's segment: next
// driver (none), attributes (character device), strategy and interrupt entry,
// and the device name at offset 0Ah, padded with spaces as DOS pads it.
void WriteHeader(const EmsProfile& P) {
  uint8_t H[18];
  const uint16_t Words[5] = {0xFFFF, 0xFFFF, 0x8000, kEmsDriverEntry, kEmsDriverEntry};
  std::memcpy(H, Words, sizeof Words);
  size_t N = strnlen(P.DeviceName, 8);
  std::memset(H + 10, ' ', 8);
  std::memcpy(H + 10, P.DeviceName, N);
  std::memcpy(HostAt(Linear(kEmsDriverSeg, 0)), H, sizeof H);
}

void CheckProfile(const EmsProfile& P) {
  if (P.TotalPages > kMaxEmsPages)
    BadBoard(("more than " + std::to_string(kMaxEmsPages) + " expanded memory pages").c_str());
  if (P.FreePages > P.TotalPages) BadBoard("more free expanded memory pages than pages");
  if (Linear(P.FrameSeg, 0) < kHeapStart) BadBoard("page frame inside low memory");
  if (P.Version >= 0x40 && P.ConvPageCount > 0) {
    if (Linear(P.ConvPageSeg, 0) < kHeapStart)
      BadBoard("mappable conventional pages in low memory");
    if (Linear(P.ConvPageSeg, 0) + uint64_t(P.ConvPageCount) * kEmsPageBytes > kMemorySize)
      BadBoard("mappable conventional pages beyond memory");
    if (kFramePages + P.ConvPageCount > 256) BadBoard("more than 256 physical pages");
    const uint32_t ConvLo = Linear(P.ConvPageSeg, 0);
    const uint32_t ConvHi = ConvLo + uint32_t(P.ConvPageCount) * kEmsPageBytes;
    const uint32_t FrameLo = Linear(P.FrameSeg, 0);
    if (FrameLo < ConvHi && ConvLo < FrameLo + kFramePages * kEmsPageBytes)
      BadBoard("mappable conventional pages overlap the page frame");
  }
}

} // namespace

std::unique_ptr<EmsBoardState> emsboard::Board;

void emsboard::Remap(EmsBoardState& B, uint16_t Phys, uint16_t H, uint16_t Logical, uint16_t Page) {
  EmsWindow& W = B.Windows[Phys];
  if (B.Hardware)
    RealMemoryShow(W.Linear, StorePage(B, Page));
  else
    CopyIn(B, Phys, Page);
  W.Handle = H;
  W.Logical = Logical;
  W.Board = Page;
}

uint8_t emsboard::MapCalled(uint8_t Phys, uint16_t Logical, uint16_t Handle) {
  EmsBoardState& B = *Board;
  ++B.Calls[0x44];
  if (FaultDue(B, 0x44)) return B.FailStatus;
  RegisterSet R = MapRegisters(Phys, Logical, Handle);
  return Map(B, R);
}

RegisterSet emsboard::MapRegisters(uint8_t Phys, uint16_t Logical, uint16_t Handle) {
  RegisterSet R{};
  R.SetAH(0x44);
  R.SetAL(Phys);
  R.BX = Logical;
  R.DX = Handle;
  return R;
}

void EmsInstall(const EmsProfile& P) {
  EmsRemove();
  CheckProfile(P);
  auto B = std::make_unique<EmsBoardState>();
  B->Profile = P;
  B->V4 = P.Version >= 0x40;
  for (uint16_t I = 0; I < kFramePages; ++I) {
    const uint16_t Seg = uint16_t(P.FrameSeg + I * kWindowParas);
    B->Windows.push_back({Seg, Linear(Seg, 0)});
  }
  if (B->V4)
    for (uint16_t I = 0; I < P.ConvPageCount; ++I) {
      const uint16_t Seg = uint16_t(P.ConvPageSeg + I * kWindowParas);
      B->Windows.push_back({Seg, Linear(Seg, 0)});
    }

  // A bank can show a board page only where a window is exactly one bank.
  static_assert(kEmsPageBytes == kBankBytes);
  B->Hardware = !P.Software;
  for (const EmsWindow& W : B->Windows)
    if (W.Linear % kBankBytes != 0) B->Hardware = false;
  if (!B->Hardware) {
    const size_t Bytes = size_t(PhysCount(*B)) * kEmsPageBytes;
    B->Under = host::TakeHostMemory(Bytes, "The EMS board's window copies");
    B->Clean = host::TakeHostMemory(Bytes, "The EMS board's window copies");
  }

  // The board's memory is present and zero from power-on, like the PC's own.
  B->StoreBytes = size_t(P.TotalPages) * kEmsPageBytes;
  B->Store = host::TakeHostMemory(B->StoreBytes, "The EMS board's memory");
  B->PageUsed.assign(P.TotalPages, false);
  B->FreeCount = P.TotalPages;
  B->Handles[0].Open = true;
  // The pages that are not free belong to a program that ran before.
  if (P.TotalPages > P.FreePages) OpenHandle(*B, uint16_t(P.TotalPages - P.FreePages));
  B->FailFunction = P.FailFunction;
  B->FailStatus = P.FailStatus;
  B->FailAfter = P.FailAfter;
  Board = std::move(B);

  WriteHeader(P);
  BindRoutine(kEmsDriverSeg, kEmsDriverEntry, EmsInterrupt);
  SetVector(kEmsVector, kEmsDriverSeg, kEmsDriverEntry);
}

void EmsRemove() {
  if (!Board) return;
  EmsBoardState& B = *Board;
  if (MemoryBase != nullptr) {
    for (uint16_t P = 0; P < PhysCount(B); ++P)
      Unshow(B, P);
    std::memset(HostAt(Linear(kEmsDriverSeg, 0)), 0, 18);
    SetVector(kEmsVector, kBiosSeg, kBiosIretOfs);
  }
  host::GiveHostMemory(B.Store);
  host::GiveHostMemory(B.Under);
  host::GiveHostMemory(B.Clean);
  Board.reset();
}

// The next After calls of Function go through; every one after them fails.
// Function 0 clears the fault.
void EmsSetFault(uint16_t Function, uint8_t Status, uint32_t After) {
  if (!Board) return;
  Board->FailFunction = Function;
  Board->FailStatus = Status;
  Board->FailAfter = After;
  Board->FailPassed = 0;
}

uint32_t EmsCallCount(uint16_t Function) {
  if (!Board) return 0;
  if (Function == 0x58) {
    uint32_t Sum = 0;
    for (uint32_t C : Board->Calls58)
      Sum += C;
    return Sum;
  }
  if ((Function >> 8) == 0x58) return Board->Calls58[Function & 0xFF];
  return Function < 256 ? Board->Calls[Function] : 0;
}

uint16_t EmsMappedPage(uint16_t PhysPage) {
  if (!Board || PhysPage >= PhysCount(*Board)) return kNone;
  return Board->Windows[PhysPage].Logical;
}

uint16_t EmsMappedHandle(uint16_t PhysPage) {
  if (!Board || PhysPage >= PhysCount(*Board)) return kNone;
  return Board->Windows[PhysPage].Handle;
}

uint16_t EmsHandlePages(uint16_t Handle) {
  if (!Board || !HandleOpen(*Board, Handle)) return 0;
  return uint16_t(Board->Handles[Handle].Pages.size());
}

const uint8_t* EmsPageMemory(uint16_t Handle, uint16_t Logical) {
  if (!Board || !HandleOpen(*Board, Handle)) return nullptr;
  const std::vector<uint16_t>& Pages = Board->Handles[Handle].Pages;
  return Logical < Pages.size() ? StorePage(*Board, Pages[Logical]) : nullptr;
}

} // namespace pc
