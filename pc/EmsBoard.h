// The emulated EMS board and its driver (interrupt 67h). The system reaches the
// driver only through Intr; this header is for the machine and for tests.
#pragma once

#include "pc/Machine.h"

#include <cstdint>

namespace pc {

// Driver status codes.
inline constexpr uint8_t kEmsOk = 0x00;
inline constexpr uint8_t kEmsSoftwareFault = 0x80;
inline constexpr uint8_t kEmsHardwareFault = 0x81;
inline constexpr uint8_t kEmsBadHandle = 0x83;
inline constexpr uint8_t kEmsBadFunction = 0x84;
inline constexpr uint8_t kEmsNoHandles = 0x85;
inline constexpr uint8_t kEmsMoreThanTotal = 0x87;
inline constexpr uint8_t kEmsMoreThanFree = 0x88;
inline constexpr uint8_t kEmsZeroPages = 0x89;
inline constexpr uint8_t kEmsBadLogicalPage = 0x8A;
inline constexpr uint8_t kEmsBadPhysicalPage = 0x8B;
inline constexpr uint8_t kEmsBadSubfunction = 0x8F;

inline constexpr uint32_t kEmsPageBytes = 16384;

// Installs the board and its driver as the profile says (called by PowerOn).
void EmsInstall(const EmsProfile& P);
void EmsRemove();

// Tests and benchmarks.
void EmsSetFault(uint16_t Function, uint8_t Status, uint32_t After);
uint32_t EmsCallCount(uint16_t Function);  // calls of AH (or AX for 58xxh) since power-on
uint16_t EmsMappedPage(uint16_t PhysPage); // logical page shown there, 0xFFFF when none
uint16_t EmsMappedHandle(uint16_t PhysPage);
uint16_t EmsHandlePages(uint16_t Handle); // pages of an open handle, 0 when closed
// The board's memory of logical page Logical of open handle Handle; null when
// the handle is closed or has no such page.
const uint8_t* EmsPageMemory(uint16_t Handle, uint16_t Logical);

} // namespace pc
