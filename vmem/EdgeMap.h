// The free-block index's edge maps: keys of 32 bits (where a block starts or
// ends), each added with the node of its block. A map is 1024 buckets of four
// slots; a key goes only to its home bucket, the Fibonacci hash of the key,
// never further, so a lookup reads one bucket, one cache line, and compares
// its four keys at once, and nothing moves when a key leaves. An add that
// finds its bucket full is counted in the bucket's Spilled and kept nowhere:
// the map cannot tell the nodes of that bucket's keys any more, and answers
// kEdgeUnknown for them until the spilled adds are removed.
//
// Invariant: a bucket's taken slots and its Spilled together are exactly the
// adds of its keys not yet removed.
//
// With SSE2 the four keys are compared by one vector comparison; the plain
// loops are the same comparisons for other targets, and the tests hold the
// two to each other.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VirtMem {

// A free slot's key; the user's keys never take this value.
constexpr uint32_t kEdgeEmpty = 0xFFFFFFFF;
// EdgeFind's answer when the map cannot name the one node of a key; nodes
// are numbered below it.
constexpr uint16_t kEdgeUnknown = 0xFFFF;
// Buckets of a map: a power of two, twice the nodes of the free table, so
// that a full bucket is rare.
constexpr int kEdgeBits = 10;
constexpr uint32_t kEdgeSlots = 4;

// One bucket, one cache line:
//
//   0        16        24     26        28       32
//   | Key[4] | Node[4] | 0    | Spilled | unused |
struct alignas(32) EdgeBucket {
  uint32_t Key[kEdgeSlots]; // kEdgeEmpty: the slot is free
  // The node added with each slot's key, and a 0 after them: the node of no
  // slot, so that a lookup reads its answer without a branch on a hit.
  uint16_t Node[kEdgeSlots + 1];
  uint16_t Spilled; // adds that found the bucket full, not yet removed
};
static_assert(sizeof(EdgeBucket) == 32);
static_assert(alignof(EdgeBucket) == 32, "a bucket never straddles two cache lines");

struct EdgeMap {
  EdgeBucket Buckets[1u << kEdgeBits];
};

inline uint32_t EdgeHomeOf(uint32_t Key) {
  return (Key * 2654435761u) >> (32 - kEdgeBits);
}

// Bit i set when slot i holds Key.
inline uint32_t EdgeMatchPlain(const EdgeBucket& Bucket, uint32_t Key) {
  uint32_t Mask = 0;
  for (uint32_t I = 0; I < kEdgeSlots; ++I)
    Mask |= uint32_t(Bucket.Key[I] == Key) << I;
  return Mask;
}

// Bit i set when slot i holds Key with Node.
inline uint32_t EdgePairMatchPlain(const EdgeBucket& Bucket, uint32_t Key, uint16_t Node) {
  uint32_t Mask = 0;
  for (uint32_t I = 0; I < kEdgeSlots; ++I)
    Mask |= uint32_t(Bucket.Key[I] == Key && Bucket.Node[I] == Node) << I;
  return Mask;
}

#if defined(__SSE2__)
inline __m128i EdgeKeysEqual(const EdgeBucket& Bucket, uint32_t Key) {
  __m128i Keys;
  std::memcpy(&Keys, Bucket.Key, sizeof Keys);
  return _mm_cmpeq_epi32(Keys, _mm_set1_epi32(int32_t(Key)));
}
#endif

inline uint32_t EdgeMatch(const EdgeBucket& Bucket, uint32_t Key) {
#if defined(__SSE2__)
  return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(EdgeKeysEqual(Bucket, Key))));
#else
  return EdgeMatchPlain(Bucket, Key);
#endif
}

inline uint32_t EdgePairMatch(const EdgeBucket& Bucket, uint32_t Key, uint16_t Node) {
#if defined(__SSE2__)
  __m128i Nodes = _mm_setzero_si128();
  std::memcpy(&Nodes, Bucket.Node, kEdgeSlots * sizeof Bucket.Node[0]);
  // Each node's 16-bit verdict widened to the 32 bits of its key's.
  const __m128i Same = _mm_cmpeq_epi16(Nodes, _mm_set1_epi16(int16_t(Node)));
  const __m128i Both = _mm_and_si128(EdgeKeysEqual(Bucket, Key), _mm_unpacklo_epi16(Same, Same));
  return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(Both)));
#else
  return EdgePairMatchPlain(Bucket, Key, Node);
#endif
}

// Empties every bucket.
void EdgeClear(EdgeMap& Map);

// REQUIRES: Key != kEdgeEmpty.
inline void EdgeAdd(EdgeMap& Map, uint32_t Key, uint16_t Node) {
  assert(Key != kEdgeEmpty);
  EdgeBucket& Bucket = Map.Buckets[EdgeHomeOf(Key)];
  const uint32_t Free = EdgeMatch(Bucket, kEdgeEmpty);
  if (Free == 0) {
    ++Bucket.Spilled;
    return;
  }
  const int Slot = std::countr_zero(Free);
  Bucket.Key[Slot] = Key;
  Bucket.Node[Slot] = Node;
}

// Takes back one add of Key with Node: its slot's, or else a spilled one.
// REQUIRES: Key was added with Node and not yet removed.
inline void EdgeRemove(EdgeMap& Map, uint32_t Key, uint16_t Node) {
  EdgeBucket& Bucket = Map.Buckets[EdgeHomeOf(Key)];
  const uint32_t Held = EdgePairMatch(Bucket, Key, Node);
  if (Held == 0) {
    assert(Bucket.Spilled != 0);
    --Bucket.Spilled;
    return;
  }
  Bucket.Key[std::countr_zero(Held)] = kEdgeEmpty;
}

// 0 when no node has Key; the node when exactly one has it; kEdgeUnknown
// when more have it, or when the bucket's spilled adds leave it open.
inline uint16_t EdgeFind(const EdgeMap& Map, uint32_t Key) {
  const EdgeBucket& Bucket = Map.Buckets[EdgeHomeOf(Key)];
  const uint32_t Hits = EdgeMatch(Bucket, Key);
  if ((Bucket.Spilled | (Hits & (Hits - 1))) != 0) return kEdgeUnknown;
  return Bucket.Node[std::countr_zero(Hits | (1u << kEdgeSlots))];
}

} // namespace VirtMem
