// Optimal's order as one number per page, the higher given up first: a
// stayed page its number; otherwise kPinnedBelow plus its next use, and a
// page never used again above all those, the highest number last, as
// replay/Classic.cpp decides. A reference file is under 4 GiB, so its events
// and their indexes are under 2^31 and the numbers fit in 32 bits.
#include "replay/StackCurve.h"

#include <algorithm>

namespace replay {

namespace {

constexpr uint32_t kClean = 0xFFFFFFFF; // a dirty threshold above every count

bool IsUse(Op K) {
  return K == Op::Read || K == Op::Write || K == Op::Stay;
}

} // namespace

StackCurve::StackCurve(const RefString& S, Classic P, const std::vector<uint32_t>* N)
    : String(S), Policy(P), Next(N), Depth(kMaxPages, 0), Far(kMaxPages, 0),
      Changes(kMaxPages + 1, 0), Bounds(kMaxPages / kBlock, 0), NextUse(kMaxPages, kNever),
      Stays(kMaxPages, 0), Dirty(kMaxPages, kClean), Deeper(kMaxPages + 2, 0),
      Ranges(kMaxPages + 2, 0) {
  if (Policy == Classic::Lru) {
    // Page k's moment at the start is n - k: page 0 the most recent.
    Tree.assign(size_t(String.Pages) + String.Events.size() + 2, 0);
    Moment.assign(kMaxPages, 0);
    Top.assign(kMaxPages, 0);
    for (uint16_t K = 0; K < String.Pages; ++K) {
      Moment[K] = uint32_t(String.Pages - K);
      Mark(Moment[K], 1);
      Top[K] = uint32_t(K + 1);
    }
    return;
  }
  std::vector<uint8_t> Seen(kMaxPages, 0);
  for (size_t I = 0; I < String.Events.size(); ++I) {
    const Event& E = String.Events[I];
    if (IsUse(E.Kind) && !Seen[E.Page]) NextUse[E.Page] = uint32_t(I);
    if (IsUse(E.Kind) || E.Kind == Op::Growth) Seen[E.Page] = 1;
  }
  for (uint16_t K = 0; K < String.Pages; ++K) {
    Stack.push_back(K);
    Depth[K] = uint16_t(K + 1);
    Raise(K, Unpinned(K));
  }
}

void StackCurve::Reference(uint16_t Page, bool New) {
  const size_t D = New ? Stack.size() + 1 : Depth[Page];
  if (New)
    ++Everywhere;
  else
    ++Deeper[D];
  if (D == 1) return;
  if (New) Stack.push_back(Page);
  // A victim stays the victim on every count until it meets an entry given
  // up before it: its counts are one range, written back from its
  // threshold on, and a stayed victim means those counts cannot run the
  // string. The top's priority is Step's to set.
  uint16_t Carry = Stack[0];
  uint32_t CarryFar = Far[0];
  Stack[0] = Page;
  Depth[Page] = 1;
  size_t From = 1;
  auto Close = [&](size_t To) {
    if (CarryFar < kPinnedBelow) {
      Failed = std::max(Failed, uint16_t(To - 1));
    } else if (const size_t Lo = std::max<size_t>(From, Dirty[Carry]); Lo < To) {
      ++Ranges[Lo];
      --Ranges[To];
    }
    From = To;
  };
  // The victim changes at each entry given up after every one above it, a
  // new most of Far: the walk lists those entries first, with no branch on
  // the data, then swaps at them. A block whose bound is no more than the
  // most so far has none; a block read whole has its bound made exact (the
  // swaps only lower it).
  size_t Found = 0;
  uint32_t Most = CarryFar;
  auto Read = [&](size_t J) {
    const uint32_t V = Far[J];
    Changes[Found] = uint16_t(J);
    Found += V > Most;
    Most = std::max(Most, V);
    return V;
  };
  for (size_t J = 1, End = D - 1; J < End;) {
    if (J % kBlock != 0 || J + kBlock > End) {
      Read(J++);
      continue;
    }
    if (uint32_t& Bound = Bounds[J / kBlock]; Bound > Most) {
      uint32_t Top = 0;
      for (size_t K = J; K < J + kBlock; ++K)
        Top = std::max(Top, Read(K));
      Bound = Top;
    }
    J += kBlock;
  }
  for (size_t K = 0; K < Found; ++K) {
    const size_t J = Changes[K];
    Close(J + 1);
    std::swap(Far[J], CarryFar);
    std::swap(Stack[J], Carry);
    Depth[Stack[J]] = uint16_t(J + 1);
  }
  Close(D);
  Stack[D - 1] = Carry;
  Raise(D - 1, CarryFar);
  Depth[Carry] = uint16_t(D);
  if (!New) Dirty[Page] = std::max(Dirty[Page], uint32_t(D));
}

void StackCurve::Mark(uint32_t At, int Delta) {
  Marked = uint32_t(int64_t(Marked) + Delta);
  for (size_t J = At; J < Tree.size(); J += J & (~J + 1))
    Tree[J] += Delta;
}

uint32_t StackCurve::LruDepth(uint16_t Page) const {
  int64_t Before = 0;
  for (size_t J = Moment[Page]; J > 0; J -= J & (~J + 1))
    Before += Tree[J];
  return Pinned + 1 + uint32_t(int64_t(Marked) - Before);
}

void StackCurve::Sank(uint16_t Page, uint32_t To, std::vector<int64_t>& Into) const {
  const uint32_t From = std::max(Top[Page], Dirty[Page]);
  if (From >= To) return;
  ++Into[From];
  --Into[To];
}

void StackCurve::LruStep(const Event& E, size_t I) {
  const uint16_t P = E.Page;
  const uint32_t Now = uint32_t(String.Pages + I + 1);
  auto ToTop = [&] {
    Moment[P] = Now;
    Mark(Now, 1);
    Top[P] = Pinned + 1;
  };
  if (E.Kind == Op::Reset) return;
  if (E.Kind == Op::Growth) {
    ++Everywhere;
    Failed = std::max(Failed, uint16_t(Pinned));
    Dirty[P] = kClean;
    return ToTop();
  }
  if (E.Kind == Op::UnStay) {
    if (Stays[P] <= 0 || --Stays[P] > 0) return;
    --Pinned;
    return ToTop();
  }
  if (Stays[P] > 0) {
    Stays[P] += E.Kind == Op::Stay;
    return;
  }
  const uint32_t D = LruDepth(P);
  ++Deeper[D];
  if (D > 1) Failed = std::max(Failed, uint16_t(std::min(Pinned, D - 1)));
  Sank(P, D, Ranges);
  Mark(Moment[P], -1);
  Dirty[P] = E.Kind == Op::Read ? std::max(Dirty[P], D) : 1;
  if (E.Kind != Op::Stay) return ToTop();
  Stays[P] = 1;
  ++Pinned;
}

void StackCurve::Step(size_t I) {
  const Event& E = String.Events[I];
  if (Policy == Classic::Lru) return LruStep(E, I);
  const uint16_t P = E.Page;
  if (E.Kind == Op::Reset) return;
  if (E.Kind == Op::UnStay) {
    if (Stays[P] <= 0 || --Stays[P] > 0) return;
  } else {
    Reference(P, E.Kind == Op::Growth);
    if (E.Kind == Op::Growth) Dirty[P] = kClean;
    if (E.Kind == Op::Write || E.Kind == Op::Stay) Dirty[P] = 1;
    if (E.Kind == Op::Stay) ++Stays[P];
    NextUse[P] = (*Next)[I];
  }
  Raise(Depth[P] - 1, Stays[P] > 0 ? P : Unpinned(P));
}

Counts StackCurve::At(uint16_t Frames) const {
  return Upto(Frames).back();
}

std::vector<Counts> StackCurve::Upto(uint16_t Frames) const {
  std::vector<int64_t> Sunk = Ranges;
  if (Policy == Classic::Lru) {
    // The pages not stayed have sunk since their last use too.
    for (uint16_t P = 0; P < kMaxPages; ++P)
      if (Moment[P] != 0 && Stays[P] <= 0) Sank(P, LruDepth(P), Sunk);
  }
  std::vector<Counts> Out(Frames);
  uint64_t Faults = Everywhere;
  for (size_t D = size_t(Frames) + 1; D < Deeper.size(); ++D)
    Faults += Deeper[D];
  int64_t Open = 0;
  for (size_t F = 1; F <= Frames; ++F)
    Open += F < Sunk.size() ? Sunk[F] : 0;
  for (size_t F = Frames; F >= 1; --F) {
    Counts& C = Out[F - 1];
    C.Ran = F > Failed;
    C.Faults = Faults;
    C.WriteBacks = uint64_t(Open);
    Faults += F < Deeper.size() ? Deeper[F] : 0;
    Open -= F < Sunk.size() ? Sunk[F] : 0;
  }
  return Out;
}

std::vector<Counts> StackCurveOf(const RefString& String, Classic Policy, uint16_t Frames) {
  const std::vector<uint32_t> Next =
      Policy == Classic::Optimal ? NextUses(String) : std::vector<uint32_t>{};
  StackCurve Curve(String, Policy, &Next);
  for (size_t I = 0; I < String.Events.size(); ++I)
    Curve.Step(I);
  return Curve.Upto(Frames);
}

} // namespace replay
