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

inline uint32_t ProbeHome(const ProbeMap& Map, uint32_t Key) {
  return (Key * 2654435761u) >> (32 - Map.Bits);
}

inline uint32_t ProbeNext(const ProbeMap& Map, uint32_t Slot) {
  return (Slot + 1) & ((1u << Map.Bits) - 1);
}

// The entry of Key, or the empty entry where it would go.
inline uint32_t ProbeFind(const ProbeMap& Map, uint32_t Key) {
  uint32_t Slot = ProbeHome(Map, Key);
  while (Map.Entries[Slot].Count != 0 && Map.Entries[Slot].Key != Key)
    Slot = ProbeNext(Map, Slot);
  return Slot;
}

// Empties every entry.
void ProbeClear(const ProbeMap& Map);
// Empties entry Slot, moving back the entries after it that would otherwise be
// cut off from their home.
void ProbeErase(const ProbeMap& Map, uint32_t Slot);

// REQUIRES: fewer keys than entries.
inline void ProbeAdd(const ProbeMap& Map, uint32_t Key, uint16_t Value) {
  ProbeEntry& Entry = Map.Entries[ProbeFind(Map, Key)];
  if (Entry.Count == 0) {
    Entry = ProbeEntry{Key, Value, 1};
  } else {
    ++Entry.Count;
    Entry.Value = 0;
  }
}

// Takes one add of Key back; its value becomes unknown when it was Value.
inline void ProbeRemove(const ProbeMap& Map, uint32_t Key, uint16_t Value) {
  const uint32_t Slot = ProbeFind(Map, Key);
  ProbeEntry& Entry = Map.Entries[Slot];
  if (Entry.Count == 0) return;
  if (--Entry.Count == 0)
    ProbeErase(Map, Slot);
  else if (Entry.Value == Value)
    Entry.Value = 0;
}

} // namespace VirtMem
