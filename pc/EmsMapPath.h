// Interrupt 67h, function 44h (map one page), with the driver's common case
// inline: a program that shows its pages on every use mostly asks for the
// page that the window already shows, and that answer needs neither the
// vector's routine lookup nor the driver's dispatch.
#pragma once

#include "pc/EmsBoard.h"
#include "pc/EmsBoardState.h"
#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/MemoryMap.h"

#include <cstdint>
#include <cstring>

namespace pc {

// Runs INT 67h with the registers of function 44h, as Intr would. While
// vector 67h points at the board's own driver entry (bound there by the
// board alone), no fault is set for the function, and window AL already shows
// logical page BX of handle DX, the call is counted and answered here;
// everything else goes through Intr.
inline void IntrEmsMap(RegisterSet& R) {
  constexpr uint8_t kVector = 0x67;
  constexpr uint8_t kMap = 0x44;
  constexpr uint32_t kDriver = uint32_t(kEmsDriverSeg) << 16 | kEmsDriverEntry;
  uint32_t Vector; // offset word, then segment word
  std::memcpy(&Vector, HostAt(kVectorTable + uint32_t(kVector) * 4), sizeof Vector);
  emsboard::EmsBoardState* B = emsboard::Board.get();
  if (B != nullptr && Vector == kDriver && R.AH() == kMap && B->FailFunction != kMap) [[likely]] {
    const uint16_t H = R.DX, Logical = R.BX, Phys = R.AL();
    if (H < emsboard::kHandleCount && B->Handles[H].Open && Phys < B->Windows.size() &&
        Logical < B->Handles[H].Pages.size() &&
        B->Windows[Phys].Board == B->Handles[H].Pages[Logical]) [[likely]] {
      ++B->Calls[kMap];
      R.SetAH(kEmsOk);
      return;
    }
  }
  Intr(kVector, R);
}

} // namespace pc
