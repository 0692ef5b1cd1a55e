// The driver's map call (function 44h), inline: a frame in expanded memory
// is mapped on every use, and the driver's answer for a window that already
// shows the page is inline too (pc/EmsMapPath.h). The manager's own header,
// not installed: it reaches into the board's short path.
#pragma once

#include "ems/EmsLim.h"
#include "pc/EmsMapPath.h"

#include <cstdint>

namespace EmsLim {

// Shows logical page LogicalPage of Handle in physical page PhysicalPage.
inline EmsStatus EmsMap(uint16_t Handle, uint16_t LogicalPage, uint16_t PhysicalPage) {
  return pc::IntrEmsMap(uint8_t(PhysicalPage), LogicalPage, Handle);
}

} // namespace EmsLim
