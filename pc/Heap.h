// The conventional heap: blocks in whole 8-byte units below segment A000h.
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

// The heap's unit: every block and the heap itself are whole units.
inline constexpr uint32_t kHeapUnit = 8;

// Allocates Bytes rounded up to a multiple of kHeapUnit; the result is a normalised far
// pointer. A request that cannot be met ends the program with run-time error 203
// (kHeapOverflow).
FarBytes GetMem(uint32_t Bytes, const char* Place = __builtin_FUNCTION());

// Returns a block taken by GetMem with the same byte count. A block that is not
// allocated ends the program with run-time error 204
// (kInvalidPointer).
void FreeMem(FarBytes Block, uint32_t Bytes, const char* Place = __builtin_FUNCTION());

// Total free heap in bytes.
int32_t MemAvail();

// Largest free block in bytes.
int32_t MaxAvail();

} // namespace pc
