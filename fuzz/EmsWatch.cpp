/*
 * Keeps a model of the expanded-memory board, built from the driver's own answers, and holds each
 * new answer against it. Check compares the status with the one Expected works out from the model,
 * then the registers, and only then lets FollowHandles change Pages_ and Open_ and rebuild Live_.
 * CheckBanks comes last, because it looks up the memory each bank shows in the updated Live_. The
 * first mismatch ends the run of tests, so after a non-empty result the model may lag behind the
 * board.
 */
#include "fuzz/EmsWatch.h"

#include "pc/EmsBoard.h"
#include "pc/FarPtr.h"

#include <algorithm>

namespace emsfuzz {

namespace {

constexpr uint16_t kHandles = 255;   // handle 0 is the system's; 1 to 254 are handed out
// Differs from 0 because an open handle may hold no pages, as handle 0 does at the start.
constexpr uint16_t kClosed = 0xFFFF; // in Pages_: the handle is not open
constexpr uint16_t kParasPerWindow = 0x400;

// Digits come out lowest first, so each goes in at the front: 4Fh gives "F", then "4F". The loop
// runs once even for zero, which prints as "0h".
std::string Hex(uint32_t V) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string S;
  do {
    S.insert(S.begin(), kDigits[V & 15]);
    V >>= 4;
  } while (V != 0);
  return S + "h";
}

std::string Call(const pc::RegisterSet& In) {
  return "AX=" + Hex(In.AX) + " BX=" + Hex(In.BX) + " DX=" + Hex(In.DX) + ": ";
}

} // namespace

// A window's index in WindowLinear_ is its physical page number, so the four frame windows must
// come before the conventional ones.
EmsWatch::EmsWatch(const pc::MachineProfile& P) : Board_(P.Ems) {
  for (uint16_t I = 0; I < 4; ++I)
    WindowLinear_.push_back(pc::Linear(uint16_t(Board_.FrameSeg + I * kParasPerWindow), 0));
  if (Board_.Version >= 0x40)
    for (uint16_t I = 0; I < Board_.ConvPageCount; ++I)
      WindowLinear_.push_back(pc::Linear(uint16_t(Board_.ConvPageSeg + I * kParasPerWindow), 0));
  // A bank is redirected as a whole, so a window can be shown that way only if it starts on a bank
  // boundary. One window off a boundary makes the model expect copies for all of them.
  Hardware_ = !Board_.Software && std::all_of(WindowLinear_.begin(), WindowLinear_.end(),
                                              [](uint32_t L) { return L % pc::kBankBytes == 0; });
  // Handle 0 is open from the start; the pages that are not free belong to
  // the one handle of a program that ran before.
  Pages_.assign(kHandles, kClosed);
  Pages_[0] = 0;
  Open_.push_back(0);
  if (Board_.TotalPages > Board_.FreePages) {
    Pages_[1] = uint16_t(Board_.TotalPages - Board_.FreePages);
    Open_.push_back(1);
  }
  // Fills Live_ before the first Check: a call that opens or closes no handle does not rebuild it,
  // yet CheckBanks searches it.
  CollectPages();
}

// A closed or out-of-range handle gives 0, the same as an open handle without pages.
uint16_t EmsWatch::PagesOf(uint16_t Handle) const {
  return Handle < kHandles && Pages_[Handle] != kClosed ? Pages_[Handle] : 0;
}

uint16_t EmsWatch::FreePages() const {
  uint32_t Held = 0;
  for (const uint16_t H : Open_)
    Held += Pages_[H];
  return uint16_t(Board_.TotalPages - Held);
}

