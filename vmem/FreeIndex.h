// Indexes beside the free-block table, in the manager's own memory: they
// answer the table's questions without walking it, and always as the walks
// would. The table's bytes in page 0 stay exactly what the walks make of them;
// every change of a list goes through the routines here, which change the
// table and the indexes together.
//
//  - Used: bit n set when node n is in use, so that NewNode finds the next
//    free position after the cursor a word at a time.
//  - Prev: each listed node's predecessor on its list (0 at the head), so a
//    node leaves its list without a walk.
//  - Order: per long list, each node's position in list order (a new head
//    takes the position before the old one's; a list that has used up its
//    positions is numbered afresh) and the block size at each position, with
//    a bound on the largest size of every run of 32 positions. The search
//    finds the first block in list order that is large enough by scanning
//    these small arrays instead of following the links.
//  - Largest: per list, no block on it is larger. Growth and new nodes raise
//    it; a search that finds nothing large enough lowers it to the truth. The
//    search skips every list whose bound is below the request.
//  - Smallest: per list, the node of its smallest block, the first in list
//    order among equals, and that block's size; a list whose smallest may
//    have changed is marked stale and walked at the next reclaim.
//  - Starts and Ends: where blocks start and end, by page and offset, so that
//    a release finds its neighbours by position. Each place counts its nodes;
//    a place with more than one (blocks of 0 bytes share theirs with their
//    neighbours) is settled by walking the list as the release prescribes.
//    Only lists longer than a few nodes are in the maps and have positions:
//    a short list is walked faster than either is kept.
//
// New nodes always go to the head of their list, and nodes never move on it,
// so list order is the order of the walks throughout.
#pragma once

#include "vmem/Internal.h"

#include <cstdint>

