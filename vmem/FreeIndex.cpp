// The indexes beside the free-block table: their rebuild from the table's
// bytes, the position maps' slow paths, and the walks that settle what the
// indexes leave open.
//
// The position maps are open-addressed with linear probing; an entry leaves
// by moving later entries of its run back, so that no probe ever meets a gap
// before the entry it looks for.
#include "vmem/FreeIndex.h"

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

void IndexFreeTable() {
  const FreeTable& T = *Table;
  std::memset(&Index, 0, sizeof Index);
  for (uint16_t N = 0; N < NodeCount; ++N)
    if (T.NodeUsed[N] != 0) Index.Used[N / 64] |= uint64_t(1) << (N % 64);
  for (uint16_t B = 0; B < BucketCount; ++B) {
    Index.Largest[B] = -1;
    // A list that loops is walked no further than there are nodes.
    uint16_t Pred = 0, Steps = 0;
    for (uint16_t N = T.Heads[B]; N != 0 && Steps < NodeCount; N = T.Nodes[N].Next, ++Steps) {
      const FreeNode& F = T.Nodes[N];
      Index.Prev[N] = Pred;
      AddPlace(Index.Starts, PlaceKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
      AddPlace(Index.Ends, PlaceKey(PageOf(F.Addr), EndOf(F)), N);
      if (Index.Largest[B] < F.Size) Index.Largest[B] = F.Size;
      Pred = N;
    }
  }
  Index.StaleSmallest = ~0u;
}

} // namespace VirtMem
