// The program data area: a bump allocator, since what is taken stays until
// power-off.
#include "platform/StaticData.h"

#include "platform/Devices.h"
#include "platform/MemoryMap.h"
#include "platform/RunError.h"

#include <cstring>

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
  if (Size > kDataEnd - Data.Next) RunError(203, Place);
  uint32_t Start = Data.Next;
  Data.Next += uint32_t(Size);
  std::memset(HostAt(Start), 0, Size);
  return FarBytes::FromLinear(Start);
}

} // namespace pc
