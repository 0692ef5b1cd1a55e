// The conventional heap: first fit over a free list kept on the host side.
// Invariants: every free run and every block starts on an 8-byte boundary
// (kHeapStart is one) and is a whole number of 8-byte units; free runs never
// touch or overlap (neighbours are merged on release); Taken holds exactly the
// blocks handed out, so a release is checked against what was given.
#include "pc/Heap.h"

#include "pc/Devices.h"
#include "pc/MemoryMap.h"
#include "pc/RunError.h"

#include <algorithm>
#include <map>

namespace pc {

namespace {

struct HeapState {
  uint32_t End = kHeapStart;
  std::map<uint32_t, uint32_t> Free;  // linear start -> bytes
  std::map<uint32_t, uint32_t> Taken; // linear start -> bytes
  uint32_t FreeBytes = 0;
};

HeapState Heap;

uint64_t Units(uint32_t Bytes) {
  return (uint64_t(Bytes) + kHeapUnit - 1) / kHeapUnit * kHeapUnit;
}

} // namespace

void HeapPowerOn(uint32_t Bytes) {
  Heap = HeapState{};
  Heap.End = kHeapStart + Bytes;
  if (Bytes > 0) Heap.Free[kHeapStart] = Bytes;
  Heap.FreeBytes = Bytes;
}

FarBytes GetMem(uint32_t Bytes, const char* Place) {
  if (Bytes == 0) return FarBytes::Nil();
  uint64_t Need = Units(Bytes);
  for (auto It = Heap.Free.begin(); It != Heap.Free.end(); ++It) {
    if (It->second < Need) continue;
    uint32_t Start = It->first;
    uint32_t Left = It->second - uint32_t(Need);
    Heap.Free.erase(It);
    if (Left > 0) Heap.Free[Start + uint32_t(Need)] = Left;
    Heap.Taken[Start] = uint32_t(Need);
    Heap.FreeBytes -= uint32_t(Need);
    return FarBytes::FromLinear(Start);
  }
  RunError(kHeapOverflow, Place);
}

void FreeMem(FarBytes Block, uint32_t Bytes, const char* Place) {
  if (Bytes == 0) return;
  uint32_t Start = Block.LinearAddr();
  uint64_t Size = Units(Bytes);
  auto T = Heap.Taken.find(Start);
  if (T == Heap.Taken.end() || T->second != Size) RunError(kInvalidPointer, Place);
  Heap.Taken.erase(T);
  Heap.FreeBytes += uint32_t(Size);

  uint32_t NewStart = Start;
  uint32_t NewSize = uint32_t(Size);
  auto Next = Heap.Free.lower_bound(Start);
  if (Next != Heap.Free.end() && Next->first == Start + NewSize) {
    NewSize += Next->second;
    Next = Heap.Free.erase(Next);
  }
  if (Next != Heap.Free.begin()) {
    auto Prev = std::prev(Next);
    if (Prev->first + Prev->second == Start) {
      NewStart = Prev->first;
      NewSize += Prev->second;
      Heap.Free.erase(Prev);
    }
  }
  Heap.Free[NewStart] = NewSize;
}

int32_t MemAvail() {
  return int32_t(Heap.FreeBytes);
}

int32_t MaxAvail() {
  uint32_t Max = 0;
  for (const auto& [Start, Size] : Heap.Free)
    Max = std::max(Max, Size);
  return int32_t(Max);
}

} // namespace pc
