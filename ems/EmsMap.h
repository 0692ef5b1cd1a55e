// The driver's map call (function 44h), inline: a frame in expanded memory
// is mapped on every use, and the driver's answer for a window that already
// shows the page is inline too (pc/EmsMapPath.h). The manager's own header,
// not installed: it reaches into the board's short path.
#pragma once

#include "ems/EmsLim.h"
#include "pc/EmsMapPath.h"
#include "pc/Interrupt.h"

#include <cstdint>

namespace EmsLim {

// Shows logical page LogicalPage of Handle in physical page PhysicalPage.
inline EmsStatus EmsMap(uint16_t Handle, uint16_t LogicalPage, uint16_t PhysicalPage) {
  pc::RegisterSet R{};
  R.SetAH(0x44);
  R.SetAL(uint8_t(PhysicalPage));
  R.BX = LogicalPage;
  R.DX = Handle;
  pc::IntrEmsMap(R);
  return R.AH();
}

} // namespace EmsLim
