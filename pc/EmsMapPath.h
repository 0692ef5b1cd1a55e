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

// INT 67h with AH = 44h, AL = Phys, BX = Logical, DX = Handle and every other
// register 0, through Intr; the driver's status (AH).
uint8_t IntrEmsMapWhole(uint8_t Phys, uint16_t Logical, uint16_t Handle);

// The same call, as Intr would run it. While vector 67h points at the board's
// own driver entry (bound there by the board alone), the call goes straight
// to the driver's map routine; inline up to the answer for a window that
// already shows logical page Logical of Handle, and for any other valid map
// with no fault set for the function up to the map itself. Any other vector
// takes Intr.
inline uint8_t IntrEmsMap(uint8_t Phys, uint16_t Logical, uint16_t Handle) {
  constexpr uint8_t kVector = 0x67;
  constexpr uint8_t kMap = 0x44;
  constexpr uint32_t kDriver = uint32_t(kEmsDriverSeg) << 16 | kEmsDriverEntry;
  uint32_t Vector; // offset word, then segment word
  std::memcpy(&Vector, HostAt(kVectorTable + uint32_t(kVector) * 4), sizeof Vector);
  emsboard::EmsBoardState* B = emsboard::Board.get();
  if (B != nullptr && Vector == kDriver) [[likely]] {
    if (B->FailFunction != kMap && Handle < emsboard::kHandleCount) [[likely]] {
      const emsboard::EmsHandleRec& H = B->Handles[Handle];
      if (H.Open && Phys < B->Windows.size() && Logical < H.Pages.size()) [[likely]] {
        ++B->Calls[kMap];
        const uint16_t Page = H.Pages[Logical];
        if (B->Windows[Phys].Board != Page) emsboard::Remap(*B, Phys, Handle, Logical, Page);
        return kEmsOk;
      }
    }
    return emsboard::MapCalled(Phys, Logical, Handle);
  }
  return IntrEmsMapWhole(Phys, Logical, Handle);
}

} // namespace pc