namespace VirtMem {

// One place of a position map: Count nodes whose blocks start (or end) at
// the place with this key; Node is the one node when Count is 1 and it is
// known, otherwise 0. Count 0: the entry is empty.
struct PlaceEntry {
  uint32_t Key;
  uint16_t Node;
  uint16_t Count;
};

// Entries of each position map: eight times the nodes, so that runs of
// taken entries, which every probe and removal walks, stay short.
inline constexpr uint32_t PlaceSlots = 4096;
inline constexpr int PlaceBits = 12;
static_assert(PlaceSlots == 1u << PlaceBits && PlaceSlots >= 2 * NodeCount);

// Positions of one list: more than the nodes, so that renumbering is rare.
inline constexpr uint32_t OrderSlots = 1024;
static_assert(OrderSlots >= 2 * NodeCount && (OrderSlots & (OrderSlots - 1)) == 0);

// Positions per run; each run keeps a bound on the largest size at them.
inline constexpr uint32_t RunSlots = 32;
inline constexpr uint32_t RunCount = OrderSlots / RunSlots;

struct FreeIndex {
  uint64_t Used[NodeCount / 64];
  uint16_t InUse; // nodes 1 to 511 in use
  uint16_t Prev[NodeCount];
  uint16_t Pos[NodeCount];                    // each listed node's position on its list
  uint16_t Front[BucketCount];                // a mapped list head's position
  int32_t Largest[BucketCount];               // -1: the list is empty
  uint16_t At[BucketCount][OrderSlots];       // the node at each position; 0 = none
  uint16_t SizeAt[BucketCount][OrderSlots];   // its block's size; 0 = none
  uint16_t RunLargest[BucketCount][RunCount]; // no size in the run is larger
  uint32_t RunsInUse[BucketCount];            // bit r: run r's bound is not 0
  uint16_t Smallest[BucketCount];             // 0: the list is empty
  uint16_t SmallestSize[BucketCount];         // its block's size; 0xFFFF: none
  uint32_t StaleSmallest;                     // bit b: Smallest[b] must be found again
  uint16_t Length[BucketCount];               // nodes on each list
  uint32_t Mapped;                            // bit b: list b's blocks are in the maps
  PlaceEntry Starts[PlaceSlots];
  PlaceEntry Ends[PlaceSlots];
};

extern FreeIndex Index;

// Rebuilds every index from the table's bytes: at the table's build, and
// after a test has edited the table by hand.
void IndexFreeTable();
// A list comes into the maps and gets positions once it is longer than
// MapFrom nodes, and loses both once it is shorter than MapBelow.
inline constexpr uint16_t MapFrom = 24;
inline constexpr uint16_t MapBelow = 8;
void MapList(uint16_t B);
void UnmapList(uint16_t B);
inline bool IsMapped(uint16_t B) {
  return ((Index.Mapped >> B) & 1) != 0;
}
// Numbers list B's nodes afresh at the end of its positions; a mapped list's
// positions are kept from then on.
void RenumberList(uint16_t B);

// Sets the block size at position P of list B. A run's largest is a bound
// that only rises here; the search lowers it to the truth when it finds the
// run too small.
inline void SetSizeAt(uint16_t B, uint32_t P, uint16_t Size) {
  Index.SizeAt[B][P] = Size;
  uint16_t& Run = Index.RunLargest[B][P / RunSlots];
  if (Size > Run) {
    Run = Size;
    Index.RunsInUse[B] |= 1u << (P / RunSlots);
  }
}

// The first node in list order on mapped list B of at least Size (1 or
// more) bytes; 0 if none, and then Largest[B] becomes the truth.
uint16_t FirstFit(uint16_t B, uint16_t Size);

// The place key of an offset (up to 2 * 65535) in a page. Pages above 32767
// share keys with lower ones; a lookup checks the node it finds.
inline uint32_t PlaceKey(uint16_t Page, uint32_t Pos) {
  return (uint32_t(Page) << 17) ^ Pos;
}
inline uint32_t PlaceHome(uint32_t Key) {
  return (Key * 2654435761u) >> (32 - PlaceBits);
}
inline uint32_t EndOf(const FreeNode& F) {
  return uint32_t(OffsetOf(F.Addr)) + F.Size;
}

// Empties slot I of a map, moving back the entries after it that would
// otherwise be cut off from their home.
void ErasePlace(PlaceEntry* Map, uint32_t I);

inline uint32_t NextPlace(uint32_t I) {
  return (I + 1) & (PlaceSlots - 1);
}

// The slot of Key, or the empty slot where it would go.
inline uint32_t SlotOf(const PlaceEntry* Map, uint32_t Key) {
  uint32_t I = PlaceHome(Key);
  while (Map[I].Count != 0 && Map[I].Key != Key)
    I = NextPlace(I);
  return I;
}

inline void AddPlace(PlaceEntry* Map, uint32_t Key, uint16_t N) {
  PlaceEntry& E = Map[SlotOf(Map, Key)];
  if (E.Count == 0) {
    E = PlaceEntry{Key, N, 1};
  } else {
    ++E.Count;
    E.Node = 0;
  }
}

inline void RemovePlace(PlaceEntry* Map, uint32_t Key, uint16_t N) {
  const uint32_t I = SlotOf(Map, Key);
  PlaceEntry& E = Map[I];
  if (E.Count == 0) return;
  if (--E.Count == 0)
    ErasePlace(Map, I);
  else if (E.Node == N)
    E.Node = 0;
}
// The first node on the page's list whose block ends (starts) at Pos, found
// by walking it; for the places that hold more than one node.
uint16_t WalkForEnd(uint16_t Page, uint32_t Pos);
uint16_t WalkForStart(uint16_t Page, uint32_t Pos);

inline uint16_t FindPlace(const PlaceEntry* Map, uint32_t Key, uint16_t& Count) {
  const PlaceEntry& E = Map[SlotOf(Map, Key)];
  Count = E.Count;
  return E.Node;
}

// The first node in list order of the page's blocks that ends at Pos.
inline uint16_t FirstEndingAt(const FreeTable& T, uint16_t Page, uint32_t Pos) {
  if (!IsMapped(Page % BucketCount)) return WalkForEnd(Page, Pos);
  uint16_t Count = 0;
  const uint16_t N = FindPlace(Index.Ends, PlaceKey(Page, Pos), Count);
  if (Count == 0) return 0;
  if (Count > 1 || N == 0) return WalkForEnd(Page, Pos);
  const FreeNode& F = T.Nodes[N];
  return PageOf(F.Addr) == Page && EndOf(F) == Pos ? N : 0;
}

// The first node in list order of the page's blocks that starts at Pos.
inline uint16_t FirstStartingAt(const FreeTable& T, uint16_t Page, uint32_t Pos) {
  if (!IsMapped(Page % BucketCount)) return WalkForStart(Page, Pos);
  uint16_t Count = 0;
  const uint16_t N = FindPlace(Index.Starts, PlaceKey(Page, Pos), Count);
  if (Count == 0) return 0;
  if (Count > 1 || N == 0) return WalkForStart(Page, Pos);
  const FreeNode& F = T.Nodes[N];
  return PageOf(F.Addr) == Page && OffsetOf(F.Addr) == Pos ? N : 0;
}

// The release's two neighbours on the page's list: the first node in list
// order whose block ends at Start, and the first whose block starts at End.
// One walk finds both on a short list, as two would: growing the front
// neighbour moves no block's start.
inline void FindNeighbours(const FreeTable& T, uint16_t Page, uint32_t Start, uint32_t End,
                           uint16_t& Front, uint16_t& Rear) {
  const uint16_t B = Page % BucketCount;
  if (IsMapped(B)) {
    Front = FirstEndingAt(T, Page, Start);
    Rear = FirstStartingAt(T, Page, End);
    return;
  }
  Front = Rear = 0;
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) != Page) continue;
    if (Front == 0 && EndOf(F) == Start) Front = N;
    if (Rear == 0 && OffsetOf(F.Addr) == End) Rear = N;
    if (Front != 0 && Rear != 0) return;
  }
}

