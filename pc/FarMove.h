// Bulk moves of the PC's memory: copies and fills at far pointers, bank by
// bank, so that a block which straddles a window shows each byte where the
// window puts it. The offset of a far pointer wraps inside its segment, as the
// processor's string instructions wrap it.
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

// Bytes from host memory at From into the PC's memory at To.
void CopyToFar(FarBytes To, const void* From, uint32_t Bytes);
// Bytes of the PC's memory at From into host memory at To.
void CopyFromFar(void* To, FarBytes From, uint32_t Bytes);
// Bytes of the PC's memory from From to To, a forward copy.
// REQUIRES: the two ranges do not overlap.
void CopyFar(FarBytes To, FarBytes From, uint32_t Bytes);
// Bytes of the PC's memory at To set to Value.
void FillFar(FarBytes To, uint32_t Bytes, uint8_t Value);

} // namespace pc
