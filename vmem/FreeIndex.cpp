// The indexes beside the free-block table: their rebuild from the table's
// bytes, the edits that change a list and its indexes together, and the
// searches that use them.
//
//  - Used: bit n set when node n is in use, so that NewNode finds the next
//    free position after the cursor a word at a time.
//  - Prev: each listed node's predecessor on its list (0 at the head), so a
//    node leaves its list without a walk.
//  - Positions: per long list, each node's position in list order (a new
//    head takes the position before the old one's; a list that has used up
//    its positions is numbered afresh) and the block size at each position.
//    Each run of 32 positions keeps a bound on its largest size, and its
//    least size with the first position that holds it. The first fit scans
//    these small arrays instead of following the links.
//  - Largest: per list, no block on it is larger. Growth and new nodes raise
//    it; a search that finds nothing large enough lowers it to the truth. The
//    search skips every list whose bound is below the request.
//  - Smallest: per list, the node of its smallest block, the first in list
//    order among equals, and that block's size; a list whose smallest may
//    have changed is marked stale and found again at the next reclaim, a
//    long list from its runs' least sizes (of which only a run that lost its
//    least is scanned again), a shorter one by a walk.
//  - Starts and Ends: the edge maps, where blocks start and end by page and
//    offset, so that a release finds its neighbours by position. Each edge
//    counts its nodes; an edge with more than one (blocks of 0 bytes share
//    theirs with their neighbours) is settled by walking the list as the
//    release prescribes.
//  Only lists longer than a few nodes are in the edge maps and have
//  positions: a short list is walked faster than either is kept.
#include "vmem/FreeIndex.h"

#include "vmem/ProbeMap.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace VirtMem {

FreeIndex Index;

