// The comparison of 32 block sizes with one, as a mask of 32 bits (bit i for
// Sizes[i]), for the free-block index's first fit. With SSE2 it is a few vector
// instructions; the plain loop is the same comparison for other targets, and
// the tests hold the two to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VirtMem {

inline uint32_t AtLeastPlain(const uint16_t* Sizes, uint16_t Size) {
  uint32_t Mask = 0;
  for (uint32_t I = 0; I < 32; ++I)
    Mask |= uint32_t(Sizes[I] >= Size) << I;
  return Mask;
}

// Bit i set when Sizes[i] >= Size.
inline uint32_t AtLeast(const uint16_t* Sizes, uint16_t Size) {
#if defined(__SSE2__)
  // Size saturated down by a size is 0 exactly where the size reaches it,
  // as unsigned.
  const __m128i S = _mm_set1_epi16(int16_t(Size));
  const __m128i Zero = _mm_setzero_si128();
  uint32_t Mask = 0;
  for (size_t Half = 0; Half < 2; ++Half) {
    __m128i Lo, Hi;
    std::memcpy(&Lo, Sizes + 16 * Half, sizeof Lo);
    std::memcpy(&Hi, Sizes + 16 * Half + 8, sizeof Hi);
    Lo = _mm_cmpeq_epi16(_mm_subs_epu16(S, Lo), Zero);
    Hi = _mm_cmpeq_epi16(_mm_subs_epu16(S, Hi), Zero);
    Mask |= uint32_t(_mm_movemask_epi8(_mm_packs_epi16(Lo, Hi))) << (16 * Half);
  }
  return Mask;
#else
  return AtLeastPlain(Sizes, Size);
#endif
}

} // namespace VirtMem