// The status that the interface gives the call In on the board as the
// answers so far have left it.
uint8_t EmsWatch::Expected(const pc::RegisterSet& In) const {
  const bool V4 = Board_.Version >= 0x40;
  const bool Open = In.DX < kHandles && Pages_[In.DX] != kClosed;
  switch (In.AH()) {
  case 0x40:
  case 0x41:
  case 0x42:
  case 0x46:
    return pc::kEmsOk;
  case 0x43:
    // The order decides which error wins. With 100 pages in all and 60 free, 0 gives
    // kEmsZeroPages, 101 kEmsMoreThanTotal although it also exceeds the free pages, and 61
    // kEmsMoreThanFree.
    if (In.BX == 0) return pc::kEmsZeroPages;
    if (In.BX > Board_.TotalPages) return pc::kEmsMoreThanTotal;
    if (In.BX > FreePages()) return pc::kEmsMoreThanFree;
    // Open_ counts handle 0 too, so the limit is reached with 254 others open.
    if (Open_.size() == kHandles) return pc::kEmsNoHandles;
    return pc::kEmsOk;
  case 0x44:
    // A bad handle is reported before a bad window, and a bad window before a bad logical page.
    if (!Open) return pc::kEmsBadHandle;
    if (In.AL() >= WindowLinear_.size()) return pc::kEmsBadPhysicalPage;
    if (In.BX == 0xFFFF && V4) return pc::kEmsOk;
    return In.BX < Pages_[In.DX] ? pc::kEmsOk : pc::kEmsBadLogicalPage;
  case 0x45:
    return Open ? pc::kEmsOk : pc::kEmsBadHandle;
  case 0x58:
    if (!V4) return pc::kEmsBadFunction;
    return In.AL() <= 1 ? pc::kEmsOk : pc::kEmsBadSubfunction;
  default:
    return pc::kEmsBadFunction;
  }
}

std::string EmsWatch::CheckRegisters(const pc::RegisterSet& In, const pc::RegisterSet& Out) const {
  const uint8_t Fn = In.AH();
  if (Out.BP != In.BP || Out.SI != In.SI || Out.DI != In.DI || Out.DS != In.DS || Out.ES != In.ES ||
      Out.Flags != In.Flags)
    return "a register that no function answers in changed";
  // What may change depends on the function alone, not on its success. AH is left out here because
  // Check has already judged it.
  if (Out.AL() != In.AL() && Fn != 0x46) return "AL changed";
  if (Out.BX != In.BX && Fn != 0x41 && Fn != 0x42) return "BX changed";
  if (Out.CX != In.CX && Fn != 0x58) return "CX changed";
  if (Out.DX != In.DX && Fn != 0x42 && Fn != 0x43) return "DX changed";
  return "";
}

std::string EmsWatch::CollectPages() {
  Live_.clear();
  for (const uint16_t H : Open_)
    for (uint16_t L = 0; L < Pages_[H]; ++L) {
      const uint8_t* M = pc::EmsPageMemory(H, L);
      if (M == nullptr)
        return "logical page " + std::to_string(L) + " of open handle " + std::to_string(H) +
               " has no memory on the board";
      Live_.push_back({M, H, L});
    }
  // Sorting puts equal addresses side by side for the duplicate test below, and CheckBanks needs
  // the order for its binary search.
  std::sort(Live_.begin(), Live_.end(),
            [](const LivePage& A, const LivePage& B) { return A.Memory < B.Memory; });
  for (size_t I = 1; I < Live_.size(); ++I)
    if (Live_[I].Memory == Live_[I - 1].Memory) return "one board page serves two open pages";
  return "";
}

std::string EmsWatch::FollowHandles(const pc::RegisterSet& In, const pc::RegisterSet& Out) {
  // A refused call must leave the handles as they were, so the model stays unchanged.
  if (Out.AH() != pc::kEmsOk) return "";
  switch (In.AH()) {
  case 0x41:
    return Out.BX == Board_.FrameSeg ? "" : "41h gave another page frame segment";
  case 0x42:
    if (Out.DX != Board_.TotalPages) return "42h gave " + std::to_string(Out.DX) + " pages in all";
    if (Out.BX != FreePages())
      return "42h gave " + std::to_string(Out.BX) + " free pages; the open handles leave " +
             std::to_string(FreePages());
    return "";
  case 0x43: {
    const uint16_t H = Out.DX;
    if (H == 0 || H >= kHandles || Pages_[H] != kClosed) return "43h gave a handle already open";
    // The size comes from the request, and the board is then asked whether it agrees.
    Pages_[H] = In.BX;
    Open_.push_back(H);
    if (pc::EmsHandlePages(H) != In.BX) return "43h gave a handle of another size";
    return CollectPages();
  }
  case 0x44:
    if (In.BX == 0xFFFF && Board_.Version >= 0x40)
      return pc::EmsMappedPage(In.AL()) == 0xFFFF ? "" : "44h left a page in the unmapped window";
    if (pc::EmsMappedHandle(In.AL()) != In.DX || pc::EmsMappedPage(In.AL()) != In.BX)
      return "44h shows another page in the window";
    return "";
  case 0x45:
    // Closing handle 0 takes its pages but leaves it open, so a later call on it still expects
    // success.
    if (In.DX == 0) {
      Pages_[0] = 0;
    } else {
      Pages_[In.DX] = kClosed;
      // The search cannot miss: Expected allows success for 45h only on an open handle, and Check
      // has compared the status already.
      Open_.erase(std::find(Open_.begin(), Open_.end(), In.DX));
    }
    if (pc::EmsHandlePages(In.DX) != 0) return "45h left pages to the handle";
    return CollectPages();
  case 0x46:
    return Out.AL() == Board_.Version ? "" : "46h gave another version";
  case 0x58:
    return Out.CX == WindowLinear_.size() ? "" : "58h counted another number of windows";
  default:
    return "";
  }
}

