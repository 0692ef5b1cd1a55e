// The free-block index's edits: each changes the table's lists and every
// index beside them at once, and the rebuild of all of them from the table.
// A list becomes long (positions and edges) and short again here.
#include "vmem/FreeIndex.h"

#include "vmem/AllocTable.h"
#include "vmem/ListLinks.h"

#include <cstddef>
#include <cstring>

namespace VirtMem {

ListLinks Links;

namespace {

// List Bucket becomes long: its nodes are numbered and their edges mapped.
void MakeLong(const FreeTable& Tab, uint16_t Bucket) {
  Links.Long |= 1u << Bucket;
  RenumberList(Tab, Bucket);
  for (uint16_t Node = Tab.Heads[Bucket]; Node != 0; Node = Tab.Nodes[Node].Next) {
    const FreeNode& Block = Tab.Nodes[Node];
    AddEdges(PageOf(Block.Addr), OffsetOf(Block.Addr), BlockEnd(Block), Node);
  }
}

// List Bucket becomes short: its edges leave the maps.
void MakeShort(const FreeTable& Tab, uint16_t Bucket) {
  Links.Long &= ~(1u << Bucket);
  for (uint16_t Node = Tab.Heads[Bucket]; Node != 0; Node = Tab.Nodes[Node].Next) {
    const FreeNode& Block = Tab.Nodes[Node];
    RemoveEdges(PageOf(Block.Addr), OffsetOf(Block.Addr), BlockEnd(Block), Node);
  }
}

// Node, in use and on no list, becomes a block at the head of its page's
// list; its caller sets its reclaim class.
inline void Push(FreeTable& Tab, uint16_t Node, VirtualPtr Addr, uint16_t Size) {
  const uint16_t Page = PageOf(Addr);
  const uint16_t Bucket = Page % BucketCount;
  const uint16_t Head = Tab.Heads[Bucket];
  Tab.Nodes[Node] = FreeNode{Addr, Size, Head};
  Tab.Heads[Bucket] = Node;
  // Node 0 is never listed: its predecessor is never read, and a head of 0
  // writes it without a branch.
  Links.Prev[Node] = 0;
  Links.Prev[Head] = Node;
  ++Links.Length[Bucket];
  RaiseLargest(Bucket, Size);
  if (IsLong(Bucket)) {
    // Renumbering counts the new head in.
    PlaceHead(Tab, Bucket, Node, Size);
    AddEdges(Page, OffsetOf(Addr), BlockEnd(Tab.Nodes[Node]), Node);
  } else if (Links.Length[Bucket] > kLongFrom) {
    MakeLong(Tab, Bucket);
  }
}

// Node leaves list Bucket; its caller sets its reclaim class.
inline void Unlink(FreeTable& Tab, uint16_t Bucket, uint16_t Node) {
  FreeNode& Block = Tab.Nodes[Node];
  const uint16_t Pred = Links.Prev[Node], Next = Block.Next;
  // The link that names Node, the list's head or its predecessor's, chosen
  // without a branch: whether Node heads its list follows no pattern.
  const size_t Link =
      Pred == 0 ? offsetof(FreeTable, Heads) + sizeof(uint16_t) * Bucket
                : offsetof(FreeTable, Nodes) + sizeof(FreeNode) * Pred + offsetof(FreeNode, Next);
  std::memcpy(reinterpret_cast<uint8_t*>(&Tab) + Link, &Next, sizeof Next);
  Links.Prev[Next] = Pred;
  if (IsLong(Bucket)) {
    ClearPosition(Bucket, Node);
    RemoveEdges(PageOf(Block.Addr), OffsetOf(Block.Addr), BlockEnd(Block), Node);
    if (Links.Length[Bucket] - 1 < kShortBelow) MakeShort(Tab, Bucket);
  }
  --Links.Length[Bucket];
}

} // namespace

void IndexFreeTable() {
  const FreeTable& Tab = *Table;
  BuildNodeBitmap(Tab);
  std::memset(&Links, 0, sizeof Links);
  std::memset(&Fit, 0, sizeof Fit);
  // Built again at the next reclaim.
  Classes.Kept = false;
  // A free slot of an edge map is not zero.
  ClearEdges();
  for (uint16_t Bucket = 0; Bucket < BucketCount; ++Bucket) {
    // A list that loops is walked no further than there are nodes.
    uint16_t Pred = 0, Count = 0;
    for (uint16_t Node = Tab.Heads[Bucket]; Node != 0 && Count < NodeCount;
         Node = Tab.Nodes[Node].Next, ++Count) {
      Links.Prev[Node] = Pred;
      Pred = Node;
    }
    Links.Length[Bucket] = Count;
    for (uint16_t Node = Tab.Heads[Bucket], K = 0; K < Count; Node = Tab.Nodes[Node].Next, ++K)
      RaiseLargest(Bucket, Tab.Nodes[Node].Size);
    if (Count > kLongFrom) MakeLong(Tab, Bucket);
  }
}

void PushFree(FreeTable& Tab, uint16_t Node, VirtualPtr Addr, uint16_t Size) {
  Push(Tab, Node, Addr, Size);
  Reclass(Node, ClassOf(Size));
}

void UnlinkFree(FreeTable& Tab, uint16_t Bucket, uint16_t Node) {
  Unlink(Tab, Bucket, Node);
  Reclass(Node, kNoClass);
}

uint16_t ReplaceSmallest(FreeTable& Tab, VirtualPtr Addr, uint16_t Size) {
  uint16_t Bucket = 0;
  const uint16_t Node = SmallestBlock(Tab, Bucket);
  if (Node == 0) return 0;
  // A listed node's class is that of its block's size; the classes are kept
  // from the search on.
  const uint32_t Was = ClassOf(Tab.Nodes[Node].Size);
  Unlink(Tab, Bucket, Node);
  Push(Tab, Node, Addr, Size);
  SetClass(Node, ClassOf(Size));
  ClearIfEmpty(Was);
  return Node;
}

} // namespace VirtMem
