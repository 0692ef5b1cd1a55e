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
//  - Reclaim classes: per node, the class of its block's size while it is
//    listed and at most a page (the size itself for small blocks, a range of
//    sizes for larger ones), or the class of none. The nodes of each class
//    form a ring through the class's own entry. A bitmap of the classes that
//    may have nodes, with one bit per word of it above, gives the least class
//    held in two scans of a word; the edits only set its bits, and the
//    reclaim clears those of the class it took from and of the classes it
//    finds empty. The reclaim walks the least class's ring alone for its
//    least size, and settles a tie by list, then by position on a long list
//    or by a walk of a short one.
//  - Starts and Ends: the edge maps, where blocks start and end by page and
//    offset, so that a release finds its neighbours by position. An edge the
//    map cannot name one node for (blocks of 0 bytes share theirs with their
//    neighbours; a full bucket forgets its further edges) is settled by
//    walking the list as the release prescribes.
//  Only lists longer than a few nodes have positions and are in the edge
//  maps: a short list is walked faster than either is kept.
#include "vmem/FreeIndex.h"
#include "vmem/AllocTable.h"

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
constexpr uint16_t kMapFrom = 12;
constexpr uint16_t kMapBelow = 4;

static_assert(NodeCount <= kEdgeUnknown, "EdgeFind's unknown is no node");

// Positions of one list: more than the nodes, so that renumbering is rare.
constexpr uint32_t kPositions = 1024;
static_assert(kPositions >= 2 * NodeCount && (kPositions & (kPositions - 1)) == 0);

// Positions per run; each run keeps a bound on the largest size at them. The
// searches compare 32 sizes at a time, so there are 32 runs and 32 lists.
constexpr uint32_t kRunPositions = 32;
constexpr uint32_t kRuns = kPositions / kRunPositions;
static_assert(kRuns == 32 && BucketCount == 32, "a run's or a list's bit in a 32-bit mask");

// Reclaim classes: one for each size below kExactClasses, where the reclaim
// mostly finds its block, one for each kCoarseStep sizes above up to a page,
// and one for every node that has no listed block of a page or less. Every
// node stands in the ring of one class, and every class with nodes has its
// bit, so the search for the least class always ends.
constexpr uint32_t kExactClasses = 512;
constexpr uint32_t kCoarseStep = 64;
constexpr uint32_t kNoClass = kExactClasses + (PageSize - kExactClasses) / kCoarseStep + 1;
constexpr uint32_t kClasses = kNoClass + 1;
constexpr uint32_t kClassWords = (kClasses + 63) / 64;
static_assert(kClassWords <= 64, "a word of the class bitmap in one summary bit");
// Ring links: entries below NodeCount are nodes, NodeCount + c is class c's own.
constexpr uint32_t kRingLinks = NodeCount + kClasses;
static_assert(kRingLinks <= 0xFFFF, "a ring link in 16 bits");