std::string EmsWatch::CheckBanks() const {
  // Stays at the memory size when no bank is redirected, and FlatLimit must then equal it.
  uint32_t Lowest = pc::kMemorySize;
  for (uint32_t B = 0; B < pc::kBankCount; ++B) {
    const uint32_t L = B * pc::kBankBytes;
    if (pc::BankBase[B] == pc::OwnHostAt(L)) continue;
    Lowest = std::min(Lowest, L);
    const std::string Where = "the bank at " + Hex(L) + " ";
    const auto W = std::find(WindowLinear_.begin(), WindowLinear_.end(), L);
    if (!Hardware_ || W == WindowLinear_.end()) return Where + "shows memory not the PC's own";
    const auto P =
        std::lower_bound(Live_.begin(), Live_.end(), pc::BankBase[B],
                         [](const LivePage& A, const uint8_t* M) { return A.Memory < M; });
    if (P == Live_.end() || P->Memory != pc::BankBase[B])
      return Where + "shows memory that is no open handle's page";
    const uint16_t Phys = uint16_t(W - WindowLinear_.begin());
    if (pc::EmsMappedHandle(Phys) != P->Handle || pc::EmsMappedPage(Phys) != P->Logical)
      return Where + "shows another page than its window's";
  }
  if (pc::FlatLimit != Lowest) return "FlatLimit is not the lowest bank shown elsewhere";
  // A window whose page is shown by copies, or whose bank was put back.
  for (size_t Phys = 0; Phys < WindowLinear_.size(); ++Phys) {
    const uint16_t H = pc::EmsMappedHandle(uint16_t(Phys));
    if (H == 0xFFFF) continue;
    // PagesOf gives 0 for a closed handle, so any page still mapped from one fails here as well.
    if (pc::EmsMappedPage(uint16_t(Phys)) >= PagesOf(H))
      return "window " + std::to_string(Phys) + " shows a page of no open handle";
    // The converse of the bank loop: under hardware mapping a window that holds a page must have
    // its bank redirected.
    if (Hardware_ &&
        pc::BankBase[WindowLinear_[Phys] / pc::kBankBytes] == pc::OwnHostAt(WindowLinear_[Phys]))
      return "window " + std::to_string(Phys) + " holds a page that its bank does not show";
  }
  return "";
}

std::string EmsWatch::Check(const pc::RegisterSet& In, const pc::RegisterSet& Out) {
  const uint8_t Status = Out.AH();
  if (Status != pc::kEmsOk && (Status < 0x80 || Status > 0x8F))
    return Call(In) + "AH=" + Hex(Status) + " is no status of the interface";
  // Must precede FollowHandles. With 60 pages free, a 43h for 60 is expected to succeed; once the
  // model has counted them, the same request would look like too many.
  if (const uint8_t Want = Expected(In); Status != Want)
    return Call(In) + "status " + Hex(Status) + ", not " + Hex(Want);
  if (std::string Why = CheckRegisters(In, Out); !Why.empty()) return Call(In) + Why;
  if (std::string Why = FollowHandles(In, Out); !Why.empty()) return Call(In) + Why;
  if (std::string Why = CheckBanks(); !Why.empty()) return Call(In) + Why;
  return "";
}

} // namespace emsfuzz
