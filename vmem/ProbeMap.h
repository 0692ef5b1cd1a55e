// One kind of hash map for the manager's indexes: open addressing with
// linear probing over a power-of-two array of entries, keys of 32 bits and
// values of 16. A key may be added more than once; its entry counts the
// adds, and keeps the value only while the count is 1 (a later add makes it
// unknown, 0). The home of a key is its Fibonacci hash, which spreads keys
// of any regular stride (descriptor addresses, page and offset pairs) evenly.
//
// Invariant: no probe meets an empty entry before the entry of its key, so
// an entry leaves by moving the later entries of its run back (ProbeErase),
// never by a mark.
#pragma once

#include <cstdint>

namespace VirtMem {

struct ProbeEntry {
  uint32_t Key;
  uint16_t Value; // the value while Count is 1; 0 when it is unknown
  uint16_t Count; // adds of the key not yet removed; 0: the entry is empty
};

// A map: Entries of 1 << Bits entries, all empty at the start.
struct ProbeMap {
  ProbeEntry* Entries;
  int Bits;
};

inline uint32_t ProbeHome(const ProbeMap& M, uint32_t Key) {
  return (Key * 2654435761u) >> (32 - M.Bits);
}

inline uint32_t ProbeNext(const ProbeMap& M, uint32_t I) {
  return (I + 1) & ((1u << M.Bits) - 1);
}

// The entry of Key, or the empty entry where it would go.
inline uint32_t ProbeFind(const ProbeMap& M, uint32_t Key) {
  uint32_t I = ProbeHome(M, Key);
  while (M.Entries[I].Count != 0 && M.Entries[I].Key != Key)
    I = ProbeNext(M, I);
  return I;
}

// Empties every entry.
void ProbeClear(const ProbeMap& M);
// Empties entry I, moving back the entries after it that would otherwise be
// cut off from their home.
void ProbeErase(const ProbeMap& M, uint32_t I);

// REQUIRES: fewer keys than entries.
inline void ProbeAdd(const ProbeMap& M, uint32_t Key, uint16_t Value) {
  ProbeEntry& E = M.Entries[ProbeFind(M, Key)];
  if (E.Count == 0) {
    E = ProbeEntry{Key, Value, 1};
  } else {
    ++E.Count;
    E.Value = 0;
  }
}

// Takes one add of Key back; its value becomes unknown when it was Value.
inline void ProbeRemove(const ProbeMap& M, uint32_t Key, uint16_t Value) {
  const uint32_t I = ProbeFind(M, Key);
  ProbeEntry& E = M.Entries[I];
  if (E.Count == 0) return;
  if (--E.Count == 0)
    ProbeErase(M, I);
  else if (E.Value == Value)
    E.Value = 0;
}

} // namespace VirtMem