struct ListOrder {
  uint16_t Prev[NodeCount];
  uint16_t Pos[NodeCount];                  // each node's position on its mapped list
  uint16_t Front[BucketCount];              // a mapped list head's position
  uint16_t Length[BucketCount];             // nodes on each list
  uint16_t Largest[BucketCount];            // no block on the list is larger; 0: none
  uint16_t RunLargest[BucketCount][kRuns];  // no block in the run is larger
  uint16_t At[BucketCount][kPositions];     // the node at each position; 0 = none
  uint16_t SizeAt[BucketCount][kPositions]; // its block's size; 0 = none
  uint16_t RingNext[kRingLinks];            // the nodes of each class, in a ring
  uint16_t RingPrev[kRingLinks];
  uint64_t ClassHeld[kClassWords]; // bit c: class c may have nodes
  uint64_t WordHeld;               // bit w: ClassHeld[w] may not be 0
  uint32_t Mapped;                 // bit b: list b's blocks are in the edge maps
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

// Node N's reclaim class becomes C: it leaves its old ring for the new one.
// The bitmaps only gain bits here, so a bit may stand for a class that has
// emptied since; the reclaim clears such a bit when it empties the class or
// meets the bit, once for each time an edit set it.
inline void SetClass(uint32_t N, uint32_t C) {
  const uint32_t Prev = Order.RingPrev[N], Next = Order.RingNext[N];
  Order.RingNext[Prev] = uint16_t(Next);
  Order.RingPrev[Next] = uint16_t(Prev);
  const uint32_t Home = NodeCount + C;
  const uint32_t First = Order.RingNext[Home];
  Order.RingNext[N] = uint16_t(First);
  Order.RingPrev[N] = uint16_t(Home);
  Order.RingPrev[First] = uint16_t(N);
  Order.RingNext[Home] = uint16_t(N);
  Order.ClassHeld[C / 64] |= uint64_t(1) << (C % 64);
  Order.WordHeld |= uint64_t(1) << (C / 64);
}

// Class C's bit is cleared if its ring is empty. The reclaim clears the
// class it took from, which it mostly empties, so that the next reclaim does
// not meet it.
inline void ClearIfEmpty(uint32_t C) {
  const uint64_t Empty = Order.RingNext[NodeCount + C] == NodeCount + C;
  Order.ClassHeld[C / 64] &= ~(Empty << (C % 64));
}

// Without branches, since the sizes of edits follow no pattern: below
// kExactClasses the coarse class's unsigned difference wraps, and the size
// itself is the smaller.
inline uint32_t ClassOf(uint32_t Size) {
  const uint32_t C = std::min(Size, kExactClasses + (Size - kExactClasses) / kCoarseStep);
  return Size > PageSize ? kNoClass : C;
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
uint16_t WalkForEdge(const FreeTable& T, uint16_t Page, uint32_t Offset, bool AtEnd) {
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && EdgeOf(T.Nodes[N], AtEnd) == Offset) return N;
  return 0;
}

// The first node in list order of the page's blocks that ends (AtEnd) or
// starts at Offset: through the edge map of a mapped list, by a walk of
// another.
inline uint16_t FirstAtEdge(const FreeTable& T, uint16_t Page, uint32_t Offset, bool AtEnd) {
  if (!IsMapped(Page % BucketCount)) return WalkForEdge(T, Page, Offset, AtEnd);
  const uint16_t N = EdgeFind(AtEnd ? Order.Ends : Order.Starts, EdgeKey(Page, Offset));
  if (N == kEdgeUnknown) return WalkForEdge(T, Page, Offset, AtEnd);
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
  // Every ring empty, then every node of the class of none.
  for (uint32_t L = NodeCount; L < kRingLinks; ++L)
    Order.RingNext[L] = Order.RingPrev[L] = uint16_t(L);
  for (uint16_t N = 0; N < NodeCount; ++N) {
    Order.RingNext[N] = Order.RingPrev[N] = N;
    SetClass(N, kNoClass);
  }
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
      SetClass(N, ClassOf(Size));
    }
    Order.Largest[B] = Largest;
    if (Count > kMapFrom) MapList(B);
  }
}

namespace {

// Node N, in use and on no list, becomes a block at the head of its page's
// list; its caller sets its reclaim class.
inline void Push(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  const uint16_t Page = PageOf(Addr);
  const uint16_t B = Page % BucketCount;
  const uint16_t Head = T.Heads[B];
  T.Nodes[N] = FreeNode{Addr, Size, Head};
  T.Heads[B] = N;
  // Node 0 is never listed: its predecessor is never read, and a head of 0
  // writes it without a branch.
  Order.Prev[N] = 0;
  Order.Prev[Head] = N;
  ++Order.Length[B];
  RaiseLargest(B, Size);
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

// Node N leaves list B; its caller sets its reclaim class.
inline void Unlink(FreeTable& T, uint16_t B, uint16_t N) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Pred = Order.Prev[N], Next = F.Next;
  // The link that names N, the list's head or its predecessor's, chosen
  // without a branch: whether N heads its list follows no pattern.
  const size_t Link =
      Pred == 0 ? offsetof(FreeTable, Heads) + sizeof(uint16_t) * B
                : offsetof(FreeTable, Nodes) + sizeof(FreeNode) * Pred + offsetof(FreeNode, Next);
  std::memcpy(reinterpret_cast<uint8_t*>(&T) + Link, &Next, sizeof Next);
  Order.Prev[Next] = Pred;
  if (IsMapped(B)) {
    // The bounds of the run and of the list still hold without the block.
    const uint32_t P = Order.Pos[N];
    Order.At[B][P] = 0;
    Order.SizeAt[B][P] = 0;
    const uint16_t Page = PageOf(F.Addr);
    EdgeRemove(Order.Starts, EdgeKey(Page, OffsetOf(F.Addr)), N);
    EdgeRemove(Order.Ends, EdgeKey(Page, EndOf(F)), N);
    if (Order.Length[B] - 1 < kMapBelow) UnmapList(B);
  }
  --Order.Length[B];
}

} // namespace

