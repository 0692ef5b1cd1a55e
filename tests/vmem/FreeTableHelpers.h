// Shared by the allocator's tests: a started manager on a chosen PC, and views
// of the free-block table as the lists and bytes it holds in page 0.
#pragma once

#include "tests/support/TestPc.h"
#include "tests/vmem/PagingHelpers.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace freetabletest {

using namespace VirtMem;

// Heaps that size the pool (no EMS): 12 frames (HighPage 11) and 48 (HighPage 47).
inline constexpr uint32_t kSmallHeap = 100000;
inline constexpr uint32_t kLargeHeap = 400000;
inline constexpr uint16_t kSmallHigh = 11;
inline constexpr uint16_t kLargeHigh = 47;
// 12 conventional frames and 250 EMS pages: the pool stops at 512 frames.
inline constexpr uint16_t kFullEmsPages = 300;

// Where page 0's remainder starts after the build, and its length.
inline constexpr uint16_t kRemainderOffset = 4675;
inline constexpr uint16_t kRemainderSize = 3517;

// A manager started on its own PC; shut down and powered off at the end.
struct Manager {
  explicit Manager(uint32_t Heap, uint16_t Ems = 0) : Pc(pagingtest::ProfileWith(Heap, Ems)) {
    InitVirtual(Ems == 0);
  }
  ~Manager() { DoneVirtual(); }
  testpc::ScopedPc Pc;
};

// One free block as a list shows it.
struct Block {
  uint16_t Page;
  uint16_t Offset;
  uint16_t Size;
  bool operator==(const Block&) const = default;
};
inline std::ostream& operator<<(std::ostream& O, const Block& B) {
  return O << "{" << B.Page << ":" << B.Offset << ", " << B.Size << "}";
}

// The blocks on bucket B's list, from its head.
inline std::vector<Block> ListOf(uint16_t B) {
  std::vector<Block> L;
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[B]; N != 0 && L.size() <= NodeCount; N = T.Nodes[N].Next) {
    const VirtualPtr A = T.Nodes[N].Addr;
    L.push_back({PageOf(A), OffsetOf(A), T.Nodes[N].Size});
  }
  return L;
}

inline int NodesInUse() {
  int N = 0;
  for (uint8_t U : Table->NodeUsed)
    N += U != 0;
  return N;
}

// The table's bytes as page 0's frame holds them, from offset 1.
inline std::vector<uint8_t> TableBytesInPage0() {
  const uint8_t* Page0 = Slots[0].Frame->Memory.Host();
  return std::vector<uint8_t>(Page0 + 1, Page0 + 1 + sizeof(FreeTable));
}

} // namespace freetabletest
