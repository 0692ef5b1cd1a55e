// The host memory behind the PC's address space and its bank table (see
// pc/FarPtr.h). The PC's own memory is one block of plain host memory;
// the EMS board points a window's bank at one of its pages and later back.
#pragma once

#include <cstdint>

namespace pc {

// Takes kMemorySize zeroed bytes, points every bank at them and sets
// MemoryBase (called first by PowerOn). A host that refuses the memory ends
// the run with exit code 71.
void RealMemoryOn();
// Gives the memory back and clears the table (called last by PowerOff).
void RealMemoryOff();

// The bank of linear address L shows the kBankBytes at Host in place of what
// it showed. REQUIRES: L a multiple of kBankBytes inside memory.
void RealMemoryShow(uint32_t L, uint8_t* Host);
// The bank of linear address L shows the PC's own memory again, as it was.
void RealMemoryRestore(uint32_t L);

} // namespace pc
