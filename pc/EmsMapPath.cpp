// The map call's long path: the whole interrupt, with its registers.
#include "pc/EmsMapPath.h"

namespace pc {

uint8_t IntrEmsMapWhole(uint8_t Phys, uint16_t Logical, uint16_t Handle) {
  RegisterSet R = emsboard::MapRegisters(Phys, Logical, Handle);
  Intr(0x67, R);
  return R.AH();
}

} // namespace pc
