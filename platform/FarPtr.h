// Real-mode memory and the far pointer that addresses it.
//
// One host reservation of 1 MiB + 64 KiB stands for the PC's address space.
// A far pointer is an offset word followed by a segment word; its bytes lie at
// linear address segment * 16 + offset. This file is the one place where a
// linear address becomes a host address.
#pragma once

#include "platform/BitCast.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "tavemor needs a little-endian host");

namespace pc {

// 1 MiB of address space plus the 64 KiB - 16 that FFFF:FFFF reaches above it.
inline constexpr uint32_t kMemorySize = 0x110000;

// Host address of linear address 0; set by PowerOn, null while the PC is off.
inline uint8_t* MemoryBase = nullptr;

inline uint32_t Linear(uint16_t Seg, uint16_t Ofs) {
  return uint32_t(Seg) * 16u + Ofs;
}
inline uint8_t* HostAt(uint32_t LinearAddr) {
  return MemoryBase + LinearAddr;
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
  T* Host() const {
    const uint32_t B = Bits();
    return reinterpret_cast<T*>(MemoryBase + (B >> 16) * 16u + (B & 0xFFFFu));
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

} // namespace pc
