// The indexes beside the free-block table: their rebuild from the table's
// bytes, the edits that change a list and its indexes together, and the
// searches that use them.
//
//  - Used: bit n set when node n is in use, so that NewNode finds the next
//    free position after the cursor a word at a time.
//  - Prev: each listed node's predecessor on its list (0 at the head), so a
//    node leaves its list without a walk.
//  - Largest: per list, no block on it is larger. The edits raise it; a
//    search that finds the list too small lowers it to the truth. The first
//    fit takes the first list whose bound fits, by one comparison of the 32.
//  - Positions: per long list, each node's position in list order (a new
//    head takes the position before the old one's; a list that has used up
//    its positions is numbered afresh) and the block size at each position,
//    0 where no node stands. Each run of 32 positions keeps a bound on its
//    largest size, raised by the edits and lowered by a search as the list's
//    is: a long list's first fit takes its first run whose bound fits and
//    that run's first position that fits, each a comparison of 32 sizes at
//    once. A short list is walked.
//  - Reclaim sizes: per node, the size of its block while it is listed and
//    at most a page. Each group of 32 nodes keeps its least size, found again
//    at the next reclaim when it grew or left, so the reclaim compares 16
//    sizes and then 32, and settles a tie by list, then by position on a
//    long list or by a walk of a short one.
//  - Starts and Ends: the edge maps, where blocks start and end by page and
//    offset, so that a release finds its neighbours by position. An edge the
//    map cannot name one node for (blocks of 0 bytes share theirs with their
//    neighbours; a full bucket forgets its further edges) is settled by
//    walking the list as the release prescribes.
//  Only lists longer than a few nodes have positions and are in the edge
//  maps: a short list is walked faster than either is kept.
#include "vmem/FreeIndex.h"

#include "vmem/EdgeMap.h"
#include "vmem/SizeMask.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace VirtMem {

FreeIndex Index;

