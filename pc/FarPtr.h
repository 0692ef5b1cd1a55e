// Real-mode memory and the far pointer that addresses it.
//
// The PC's address space (1 MiB + 64 KiB) is a table of 16 KiB banks, each
// with the host address of its first byte. A far pointer is an offset word
// followed by a segment word; its bytes lie at linear address segment * 16 +
// offset, which is at its bank's base plus the offset inside the bank. A bank
// normally shows the PC's own memory (one block of host memory at MemoryBase);
// an EMS window that shows a page points its bank at the board's memory, as a
// real board switches banks. This file is the one place where a linear address
// becomes a host address.
//
// Invariants:
//   - Every bank below FlatLimit shows the PC's own memory, so an address below
//     it resolves to MemoryBase + address without the table: the conventional
//     heap lies there unless a program maps a window over it.
//   - FlatLimit is the start of the lowest bank shown elsewhere, or
//     kMemorySize when every bank shows the PC's own memory.
//   - A host address is valid inside its bank only: bulk moves go bank by bank
//     (ForEachPiece).
#pragma once

#include "pc/BitCast.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "tavemor needs a little-endian host");

namespace pc {

// 1 MiB of address space plus the 64 KiB - 16 that FFFF:FFFF reaches above it.
inline constexpr uint32_t kMemorySize = 0x110000;
// A bank is the size of an EMS window, so that a window is one bank.
inline constexpr uint32_t kBankShift = 14;
inline constexpr uint32_t kBankBytes = uint32_t(1) << kBankShift;
inline constexpr uint32_t kBankCount = kMemorySize / kBankBytes;
static_assert(kMemorySize % kBankBytes == 0);

// Host address of the PC's own linear address 0; set by PowerOn, null while
// the PC is off.
inline uint8_t* MemoryBase = nullptr;
// Below this linear address every bank shows the PC's own memory.
inline uint32_t FlatLimit = 0;
// Host address of the first byte that each bank shows.
inline uint8_t* BankBase[kBankCount] = {};

inline uint32_t Linear(uint16_t Seg, uint16_t Ofs) {
  return uint32_t(Seg) * 16u + Ofs;
}
// What linear address L shows now. REQUIRES: L < kMemorySize.
inline uint8_t* HostAt(uint32_t L) {
  if (L < FlatLimit) [[likely]]
    return MemoryBase + L;
  return BankBase[L >> kBankShift] + (L & (kBankBytes - 1));
}
// The PC's own memory at L, whatever its bank shows now (the memory that
// reappears when a window is unmapped).
inline uint8_t* OwnHostAt(uint32_t L) {
  return MemoryBase + L;
}

// The invariants above, named for the code that keeps them and checked in the
// debug builds where they must hold.
// Bank B shows the PC's own memory.
inline bool ShowsOwnMemory(uint32_t B) {
  return BankBase[B] == MemoryBase + size_t(B) * kBankBytes;
}
// Every bank below FlatLimit shows the PC's own memory, and the bank at it (if
// any) shows other memory. A walk of the table: for assertions only.
inline bool FlatLimitHolds() {
  if (FlatLimit % kBankBytes != 0 || FlatLimit > kMemorySize) return false;
  for (uint32_t B = 0; B < FlatLimit >> kBankShift; ++B)
    if (!ShowsOwnMemory(B)) return false;
  return FlatLimit == kMemorySize || !ShowsOwnMemory(FlatLimit >> kBankShift);
}
// The Bytes from linear address L lie in host memory of one piece: below
// FlatLimit, or inside one bank.
inline bool InOnePiece(uint32_t L, uint32_t Bytes) {
  return Bytes == 0 || L + Bytes <= FlatLimit ||
         (L >> kBankShift) == ((L + Bytes - 1) >> kBankShift);
}

// A typed far pointer of the emulated PC: 4 bytes, offset word then segment
// word, so it can stand as a field of a packed record. Adding to it moves the
// offset only (no normalisation), as pointer arithmetic in real mode does.
// Byte-aligned, since the records it stands in put it at any offset and its
// member functions are called there.
#pragma pack(push, 1)
template <typename T> struct FarPtr {
  uint16_t Ofs;
  uint16_t Seg;

  static constexpr FarPtr Make(uint16_t S, uint16_t O) { return FarPtr{O, S}; }
  static constexpr FarPtr Nil() { return FarPtr{0, 0}; }
  // The normalised far pointer of a linear address (offset 0 to 15).
  static constexpr FarPtr FromLinear(uint32_t L) {
    return FarPtr{uint16_t(L & 0xF), uint16_t(L >> 4)};
  }

  // Both words in one load: the pointer is tested and resolved on the hot path.
  constexpr uint32_t Bits() const { return BitCast<uint32_t>(*this); }
  constexpr bool IsNil() const { return Bits() == 0; }
  constexpr uint32_t LinearAddr() const { return Linear(Seg, Ofs); }
  // Valid for the bytes of T that lie in the pointer's bank.
  T* Host() const {
    const uint32_t B = Bits();
    const uint32_t L = (B >> 16) * 16u + (B & 0xFFFFu);
    assert(InOnePiece(L, sizeof(T)));
    return reinterpret_cast<T*>(HostAt(L));
  }
  T* operator->() const { return Host(); }
  T& operator*() const { return *Host(); }
  constexpr FarPtr operator+(uint16_t Bytes) const { return FarPtr{uint16_t(Ofs + Bytes), Seg}; }
  constexpr bool operator==(const FarPtr& O) const { return Ofs == O.Ofs && Seg == O.Seg; }

  template <typename U> constexpr FarPtr<U> As() const { return FarPtr<U>{Ofs, Seg}; }
};
#pragma pack(pop)

using FarBytes = FarPtr<uint8_t>;

static_assert(sizeof(FarPtr<int>) == 4 && alignof(FarPtr<int>) == 1);

// Calls Do(host address, byte count) for each stretch of the Bytes from Start
// onwards that lies in host memory of one piece, in address order: the flat
// part below FlatLimit at once, above it bank by bank. The offset wraps inside
// the segment, as the processor's string instructions wrap it.
template <typename Fn> void ForEachPiece(FarBytes Start, uint32_t Bytes, Fn&& Do) {
  uint16_t Ofs = Start.Ofs;
  while (Bytes > 0) {
    const uint32_t Address = Linear(Start.Seg, Ofs);
    const uint32_t InSegment = 0x10000u - Ofs;
    uint32_t Piece =
        Address < FlatLimit ? FlatLimit - Address : kBankBytes - (Address & (kBankBytes - 1));
    Piece = std::min({Piece, InSegment, Bytes});
    assert(InOnePiece(Address, Piece));
    Do(HostAt(Address), Piece);
    Ofs = uint16_t(Ofs + Piece);
    Bytes -= Piece;
  }
}

} // namespace pc
