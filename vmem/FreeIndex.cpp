// The indexes beside the free-block table: their rebuild from the table's
// bytes, the position maps' slow paths, and the walks that settle what the
// indexes leave open.
//
// The position maps are open-addressed with linear probing; an entry leaves
// by moving later entries of its run back, so that no probe ever meets a gap
// before the entry it looks for.
#include "vmem/FreeIndex.h"

#include <bit>
#include <cstring>

namespace VirtMem {

FreeIndex Index;

void ErasePlace(PlaceEntry* Map, uint32_t I) {
  for (uint32_t J = NextPlace(I); Map[J].Count != 0; J = NextPlace(J)) {
    const uint32_t Home = PlaceHome(Map[J].Key);
    // Entry J stays when its home lies cyclically in (I, J].
    const bool Stays = I <= J ? (I < Home && Home <= J) : (I < Home || Home <= J);
    if (Stays) continue;
    Map[I] = Map[J];
    I = J;
  }
  Map[I] = PlaceEntry{0, 0, 0};
}

uint16_t WalkForEnd(uint16_t Page, uint32_t Pos) {
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && EndOf(T.Nodes[N]) == Pos) return N;
  return 0;
}

uint16_t WalkForStart(uint16_t Page, uint32_t Pos) {
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && OffsetOf(T.Nodes[N].Addr) == Pos) return N;
  return 0;
}

void RenumberList(uint16_t B) {
  const FreeTable& T = *Table;
  std::memset(Index.At[B], 0, sizeof Index.At[B]);
  std::memset(Index.SizeAt[B], 0, sizeof Index.SizeAt[B]);
  std::memset(Index.RunLargest[B], 0, sizeof Index.RunLargest[B]);
  Index.RunsInUse[B] = 0;
  // A list that loops is walked no further than there are nodes.
  uint32_t Count = 0;
  for (uint16_t N = T.Heads[B]; N != 0 && Count < NodeCount; N = T.Nodes[N].Next)
    ++Count;
  uint32_t P = OrderSlots - Count;
  Index.Front[B] = uint16_t(P);
  int32_t Largest = -1;
  for (uint16_t N = T.Heads[B]; P < OrderSlots; N = T.Nodes[N].Next, ++P) {
    Index.Pos[N] = uint16_t(P);
    Index.At[B][P] = N;
    SetSizeAt(B, P, T.Nodes[N].Size);
    if (Largest < T.Nodes[N].Size) Largest = T.Nodes[N].Size;
  }
  Index.Largest[B] = Largest;
}

uint16_t FirstFit(uint16_t B, uint16_t Size) {
  uint16_t* Runs = Index.RunLargest[B];
  const uint16_t* S = Index.SizeAt[B];
  uint16_t Largest = 0;
  for (uint32_t InUse = Index.RunsInUse[B]; InUse != 0; InUse &= InUse - 1) {
    const uint32_t R = uint32_t(std::countr_zero(InUse));
    if (Runs[R] >= Size) {
      uint16_t RunMax = 0;
      for (uint32_t P = R * RunSlots; P < (R + 1) * RunSlots; ++P) {
        if (S[P] >= Size) return Index.At[B][P];
        RunMax = S[P] > RunMax ? S[P] : RunMax;
      }
      // The run's bound was too high: it becomes the truth.
      Runs[R] = RunMax;
      if (RunMax == 0) Index.RunsInUse[B] &= ~(1u << R);
    }
    Largest = Runs[R] > Largest ? Runs[R] : Largest;
  }
  // Only a list without nodes has no positions; its bound says so.
  Index.Largest[B] = Table->Heads[B] == 0 ? -1 : Largest;
  return 0;
}

void MapList(uint16_t B) {
  const FreeTable& T = *Table;
  Index.Mapped |= 1u << B;
  RenumberList(B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    AddPlace(Index.Starts, PlaceKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    AddPlace(Index.Ends, PlaceKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

void UnmapList(uint16_t B) {
  const FreeTable& T = *Table;
  Index.Mapped &= ~(1u << B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    RemovePlace(Index.Starts, PlaceKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    RemovePlace(Index.Ends, PlaceKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

void IndexFreeTable() {
  const FreeTable& T = *Table;
  std::memset(&Index, 0, sizeof Index);
  for (uint16_t N = 0; N < NodeCount; ++N)
    if (T.NodeUsed[N] != 0) {
      Index.Used[N / 64] |= uint64_t(1) << (N % 64);
      if (N != 0) ++Index.InUse;
    }
  for (uint16_t B = 0; B < BucketCount; ++B) {
    // A list that loops is walked no further than there are nodes.
    uint16_t Pred = 0, Count = 0;
    int32_t Largest = -1;
    for (uint16_t N = T.Heads[B]; N != 0 && Count < NodeCount; N = T.Nodes[N].Next, ++Count) {
      Index.Prev[N] = Pred;
      Pred = N;
      if (Largest < T.Nodes[N].Size) Largest = T.Nodes[N].Size;
    }
    Index.Largest[B] = Largest;
    Index.Length[B] = Count;
    if (Count > MapFrom) MapList(B);
  }
  Index.StaleSmallest = ~0u;
}

} // namespace VirtMem