// Node N, in use and on no list, becomes a block at the head of its page's list.
inline void PushFree(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  const uint16_t Page = PageOf(Addr);
  const uint16_t B = Page % BucketCount;
  const uint16_t Head = T.Heads[B];
  T.Nodes[N] = FreeNode{Addr, Size, Head};
  T.Heads[B] = N;
  Index.Prev[N] = 0;
  if (Head != 0) Index.Prev[Head] = N;
  if (Index.Largest[B] < Size) Index.Largest[B] = Size;
  if (IsMapped(B)) {
    // Renumbering counts the new head in.
    if (Index.Front[B] == 0) {
      RenumberList(B);
    } else {
      const uint16_t P = --Index.Front[B];
      Index.Pos[N] = P;
      Index.At[B][P] = N;
      SetSizeAt(B, P, Size);
    }
    AddPlace(Index.Starts, PlaceKey(Page, OffsetOf(Addr)), N);
    AddPlace(Index.Ends, PlaceKey(Page, EndOf(T.Nodes[N])), N);
  }
  if (++Index.Length[B] > MapFrom && !IsMapped(B)) MapList(B);
  // At the head, it comes first among blocks of its size.
  if (!((Index.StaleSmallest >> B) & 1) && Size <= Index.SmallestSize[B]) {
    Index.Smallest[B] = N;
    Index.SmallestSize[B] = Size;
  }
}

// Node N leaves list B; it stays in use.
inline void UnlinkFree(FreeTable& T, uint16_t B, uint16_t N) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Pred = Index.Prev[N];
  if (Pred == 0)
    T.Heads[B] = F.Next;
  else
    T.Nodes[Pred].Next = F.Next;
  if (F.Next != 0) Index.Prev[F.Next] = Pred;
  if (IsMapped(B)) {
    Index.At[B][Index.Pos[N]] = 0;
    SetSizeAt(B, Index.Pos[N], 0);
    const uint16_t Page = PageOf(F.Addr);
    RemovePlace(Index.Starts, PlaceKey(Page, OffsetOf(F.Addr)), N);
    RemovePlace(Index.Ends, PlaceKey(Page, EndOf(F)), N);
    if (Index.Length[B] - 1 < MapBelow) UnmapList(B);
  }
  --Index.Length[B];
  if (Index.Smallest[B] == N) Index.StaleSmallest |= 1u << B;
}

// Node N of list B describes a new extent of the same page; it keeps its place.
inline void ResizeFree(FreeTable& T, uint16_t B, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Page = PageOf(Addr);
  const uint16_t Was = F.Size;
  const uint32_t OldEnd = EndOf(F);
  const bool Mapped = IsMapped(B);
  if (Mapped && F.Addr != Addr) {
    RemovePlace(Index.Starts, PlaceKey(Page, OffsetOf(F.Addr)), N);
    AddPlace(Index.Starts, PlaceKey(Page, OffsetOf(Addr)), N);
  }
  F.Addr = Addr;
  F.Size = Size;
  if (Mapped && EndOf(F) != OldEnd) {
    RemovePlace(Index.Ends, PlaceKey(Page, OldEnd), N);
    AddPlace(Index.Ends, PlaceKey(Page, EndOf(F)), N);
  }
  if (Mapped) SetSizeAt(B, Index.Pos[N], Size);
  if (Index.Largest[B] < Size) Index.Largest[B] = Size;
  if ((Index.StaleSmallest >> B) & 1) return;
  const uint16_t Least = Index.SmallestSize[B];
  if (Index.Smallest[B] == N) {
    if (Size > Was)
      Index.StaleSmallest |= 1u << B;
    else
      Index.SmallestSize[B] = Size;
  } else if (Size < Least) {
    Index.Smallest[B] = N;
    Index.SmallestSize[B] = Size;
  } else if (Size == Least) {
    // Which of the two comes first, only the list can tell.
    Index.StaleSmallest |= 1u << B;
  }
}

} // namespace VirtMem