namespace {

// A list gets positions and comes into the edge maps once it is longer than
// kMapFrom nodes, and loses both once it is shorter than kMapBelow.
constexpr uint16_t kMapFrom = 24;
constexpr uint16_t kMapBelow = 8;

static_assert(NodeCount <= kEdgeUnknown, "EdgeFind's unknown is no node");

// Positions of one list: more than the nodes, so that renumbering is rare.
constexpr uint32_t kPositions = 1024;
static_assert(kPositions >= 2 * NodeCount && (kPositions & (kPositions - 1)) == 0);

// Positions per run; each run keeps a bound on the largest size at them. The
// searches compare 32 sizes at a time, so there are 32 runs and 32 lists.
constexpr uint32_t kRunPositions = 32;
constexpr uint32_t kRuns = kPositions / kRunPositions;
static_assert(kRuns == 32 && BucketCount == 32, "a run's or a list's bit in a 32-bit mask");

// Reclaim sizes: a block larger than a page is never reclaimed.
constexpr uint16_t kNoSize = 0xFFFF;
static_assert(PageSize < kNoSize);
constexpr uint32_t kGroupNodes = 32; // a group is compared at once
constexpr uint32_t kGroups = NodeCount / kGroupNodes;
static_assert(kGroups <= 32, "a group's bit in a 32-bit mask");

struct ListOrder {
  uint16_t Prev[NodeCount];
  uint16_t Pos[NodeCount];                  // each node's position on its mapped list
  uint16_t Front[BucketCount];              // a mapped list head's position
  uint16_t Length[BucketCount];             // nodes on each list
  uint16_t Largest[BucketCount];            // no block on the list is larger; 0: none
  uint16_t RunLargest[BucketCount][kRuns];  // no block in the run is larger
  uint16_t At[BucketCount][kPositions];     // the node at each position; 0 = none
  uint16_t SizeAt[BucketCount][kPositions]; // its block's size; 0 = none
  uint16_t Small[NodeCount];                // kNoSize: no listed block of a page or less
  uint16_t GroupLeast[32]; // the least of each 32 nodes' sizes; kNoSize past kGroups
  uint32_t StaleGroups;    // bit g: GroupLeast[g] must be found again
  uint32_t Mapped;         // bit b: list b's blocks are in the edge maps
  EdgeMap Starts;
  EdgeMap Ends;
};

ListOrder Order;

bool IsMapped(uint16_t B) {
  return ((Order.Mapped >> B) & 1) != 0;
}

// The edge key of an offset (up to 2 * 65535) in a page. Pages above 32767
// share keys with lower ones; a lookup checks the node it finds.
constexpr uint32_t EdgeKey(uint16_t Page, uint32_t Offset) {
  return (uint32_t(Page) << 17) ^ Offset;
}

// A key's low 17 bits are its offset, below 0x1FFFF, whatever the page: no
// edge, not even one a bad pointer asks for, is the map's free slot.
static_assert((kEdgeEmpty & 0x1FFFF) > 2u * 0xFFFF);
static_assert(EdgeKey(0xFFFF, 2u * 0xFFFF) != kEdgeEmpty && EdgeKey(0x7FFF, 0x1FFFE) != kEdgeEmpty);

uint32_t EndOf(const FreeNode& F) {
  return uint32_t(OffsetOf(F.Addr)) + F.Size;
}

// The largest and the least of 32 sizes: passes without branches that the
// compiler turns into vector code.
inline uint16_t LargestOf(const uint16_t* V) {
  uint16_t M = 0;
  for (uint32_t I = 0; I < 32; ++I)
    M = V[I] > M ? V[I] : M;
  return M;
}

inline uint16_t LeastOf(const uint16_t* V) {
  uint16_t M = kNoSize;
  for (uint32_t I = 0; I < 32; ++I)
    M = V[I] < M ? V[I] : M;
  return M;
}

// Node N's reclaim size becomes Size (kNoSize: none). A group whose least
// grew or left is marked stale and found again by the next reclaim, which
// is rarer than edits; without branches, since whether an edit grows a
// group's least follows no pattern.
inline void SetSmall(uint16_t N, uint16_t Size) {
  const uint32_t G = N / kGroupNodes;
  uint16_t& Least = Order.GroupLeast[G];
  Order.StaleGroups |= uint32_t((Order.Small[N] == Least) & (Size > Least)) << G;
  Least = Size < Least ? Size : Least;
  Order.Small[N] = Size;
}

inline uint16_t SmallOf(uint16_t Size) {
  return Size > PageSize ? kNoSize : Size;
}

// List B holds a block of Size bytes: its bound rises, without a branch.
inline void RaiseLargest(uint16_t B, uint16_t Size) {
  Order.Largest[B] = Size > Order.Largest[B] ? Size : Order.Largest[B];
}

// Position P of mapped list B holds a block of Size bytes (0: no node). The
// run's largest is a bound that only rises here, as the list's does.
inline void SetSizeAt(uint16_t B, uint32_t P, uint16_t Size) {
  Order.SizeAt[B][P] = Size;
  uint16_t& Run = Order.RunLargest[B][P / kRunPositions];
  Run = Size > Run ? Size : Run;
  RaiseLargest(B, Size);
}

// Node N, at the head of mapped list B, takes position P there.
void Place(uint16_t B, uint16_t N, uint32_t P, uint16_t Size) {
  Order.Pos[N] = uint16_t(P);
  Order.At[B][P] = N;
  SetSizeAt(B, P, Size);
}

// Numbers list B's nodes afresh at the end of its positions.
void RenumberList(uint16_t B) {
  const FreeTable& T = *Table;
  std::memset(Order.At[B], 0, sizeof Order.At[B]);
  std::memset(Order.SizeAt[B], 0, sizeof Order.SizeAt[B]);
  std::memset(Order.RunLargest[B], 0, sizeof Order.RunLargest[B]);
  Order.Largest[B] = 0;
  // A list that loops is walked no further than there are nodes.
  uint32_t Count = 0;
  for (uint16_t N = T.Heads[B]; N != 0 && Count < NodeCount; N = T.Nodes[N].Next)
    ++Count;
  uint32_t P = kPositions - Count;
  Order.Front[B] = uint16_t(P);
  for (uint16_t N = T.Heads[B]; P < kPositions; N = T.Nodes[N].Next, ++P)
    Place(B, N, P, T.Nodes[N].Size);
}

void MapList(uint16_t B) {
  const FreeTable& T = *Table;
  Order.Mapped |= 1u << B;
  RenumberList(B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    EdgeAdd(Order.Starts, EdgeKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    EdgeAdd(Order.Ends, EdgeKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

void UnmapList(uint16_t B) {
  const FreeTable& T = *Table;
  Order.Mapped &= ~(1u << B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    EdgeRemove(Order.Starts, EdgeKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    EdgeRemove(Order.Ends, EdgeKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

// Where a block starts or ends in its page.
uint32_t EdgeOf(const FreeNode& F, bool AtEnd) {
  return AtEnd ? EndOf(F) : OffsetOf(F.Addr);
}

// The first node on the page's list whose block ends (AtEnd) or starts at
// Offset, found by walking it; for the edges that hold more than one node.
uint16_t WalkForEdge(uint16_t Page, uint32_t Offset, bool AtEnd) {
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && EdgeOf(T.Nodes[N], AtEnd) == Offset) return N;
  return 0;
}

// The first node in list order of the page's blocks that ends (AtEnd) or
// starts at Offset: through the edge map of a mapped list, by a walk of
// another.
inline uint16_t FirstAtEdge(const FreeTable& T, uint16_t Page, uint32_t Offset, bool AtEnd) {
  if (!IsMapped(Page % BucketCount)) return WalkForEdge(Page, Offset, AtEnd);
  const uint16_t N = EdgeFind(AtEnd ? Order.Ends : Order.Starts, EdgeKey(Page, Offset));
  if (N == kEdgeUnknown) return WalkForEdge(Page, Offset, AtEnd);
  // No node (0) reads node 0's fields and yields 0 whatever they hold: no
  // branch on whether the edge is taken, which follows no pattern.
  const FreeNode& F = T.Nodes[N];
  const uint16_t Holds = uint16_t(PageOf(F.Addr) == Page) & uint16_t(EdgeOf(F, AtEnd) == Offset);
  return uint16_t(N * Holds);
}

} // namespace

void IndexFreeTable() {
  const FreeTable& T = *Table;
  std::memset(&Index, 0, sizeof Index);
  std::memset(&Order, 0, sizeof Order);
  std::fill(std::begin(Order.Small), std::end(Order.Small), kNoSize);
  std::fill(std::begin(Order.GroupLeast), std::end(Order.GroupLeast), kNoSize);
  for (uint16_t N = 0; N < NodeCount; ++N)
    if (T.NodeUsed[N] != 0) {
      Index.Used[N / 64] |= uint64_t(1) << (N % 64);
      if (N != 0) ++Index.InUse;
    }
  // A free slot of an edge map is not zero.
  EdgeClear(Order.Starts);
  EdgeClear(Order.Ends);
  for (uint16_t B = 0; B < BucketCount; ++B) {
    // A list that loops is walked no further than there are nodes.
    uint16_t Pred = 0, Count = 0;
    for (uint16_t N = T.Heads[B]; N != 0 && Count < NodeCount; N = T.Nodes[N].Next, ++Count) {
      Order.Prev[N] = Pred;
      Pred = N;
    }
    Order.Length[B] = Count;
    uint16_t Largest = 0;
    for (uint16_t N = T.Heads[B], K = 0; K < Count; N = T.Nodes[N].Next, ++K) {
      // The table's fields are packed: read by value, never bound by reference.
      const uint16_t Size = T.Nodes[N].Size;
      Largest = Size > Largest ? Size : Largest;
      SetSmall(N, SmallOf(Size));
    }
    Order.Largest[B] = Largest;
    if (Count > kMapFrom) MapList(B);
  }
}

void PushFree(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  const uint16_t Page = PageOf(Addr);
  const uint16_t B = Page % BucketCount;
  const uint16_t Head = T.Heads[B];
  T.Nodes[N] = FreeNode{Addr, Size, Head};
  T.Heads[B] = N;
  Order.Prev[N] = 0;
  if (Head != 0) Order.Prev[Head] = N;
  ++Order.Length[B];
  RaiseLargest(B, Size);
  SetSmall(N, SmallOf(Size));
  if (IsMapped(B)) {
    // Renumbering counts the new head in.
    if (Order.Front[B] == 0)
      RenumberList(B);
    else
      Place(B, N, --Order.Front[B], Size);
    EdgeAdd(Order.Starts, EdgeKey(Page, OffsetOf(Addr)), N);
    EdgeAdd(Order.Ends, EdgeKey(Page, EndOf(T.Nodes[N])), N);
  } else if (Order.Length[B] > kMapFrom) {
    MapList(B);
  }
}

void UnlinkFree(FreeTable& T, uint16_t B, uint16_t N) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Pred = Order.Prev[N];
  if (Pred == 0)
    T.Heads[B] = F.Next;
  else
    T.Nodes[Pred].Next = F.Next;
  if (F.Next != 0) Order.Prev[F.Next] = Pred;
  SetSmall(N, kNoSize);
  if (IsMapped(B)) {
    const uint32_t P = Order.Pos[N];
    Order.At[B][P] = 0;
    SetSizeAt(B, P, 0);
    const uint16_t Page = PageOf(F.Addr);
    EdgeRemove(Order.Starts, EdgeKey(Page, OffsetOf(F.Addr)), N);
    EdgeRemove(Order.Ends, EdgeKey(Page, EndOf(F)), N);
    if (Order.Length[B] - 1 < kMapBelow) UnmapList(B);
  }
  --Order.Length[B];
}

void ResizeFree(FreeTable& T, uint16_t B, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Page = PageOf(Addr);
  const uint16_t Was = F.Size;
  const uint32_t OldEnd = EndOf(F);
  const bool Mapped = IsMapped(B);
  if (Mapped && F.Addr != Addr) {
    EdgeRemove(Order.Starts, EdgeKey(Page, OffsetOf(F.Addr)), N);
    EdgeAdd(Order.Starts, EdgeKey(Page, OffsetOf(Addr)), N);
  }
  F.Addr = Addr;
  F.Size = Size;
  if (Mapped && EndOf(F) != OldEnd) {
    EdgeRemove(Order.Ends, EdgeKey(Page, OldEnd), N);
    EdgeAdd(Order.Ends, EdgeKey(Page, EndOf(F)), N);
  }
  if (Size == Was) return;
  if (Mapped)
    SetSizeAt(B, Order.Pos[N], Size);
  else
    RaiseLargest(B, Size);
  SetSmall(N, SmallOf(Size));
}

uint16_t FirstFit(uint16_t Size, uint16_t& B) {
  assert(Size != 0);
  // List 0 mostly serves a request alone: it is tried before the others
  // are compared.
  for (uint32_t Lists = Order.Largest[0] >= Size ? 1u : AtLeast(Order.Largest, Size); Lists != 0;
       Lists = AtLeast(Order.Largest, Size)) {
    B = uint16_t(std::countr_zero(Lists));
    if (!IsMapped(B)) {
      // By its links to the end, which also finds its largest block.
      const FreeTable& T = *Table;
      uint16_t Largest = 0;
      for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
        if (T.Nodes[N].Size >= Size) return N;
        Largest = T.Nodes[N].Size > Largest ? T.Nodes[N].Size : Largest;
      }
      Order.Largest[B] = Largest;
      continue;
    }
    uint16_t* Runs = Order.RunLargest[B];
    for (uint32_t Fit = AtLeast(Runs, Size); Fit != 0; Fit &= Fit - 1) {
      const uint32_t First = uint32_t(std::countr_zero(Fit)) * kRunPositions;
      const uint16_t* Sizes = Order.SizeAt[B] + First;
      if (const uint32_t Hits = AtLeast(Sizes, Size); Hits != 0)
        return Order.At[B][First + uint32_t(std::countr_zero(Hits))];
      Runs[First / kRunPositions] = LargestOf(Sizes);
    }
    // Every run's bound is now below Size, and so is the list's.
    Order.Largest[B] = LargestOf(Runs);
  }
  return 0;
}

uint16_t SmallestBlock(uint16_t& B) {
  for (uint32_t Stale = Order.StaleGroups; Stale != 0; Stale &= Stale - 1) {
    const uint32_t G = uint32_t(std::countr_zero(Stale));
    Order.GroupLeast[G] = LeastOf(Order.Small + size_t(G) * kGroupNodes);
  }
  Order.StaleGroups = 0;
  const uint16_t Least = LeastOf(Order.GroupLeast);
  if (Least == kNoSize) return 0;
  // Among blocks of that size, the lowest list's, then the one nearest its
  // head: by position on a long list, by a walk on a short one.
  const FreeTable& T = *Table;
  uint16_t Best = 0, BestList = BucketCount, BestPos = 0;
  uint32_t Ties = 0;
  for (uint32_t Groups = EqualTo(Order.GroupLeast, Least); Groups != 0; Groups &= Groups - 1) {
    const uint32_t G = uint32_t(std::countr_zero(Groups));
    for (uint32_t Hits = EqualTo(Order.Small + size_t(G) * kGroupNodes, Least); Hits != 0;
         Hits &= Hits - 1) {
      const uint16_t N = uint16_t(G * kGroupNodes + uint32_t(std::countr_zero(Hits)));
      const uint16_t List = PageOf(T.Nodes[N].Addr) % BucketCount;
      if (List < BestList) {
        Best = N;
        BestList = List;
        BestPos = Order.Pos[N];
        Ties = 1;
      } else if (List == BestList) {
        ++Ties;
        if (Order.Pos[N] < BestPos) {
          Best = N;
          BestPos = Order.Pos[N];
        }
      }
    }
  }
  B = BestList;
  if (Ties > 1 && !IsMapped(B)) {
    Best = T.Heads[B];
    while (Order.Small[Best] != Least)
      Best = T.Nodes[Best].Next;
  }
  return Best;
}

uint16_t FirstStartingAt(const FreeTable& T, uint16_t Page, uint32_t Offset) {
  return FirstAtEdge(T, Page, Offset, false);
}

void FindNeighbours(const FreeTable& T, uint16_t Page, uint32_t Start, uint32_t End,
                    uint16_t& Front, uint16_t& Rear) {
  const uint16_t B = Page % BucketCount;
  if (IsMapped(B)) {
    Front = FirstAtEdge(T, Page, Start, true);
    Rear = FirstAtEdge(T, Page, End, false);
    return;
  }
  // One walk finds both on a short list, as two would: growing the front
  // neighbour moves no block's start.
  Front = Rear = 0;
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) != Page) continue;
    if (Front == 0 && EndOf(F) == Start) Front = N;
    if (Rear == 0 && OffsetOf(F.Addr) == End) Rear = N;
    if (Front != 0 && Rear != 0) return;
  }
}

} // namespace VirtMem
