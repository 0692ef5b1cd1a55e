// The host memory behind the PC's address space. It is a shared memory file
// mapped at MemoryBase, so that the EMS board can lay one of its own pages over
// a 16 KiB window with the host MMU and later put the original memory back.
#pragma once

#include <cstdint>

namespace pc {

// Maps kMemorySize zeroed bytes and sets MemoryBase (called first by PowerOn).
void RealMemoryOn();
// Unmaps it and sets MemoryBase to null (called last by PowerOff).
void RealMemoryOff();

// Shows Bytes of memory file Fd from byte FdOffset at linear address L.
// L, Bytes and FdOffset are multiples of the host page size.
void RealMemoryOverlay(uint32_t L, uint32_t Bytes, int Fd, uint64_t FdOffset);
// Shows the PC's own memory again at linear address L.
void RealMemoryRestore(uint32_t L, uint32_t Bytes);

} // namespace pc
