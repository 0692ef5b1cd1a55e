// The conventional heap: blocks in whole 8-byte units below segment A000h.
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

// Allocates Bytes rounded up to a multiple of 8; the result is a normalised far
// pointer. A request that cannot be met ends the program with run-time error 203.
FarBytes GetMem(uint32_t Bytes, const char* Place = __builtin_FUNCTION());

// Returns a block taken by GetMem with the same byte count. A block that is not
// allocated ends the program with run-time error 204 (invalid pointer operation).
void FreeMem(FarBytes Block, uint32_t Bytes, const char* Place = __builtin_FUNCTION());

// Total free heap in bytes.
int32_t MemAvail();

// Largest free block in bytes.
int32_t MaxAvail();

} // namespace pc
