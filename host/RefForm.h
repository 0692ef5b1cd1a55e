// The reference string's file form: every event that a page-replacement
// policy sees, in the order it saw them. The writer (host/RefWriter.h) and
// the reader (replay/RefFile.h) share these constants; docs/replay.md
// explains the form for other readers. All numbers are little-endian.
//
// Header, kHeaderBytes:
//    0  Magic         8 bytes  kMagic
//    8  Version       u16      kVersion
//   10  Conventional  u16      conventional frames, list positions 0 .. c - 1
//   12  Ems           u16      frames in EMS halves, positions c .. c + e - 1
//   14  Pages         u16      pages at start-up; frame k holds page k
//
// Then one 16-bit record per event: the kind in the top 3 bits, the argument
// (a page, or a count) in the low 13. A use is one tick of the use clock;
// the ticks without a use (Possess, UnStay) are ticks records.
//
// The string ends with an end record and its trailer:
//   End record    u16  kEnd | kShutDown or kCut
//   Records       u32  records before the end record
//   Check         u32  FNV-1a (32 bits) of those records' bytes
// A file without it was cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::refs {

inline constexpr char kMagic[8] = {'V', 'M', 'R', 'E', 'F', 'S', '\r', '\n'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kTrailerBytes = 2 + 4 + 4;

inline constexpr unsigned kKindShift = 13;
inline constexpr uint16_t kArgMask = (1u << kKindShift) - 1;

// The kinds, as the top bits of a record.
inline constexpr uint16_t kRead = 0u << kKindShift;   // a use under amRead of page Arg
inline constexpr uint16_t kWrite = 1u << kKindShift;  // a use that marks page Arg dirty
inline constexpr uint16_t kStay = 2u << kKindShift;   // a use that stays page Arg
inline constexpr uint16_t kUnStay = 3u << kKindShift; // UnStay lowered page Arg's count; no tick
inline constexpr uint16_t kTicks = 4u << kKindShift;  // Arg (1 ..) ticks with no use
inline constexpr uint16_t kGrowth = 5u << kKindShift; // page Arg added and paged in; no tick
inline constexpr uint16_t kReset = 6u << kKindShift;  // unstayed stamps to 0; the clock restarts
inline constexpr uint16_t kEnd = 7u << kKindShift;    // the end; the trailer follows

// The end record's argument: how the run ended.
inline constexpr uint16_t kShutDown = 0; // the manager shut down
inline constexpr uint16_t kCut = 1;      // the run ended first (a signal, a run-time error)

// The check's start and step.
inline constexpr uint32_t kFnvBasis = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;

inline uint32_t FnvAdd(uint32_t Hash, const uint8_t* Bytes, size_t N) {
  for (size_t I = 0; I < N; ++I)
    Hash = (Hash ^ Bytes[I]) * kFnvPrime;
  return Hash;
}

} // namespace host::refs