namespace {

// A list comes into the edge maps and gets positions once it is longer than
// kMapFrom nodes, and loses both once it is shorter than kMapBelow.
constexpr uint16_t kMapFrom = 24;
constexpr uint16_t kMapBelow = 8;

// Entries of each edge map: eight times the nodes, so that runs of taken
// entries, which every probe and removal walks, stay short.
constexpr int kEdgeBits = 12;
static_assert((1u << kEdgeBits) >= 2 * NodeCount);

// Positions of one list: more than the nodes, so that renumbering is rare.
constexpr uint32_t kPositions = 1024;
static_assert(kPositions >= 2 * NodeCount && (kPositions & (kPositions - 1)) == 0);

// Positions per run; each run keeps bounds on the sizes at them.
constexpr uint32_t kRunPositions = 32;
constexpr uint32_t kRuns = kPositions / kRunPositions;
static_assert(kRuns <= 32, "a run's bit in a 32-bit word");

// A list's smallest block is found again from its runs once the list is
// longer than this; a walk of a few dozen nodes costs no more.
constexpr uint16_t kRunsFrom = 48;

// No block has this size: a run's least size while it holds no node.
constexpr uint16_t kNoSize = 0xFFFF;

struct ListOrder {
  uint16_t Prev[NodeCount];
  uint16_t Pos[NodeCount];                  // each listed node's position on its list
  uint16_t Front[BucketCount];              // a mapped list head's position
  uint16_t At[BucketCount][kPositions];     // the node at each position; 0 = none
  uint16_t SizeAt[BucketCount][kPositions]; // its block's size; 0 = none
  uint16_t RunLargest[BucketCount][kRuns];  // no size in the run is larger
  uint32_t RunsInUse[BucketCount];          // bit r: run r's bound is not 0
  uint16_t RunLeast[BucketCount][kRuns];    // the run's least size; kNoSize: no node
  uint8_t RunLeastAt[BucketCount][kRuns];   // the first offset in the run that holds it
  uint32_t RunLeastStale[BucketCount];      // bit r: run r's least must be found again
  uint16_t Length[BucketCount];             // nodes on each list
  uint32_t Mapped;                          // bit b: list b's blocks are in the edge maps
  ProbeEntry Starts[1u << kEdgeBits];
  ProbeEntry Ends[1u << kEdgeBits];
};

ListOrder Order;
const ProbeMap Starts{Order.Starts, kEdgeBits};
const ProbeMap Ends{Order.Ends, kEdgeBits};

bool IsMapped(uint16_t B) {
  return ((Order.Mapped >> B) & 1) != 0;
}

// The edge key of an offset (up to 2 * 65535) in a page. Pages above 32767
// share keys with lower ones; a lookup checks the node it finds.
uint32_t EdgeKey(uint16_t Page, uint32_t Offset) {
  return (uint32_t(Page) << 17) ^ Offset;
}

uint32_t EndOf(const FreeNode& F) {
  return uint32_t(OffsetOf(F.Addr)) + F.Size;
}

// Sets the block size at position P of list B, where a node stands. A run's
// largest is a bound that only rises here; the search lowers it to the truth
// when it finds the run too small. A run's least stays exact unless the node
// that held it grows.
inline void SetSizeAt(uint16_t B, uint32_t P, uint16_t Size) {
  Order.SizeAt[B][P] = Size;
  const uint32_t R = P / kRunPositions;
  const uint8_t Offset = uint8_t(P % kRunPositions);
  uint16_t& Run = Order.RunLargest[B][R];
  if (Size > Run) {
    Run = Size;
    Order.RunsInUse[B] |= 1u << R;
  }
  if ((Order.RunLeastStale[B] >> R) & 1) return;
  uint16_t& Least = Order.RunLeast[B][R];
  uint8_t& LeastAt = Order.RunLeastAt[B][R];
  if (Size < Least || (Size == Least && Offset < LeastAt)) {
    Least = Size;
    LeastAt = Offset;
  } else if (Offset == LeastAt && Size > Least) {
    Order.RunLeastStale[B] |= 1u << R;
  }
}

// Position P of list B loses its node.
inline void ClearPosition(uint16_t B, uint32_t P) {
  Order.At[B][P] = 0;
  Order.SizeAt[B][P] = 0;
  const uint32_t R = P / kRunPositions;
  if (Order.RunLeastAt[B][R] == P % kRunPositions) Order.RunLeastStale[B] |= 1u << R;
}

// Run R of list B's least size and its first position, from the sizes: the
// size at each position (none where no node stands), their least, and the
// first that has it, each a pass without branches that the compiler turns
// into vector code.
void FindRunLeast(uint16_t B, uint32_t R) {
  const uint16_t* At = Order.At[B] + size_t(R) * kRunPositions;
  const uint16_t* Sizes = Order.SizeAt[B] + size_t(R) * kRunPositions;
  uint16_t Key[kRunPositions];
  for (uint32_t O = 0; O < kRunPositions; ++O)
    Key[O] = uint16_t(Sizes[O] | (0u - uint32_t(At[O] == 0))); // kNoSize where none
  uint16_t Least = kNoSize;
  for (uint16_t K : Key)
    Least = K < Least ? K : Least;
  uint32_t First = 0;
  while (First + 1 < kRunPositions && Key[First] != Least)
    ++First;
  Order.RunLeast[B][R] = Least;
  Order.RunLeastAt[B][R] = uint8_t(Least == kNoSize ? 0 : First);
  Order.RunLeastStale[B] &= ~(1u << R);
}

// Numbers list B's nodes afresh at the end of its positions; a mapped list's
// positions are kept from then on.
void RenumberList(uint16_t B) {
  const FreeTable& T = *Table;
  std::memset(Order.At[B], 0, sizeof Order.At[B]);
  std::memset(Order.SizeAt[B], 0, sizeof Order.SizeAt[B]);
  std::memset(Order.RunLargest[B], 0, sizeof Order.RunLargest[B]);
  std::memset(Order.RunLeastAt[B], 0, sizeof Order.RunLeastAt[B]);
  for (uint16_t& Least : Order.RunLeast[B])
    Least = kNoSize;
  Order.RunsInUse[B] = 0;
  Order.RunLeastStale[B] = 0;
  // A list that loops is walked no further than there are nodes.
  uint32_t Count = 0;
  for (uint16_t N = T.Heads[B]; N != 0 && Count < NodeCount; N = T.Nodes[N].Next)
    ++Count;
  uint32_t P = kPositions - Count;
  Order.Front[B] = uint16_t(P);
  int32_t Largest = -1;
  for (uint16_t N = T.Heads[B]; P < kPositions; N = T.Nodes[N].Next, ++P) {
    Order.Pos[N] = uint16_t(P);
    Order.At[B][P] = N;
    SetSizeAt(B, P, T.Nodes[N].Size);
    if (Largest < T.Nodes[N].Size) Largest = T.Nodes[N].Size;
  }
  Index.Largest[B] = Largest;
}

void MapList(uint16_t B) {
  const FreeTable& T = *Table;
  Order.Mapped |= 1u << B;
  RenumberList(B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    ProbeAdd(Starts, EdgeKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    ProbeAdd(Ends, EdgeKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

void UnmapList(uint16_t B) {
  const FreeTable& T = *Table;
  Order.Mapped &= ~(1u << B);
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    ProbeRemove(Starts, EdgeKey(PageOf(F.Addr), OffsetOf(F.Addr)), N);
    ProbeRemove(Ends, EdgeKey(PageOf(F.Addr), EndOf(F)), N);
  }
}

// The first node in list order on mapped list B of at least Size (1 or
// more) bytes, through the positions; 0 if none, and then Largest[B]
// becomes the truth.
uint16_t FirstFit(uint16_t B, uint16_t Size) {
  uint16_t* Runs = Order.RunLargest[B];
  const uint16_t* S = Order.SizeAt[B];
  uint16_t Largest = 0;
  for (uint32_t InUse = Order.RunsInUse[B]; InUse != 0; InUse &= InUse - 1) {
    const uint32_t R = uint32_t(std::countr_zero(InUse));
    if (Runs[R] >= Size) {
      uint16_t RunMax = 0;
      for (uint32_t P = R * kRunPositions; P < (R + 1) * kRunPositions; ++P) {
        if (S[P] >= Size) return Order.At[B][P];
        RunMax = S[P] > RunMax ? S[P] : RunMax;
      }
      // The run's bound was too high: it becomes the truth.
      Runs[R] = RunMax;
      if (RunMax == 0) Order.RunsInUse[B] &= ~(1u << R);
    }
    Largest = Runs[R] > Largest ? Runs[R] : Largest;
  }
  // Only a list without nodes has no positions; its bound says so.
  Index.Largest[B] = Table->Heads[B] == 0 ? -1 : Largest;
  return 0;
}

// The first node on the page's list whose block ends (starts) at Offset,
// found by walking it; for the edges that hold more than one node.
uint16_t WalkForEnd(uint16_t Page, uint32_t Offset) {
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && EndOf(T.Nodes[N]) == Offset) return N;
  return 0;
}

uint16_t WalkForStart(uint16_t Page, uint32_t Offset) {
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next)
    if (PageOf(T.Nodes[N].Addr) == Page && OffsetOf(T.Nodes[N].Addr) == Offset) return N;
  return 0;
}

// The first node in list order of the page's blocks that ends at Offset.
uint16_t FirstEndingAt(const FreeTable& T, uint16_t Page, uint32_t Offset) {
  if (!IsMapped(Page % BucketCount)) return WalkForEnd(Page, Offset);
  const ProbeEntry& E = Ends.Entries[ProbeFind(Ends, EdgeKey(Page, Offset))];
  if (E.Count == 0) return 0;
  if (E.Count > 1 || E.Value == 0) return WalkForEnd(Page, Offset);
  const FreeNode& F = T.Nodes[E.Value];
  return PageOf(F.Addr) == Page && EndOf(F) == Offset ? E.Value : 0;
}

// A short list's smallest block, by walking it.
uint16_t WalkForSmallest(const FreeTable& T, uint16_t B) {
  uint16_t Best = 0;
  for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next)
    if (Best == 0 || T.Nodes[N].Size < T.Nodes[Best].Size) Best = N;
  return Best;
}

// A long list's smallest block: the least of its runs' least sizes, the
// first run among equals; each run that lost its least is scanned first. The
// least comes first and the run that has it after, so that no comparison
// waits on the one before.
uint16_t RunsSmallest(uint16_t B) {
  for (uint32_t Stale = Order.RunLeastStale[B]; Stale != 0; Stale &= Stale - 1)
    FindRunLeast(B, uint32_t(std::countr_zero(Stale)));
  const uint16_t* Least = Order.RunLeast[B];
  uint16_t AllLeast = kNoSize;
  for (uint32_t R = 0; R < kRuns; ++R)
    AllLeast = Least[R] < AllLeast ? Least[R] : AllLeast;
  if (AllLeast == kNoSize) return 0;
  uint32_t Best = 0;
  while (Least[Best] != AllLeast)
    ++Best;
  return Order.At[B][Best * kRunPositions + Order.RunLeastAt[B][Best]];
}

} // namespace

