// The program data area: a bump allocator, since what is taken stays until
// power-off.
#include "pc/StaticData.h"

#include "pc/Devices.h"
#include "pc/FarMove.h"
#include "pc/MemoryMap.h"
#include "pc/RunError.h"

namespace pc {

namespace {

struct StaticDataState {
  uint32_t Next = kDataStart; // linear address of the next free paragraph
};

StaticDataState Data;

} // namespace

void StaticDataPowerOn() {
  Data = StaticDataState{};
}

FarBytes StaticAlloc(uint32_t Bytes, const char* Place) {
  uint64_t Size = (uint64_t(Bytes) + 15) / 16 * 16;
  if (Size > kDataEnd - Data.Next) RunError(kHeapOverflow, Place);
  uint32_t Start = Data.Next;
  Data.Next += uint32_t(Size);
  FillFar(FarBytes::FromLinear(Start), uint32_t(Size), 0);
  return FarBytes::FromLinear(Start);
}

} // namespace pc
