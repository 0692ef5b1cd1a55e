// DOS behind interrupt 21h: the vector functions, which are all the system
// asks of it. Any other function fails as DOS fails an unknown one.
#include "pc/Devices.h"
#include "pc/Interrupt.h"

namespace pc {

namespace {

// The handler's address: the last bytes of the BIOS data area, below the EMS
// driver's header at 0050:0000.
constexpr uint16_t kDosSeg = 0x0040;
constexpr uint16_t kDosEntry = 0x00F0;
constexpr uint8_t kDosInt = 0x21;
constexpr uint16_t kInvalidFunction = 1;

void DosEntry(RegisterSet& R) {
  switch (R.AH()) {
  case 0x25: // set vector AL to DS:DX
    SetVector(R.AL(), R.DS, R.DX);
    R.Flags &= uint16_t(~kCarryFlag);
    break;
  case 0x35: { // get vector AL into ES:BX
    uint16_t Seg, Ofs;
    GetVector(R.AL(), Seg, Ofs);
    R.ES = Seg;
    R.BX = Ofs;
    R.Flags &= uint16_t(~kCarryFlag);
    break;
  }
  default:
    R.AX = kInvalidFunction;
    R.Flags |= kCarryFlag;
    break;
  }
}

} // namespace

void DosPowerOn() {
  BindRoutine(kDosSeg, kDosEntry, DosEntry);
  SetVector(kDosInt, kDosSeg, kDosEntry);
}

} // namespace pc