void IndexFreeTable() {
  const FreeTable& T = *Table;
  std::memset(&Index, 0, sizeof Index);
  std::memset(&Order, 0, sizeof Order);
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
      Order.Prev[N] = Pred;
      Pred = N;
      if (Largest < T.Nodes[N].Size) Largest = T.Nodes[N].Size;
    }
    Index.Largest[B] = Largest;
    Order.Length[B] = Count;
    if (Count > kMapFrom) MapList(B);
  }
  Index.StaleSmallest = ~0u;
}

void PushFree(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  const uint16_t Page = PageOf(Addr);
  const uint16_t B = Page % BucketCount;
  const uint16_t Head = T.Heads[B];
  T.Nodes[N] = FreeNode{Addr, Size, Head};
  T.Heads[B] = N;
  Order.Prev[N] = 0;
  if (Head != 0) Order.Prev[Head] = N;
  if (Index.Largest[B] < Size) Index.Largest[B] = Size;
  if (IsMapped(B)) {
    // Renumbering counts the new head in.
    if (Order.Front[B] == 0) {
      RenumberList(B);
    } else {
      const uint16_t P = --Order.Front[B];
      Order.Pos[N] = P;
      Order.At[B][P] = N;
      SetSizeAt(B, P, Size);
    }
    ProbeAdd(Starts, EdgeKey(Page, OffsetOf(Addr)), N);
    ProbeAdd(Ends, EdgeKey(Page, EndOf(T.Nodes[N])), N);
  }
  if (++Order.Length[B] > kMapFrom && !IsMapped(B)) MapList(B);
  // At the head, it comes first among blocks of its size.
  if (!((Index.StaleSmallest >> B) & 1) && Size <= Index.SmallestSize[B]) {
    Index.Smallest[B] = N;
    Index.SmallestSize[B] = Size;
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
  if (IsMapped(B)) {
    ClearPosition(B, Order.Pos[N]);
    const uint16_t Page = PageOf(F.Addr);
    ProbeRemove(Starts, EdgeKey(Page, OffsetOf(F.Addr)), N);
    ProbeRemove(Ends, EdgeKey(Page, EndOf(F)), N);
    if (Order.Length[B] - 1 < kMapBelow) UnmapList(B);
  }
  --Order.Length[B];
  if (Index.Smallest[B] == N) Index.StaleSmallest |= 1u << B;
}

void ResizeFree(FreeTable& T, uint16_t B, uint16_t N, VirtualPtr Addr, uint16_t Size) {
  FreeNode& F = T.Nodes[N];
  const uint16_t Page = PageOf(Addr);
  const uint16_t Was = F.Size;
  const uint32_t OldEnd = EndOf(F);
  const bool Mapped = IsMapped(B);
  if (Mapped && F.Addr != Addr) {
    ProbeRemove(Starts, EdgeKey(Page, OffsetOf(F.Addr)), N);
    ProbeAdd(Starts, EdgeKey(Page, OffsetOf(Addr)), N);
  }
  F.Addr = Addr;
  F.Size = Size;
  if (Mapped && EndOf(F) != OldEnd) {
    ProbeRemove(Ends, EdgeKey(Page, OldEnd), N);
    ProbeAdd(Ends, EdgeKey(Page, EndOf(F)), N);
  }
  if (Mapped) SetSizeAt(B, Order.Pos[N], Size);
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

uint16_t FirstFitOn(const FreeTable& T, uint16_t B, uint16_t Size) {
  // The first few nodes by their links, which is where a long list mostly
  // serves; the rest of a long list through the positions, and a short list
  // by its links to the end, which also finds its largest block when none
  // fits.
  uint16_t N = T.Heads[B];
  if (IsMapped(B)) {
    for (int Hops = 0; N != 0 && Hops < 8; ++Hops, N = T.Nodes[N].Next)
      if (T.Nodes[N].Size >= Size) return N;
    return N == 0 ? 0 : FirstFit(B, Size);
  }
  int32_t Largest = -1;
  for (; N != 0; N = T.Nodes[N].Next) {
    if (T.Nodes[N].Size >= Size) return N;
    if (Largest < T.Nodes[N].Size) Largest = T.Nodes[N].Size;
  }
  Index.Largest[B] = Largest;
  return 0;
}

uint16_t FirstStartingAt(const FreeTable& T, uint16_t Page, uint32_t Offset) {
  if (!IsMapped(Page % BucketCount)) return WalkForStart(Page, Offset);
  const ProbeEntry& E = Starts.Entries[ProbeFind(Starts, EdgeKey(Page, Offset))];
  if (E.Count == 0) return 0;
  if (E.Count > 1 || E.Value == 0) return WalkForStart(Page, Offset);
  const FreeNode& F = T.Nodes[E.Value];
  return PageOf(F.Addr) == Page && OffsetOf(F.Addr) == Offset ? E.Value : 0;
}

void FindNeighbours(const FreeTable& T, uint16_t Page, uint32_t Start, uint32_t End,
                    uint16_t& Front, uint16_t& Rear) {
  const uint16_t B = Page % BucketCount;
  if (IsMapped(B)) {
    Front = FirstEndingAt(T, Page, Start);
    Rear = FirstStartingAt(T, Page, End);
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

void FreshenSmallest(const FreeTable& T) {
  for (uint32_t Stale = Index.StaleSmallest; Stale != 0; Stale &= Stale - 1) {
    const uint16_t B = uint16_t(std::countr_zero(Stale));
    const uint16_t Best =
        IsMapped(B) && Order.Length[B] > kRunsFrom ? RunsSmallest(B) : WalkForSmallest(T, B);
    Index.Smallest[B] = Best;
    Index.SmallestSize[B] = Best != 0 ? T.Nodes[Best].Size : uint16_t(0xFFFF);
  }
  Index.StaleSmallest = 0;
}

} // namespace VirtMem
