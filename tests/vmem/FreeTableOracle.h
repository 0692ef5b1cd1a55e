// The allocator's walks as plainly as they can be written, on a copy of the
// table held by the test: the reference that the manager's indexed table is
// compared with. Each routine follows the numbered steps of its algorithm
// and nothing more; none of them is fast.
#pragma once

#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <cstdint>

namespace oracle {

using namespace VirtMem;

struct Reference {
  FreeTable T;      // the table as its bytes stand in page 0
  int16_t HighPage; // the highest page in existence
  // What the walks met, so that a test can tell what it covered.
  uint32_t Reclaims = 0;
  uint32_t Growths = 0;
  uint32_t BothNeighboursOneNode = 0; // a block of 0 bytes was front and rear
};

// The walk of TakeFree: list 0 from its head, then list 1, up to list 31.
struct WalkState {
  uint16_t Bucket = 0;
  uint16_t Node = 0; // 0 before the first step
  uint16_t Pred = 0; // 0 at a head
};

inline void StepFreeCursor(const FreeTable& T, WalkState& W) {
  if (W.Node == 0) {
    W.Bucket = 0;
    W.Pred = 0;
    W.Node = T.Heads[0];
  } else {
    W.Pred = W.Node;
    W.Node = T.Nodes[W.Node].Next;
    if (W.Node == 0 && W.Bucket != 31) W.Pred = 0;
  }
  while (W.Node == 0 && W.Bucket != 31) {
    ++W.Bucket;
    W.Node = T.Heads[W.Bucket];
  }
}

inline void UnlinkThrough(FreeTable& T, uint16_t Bucket, uint16_t Pred, uint16_t N) {
  if (Pred == 0)
    T.Heads[Bucket] = T.Nodes[N].Next;
  else
    T.Nodes[Pred].Next = T.Nodes[N].Next;
}

inline uint16_t ReclaimNode(Reference& R) {
  FreeTable& T = R.T;
  ++R.Reclaims;
  uint32_t Bound = 8193;
  uint16_t Cand = 0, CandBucket = 0, CandPred = 0;
  for (uint16_t B = 0; B <= 31; ++B) {
    uint16_t Pred = 0;
    for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
      if (T.Nodes[N].Size < Bound) {
        Cand = N;
        CandBucket = B;
        CandPred = Pred;
        Bound = T.Nodes[N].Size;
      }
      Pred = N;
    }
  }
  if (Cand != 0) UnlinkThrough(T, CandBucket, CandPred, Cand);
  return Cand;
}

inline uint16_t NewNode(Reference& R) {
  FreeTable& T = R.T;
  const uint16_t S = T.Cursor;
  uint16_t P = S == 511 ? 1 : uint16_t(S + 1);
  // Positions after S, 511 followed by 1, up to the one before S.
  for (int Examined = 0; Examined < 511 && P != S; ++Examined) {
    if (T.NodeUsed[P] == 0) {
      T.NodeUsed[P] = 1;
      T.Cursor = P;
      return P;
    }
    P = P == 511 ? 1 : uint16_t(P + 1);
  }
  return ReclaimNode(R);
}

inline void DropNode(Reference& R, uint16_t N) {
  R.T.NodeUsed[N] = 0;
}

inline VirtualPtr TakeFree(Reference& R, uint16_t Size) {
  FreeTable& T = R.T;
  WalkState W;
  do
    StepFreeCursor(T, W);
  while (W.Node != 0 && T.Nodes[W.Node].Size < Size);
  if (W.Node == 0) return Nil;
  FreeNode& N = T.Nodes[W.Node];
  const VirtualPtr Result = N.Addr;
  if (N.Size == Size) {
    UnlinkThrough(T, W.Bucket, W.Pred, W.Node);
    DropNode(R, W.Node);
  } else {
    N.Size = uint16_t(N.Size - Size);
    N.Addr = MakeVirtualPtr(PageOf(N.Addr), uint16_t(OffsetOf(N.Addr) + Size));
  }
  return Result;
}

// Possess as far as the table sees it: the search, and at most one growth
// below page 511 with its new page pushed at the head of its list.
inline VirtualPtr Possess(Reference& R, uint16_t Size) {
  VirtualPtr P = TakeFree(R, Size);
  if (P != Nil || R.HighPage >= 511) return P;
  ++R.Growths;
  R.HighPage = int16_t(R.HighPage + 1);
  const uint16_t H = uint16_t(R.HighPage);
  const uint16_t N = NewNode(R);
  R.T.Nodes[N] = FreeNode{MakeVirtualPtr(H, 0), 8192, R.T.Heads[H % 32]};
  R.T.Heads[H % 32] = N;
  return TakeFree(R, Size);
}

inline void Depossess(Reference& R, VirtualPtr& P, uint16_t Size) {
  FreeTable& T = R.T;
  const uint16_t Page = PageOf(P);
  uint16_t Offset = OffsetOf(P);
  const uint16_t L = Page % 32;

  // Step 3: the front neighbour.
  uint16_t Front = 0, FrontPred = 0;
  for (uint16_t Pred = 0, N = T.Heads[L]; N != 0; Pred = N, N = T.Nodes[N].Next) {
    FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) == Page && uint32_t(OffsetOf(F.Addr)) + F.Size == Offset) {
      F.Size = uint16_t(F.Size + Size);
      P = F.Addr;
      Size = F.Size;
      Offset = OffsetOf(F.Addr);
      Front = N;
      FrontPred = Pred;
      break;
    }
  }
  // Step 4: the rear neighbour, walking from the head again.
  uint16_t Rear = 0;
  for (uint16_t N = T.Heads[L]; N != 0; N = T.Nodes[N].Next) {
    FreeNode& B = T.Nodes[N];
    if (PageOf(B.Addr) == Page && uint32_t(OffsetOf(B.Addr)) == uint32_t(Offset) + Size) {
      B.Size = uint16_t(B.Size + Size);
      B.Addr = P;
      Rear = N;
      if (Front != 0) UnlinkThrough(T, L, FrontPred, Front);
      if (Front == Rear) ++R.BothNeighboursOneNode;
      break;
    }
  }
  // Step 5.
  if (Front == 0 && Rear == 0) {
    const uint16_t N = NewNode(R);
    T.Nodes[N] = FreeNode{P, Size, T.Heads[L]};
    T.Heads[L] = N;
  }
  // Step 6.
  if (Front != 0 && Rear != 0) DropNode(R, Front);
  P = Nil;
}

} // namespace oracle