void PushFree(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  Push(T, N, Addr, Size);
  SetClass(N, ClassOf(Size));
}

void UnlinkFree(FreeTable& T, uint16_t B, uint16_t N) {
  Unlink(T, B, N);
  SetClass(N, kNoClass);
}

uint16_t ReplaceSmallest(FreeTable& T, VirtualPtr Addr, uint16_t Size) {
  uint16_t B = 0;
  const uint16_t N = SmallestBlock(T, B);
  if (N == 0) return 0;
  // A listed node's class is that of its block's size.
  const uint32_t Was = ClassOf(T.Nodes[N].Size);
  Unlink(T, B, N);
  Push(T, N, Addr, Size);
  SetClass(N, ClassOf(Size));
  ClearIfEmpty(Was);
  return N;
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
  SetClass(N, ClassOf(Size));
}

void TakeFront(FreeTable& T, uint16_t B, uint16_t N, uint16_t Size) {
  FreeNode& F = T.Nodes[N];
  const VirtualPtr Was = F.Addr;
  const uint16_t Left = uint16_t(F.Size - Size);
  // The offset grows and the page stays; the end stays where it was.
  F.Addr = Was + Size;
  F.Size = Left;
  if (IsMapped(B)) {
    const uint16_t Page = PageOf(Was);
    EdgeRemove(Order.Starts, EdgeKey(Page, OffsetOf(Was)), N);
    EdgeAdd(Order.Starts, EdgeKey(Page, uint32_t(OffsetOf(Was)) + Size), N);
    // The bounds of the run and of the list still hold for a smaller block.
    Order.SizeAt[B][Order.Pos[N]] = Left;
  }
  SetClass(N, ClassOf(Left));
}

uint16_t FirstFit(const FreeTable& T, uint16_t Size, uint16_t& B) {
  assert(Size != 0);
  // List 0 mostly serves a request alone: it is tried before the others
  // are compared.
  for (uint32_t Lists = Order.Largest[0] >= Size ? 1u : AtLeast(Order.Largest, Size); Lists != 0;
       Lists = AtLeast(Order.Largest, Size)) {
    B = uint16_t(std::countr_zero(Lists));
    if (!IsMapped(B)) {
      // By its links to the end, which also finds its largest block.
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

namespace {

// The least class that has nodes; the bits of emptied classes met on the way
// are cleared.
uint32_t LeastClass() {
  for (;;) {
    const uint32_t Word = uint32_t(std::countr_zero(Order.WordHeld));
    uint64_t& Held = Order.ClassHeld[Word];
    if (Held == 0) {
      Order.WordHeld &= Order.WordHeld - 1;
      continue;
    }
    const uint32_t C = Word * 64 + uint32_t(std::countr_zero(Held));
    if (Order.RingNext[NodeCount + C] != NodeCount + C) return C;
    Held &= Held - 1;
  }
}

} // namespace

uint16_t SmallestBlock(const FreeTable& T, uint16_t& B) {
  const uint32_t Least = LeastClass();
  if (Least == kNoClass) return 0;
  // The least size in that class, among equals the lowest list's, then the
  // one nearest its head: by position on a long list, by a walk on a short
  // one. Below kExactClasses the class is the size.
  uint16_t Best = 0, BestSize = 0xFFFF, BestList = BucketCount, BestPos = 0;
  uint32_t Ties = 0;
  const uint32_t Home = NodeCount + Least;
  for (uint32_t N = Order.RingNext[Home]; N != Home; N = Order.RingNext[N]) {
    const FreeNode& F = T.Nodes[N];
    const uint16_t Size = F.Size, List = PageOf(F.Addr) % BucketCount;
    if (Size < BestSize || (Size == BestSize && List < BestList)) {
      Best = uint16_t(N);
      BestSize = Size;
      BestList = List;
      BestPos = Order.Pos[N];
      Ties = 1;
    } else if (Size == BestSize && List == BestList) {
      ++Ties;
      if (Order.Pos[N] < BestPos) {
        Best = uint16_t(N);
        BestPos = Order.Pos[N];
      }
    }
  }
  B = BestList;
  if (Ties > 1 && !IsMapped(B)) {
    Best = T.Heads[B];
    while (T.Nodes[Best].Size != BestSize)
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
