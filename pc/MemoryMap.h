// Where things lie in the emulated PC's first megabyte.
#pragma once

#include <cstdint>

namespace pc {

// 0000:0000  interrupt vector table, 256 vectors of 4 bytes.
inline constexpr uint32_t kVectorTable = 0x00000;
// 0050:0000  the EMS driver's device header; its interrupt routine follows.
inline constexpr uint16_t kEmsDriverSeg = 0x0050;
inline constexpr uint16_t kEmsDriverEntry = 0x0040;
// 0060:0000 to 07FF:000F  program data: records that need a real-mode address.
inline constexpr uint32_t kDataStart = 0x00600;
inline constexpr uint32_t kDataEnd = 0x08000;
// 0800:0000 upwards  the conventional heap, which must end at or below A000:0000.
inline constexpr uint32_t kHeapStart = 0x08000;
inline constexpr uint32_t kConventionalEnd = 0xA0000;
inline constexpr uint32_t kHeapMax = kConventionalEnd - kHeapStart;
// E000:0000  the default EMS page frame, four 16 KiB physical pages.
inline constexpr uint16_t kDefaultFrameSeg = 0xE000;
// F000:FF53  the BIOS stub (an IRET) at which every unclaimed vector points.
inline constexpr uint16_t kBiosSeg = 0xF000;
inline constexpr uint16_t kBiosIretOfs = 0xFF53;

} // namespace pc
