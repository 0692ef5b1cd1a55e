// The priorities as one number per page, higher kept longer: a stayed page
// kPinned less its number; otherwise Lru's last use, or minus Optimal's next
// use (shifted, with the page number below it, so that among pages never
// used again the highest number goes first, as replay/Classic.cpp decides).
#include "replay/StackCurve.h"

#include <algorithm>
#include <limits>

namespace replay {

namespace {

constexpr int64_t kPinned = std::numeric_limits<int64_t>::max();
constexpr uint32_t kClean = 0xFFFFFFFF; // a dirty threshold above every count

bool IsUse(Op K) {
  return K == Op::Read || K == Op::Write || K == Op::Stay;
}

} // namespace

StackCurve::StackCurve(const RefString& S, Classic P, const std::vector<uint32_t>* N)
    : String(S), Policy(P), Next(N), Depth(kMaxPages, 0), Keys(kMaxPages, 0), LastUse(kMaxPages, 0),
      Stays(kMaxPages, 0), Dirty(kMaxPages, kClean), Deeper(kMaxPages + 2, 0),
      Evicted(kMaxPages + 2, 0) {
  if (Policy == Classic::Lru) {
    // Page k's moment at the start is n - k: page 0 the most recent.
    Tree.assign(size_t(String.Pages) + String.Events.size() + 2, 0);
    Moment.assign(kMaxPages, 0);
    Top.assign(kMaxPages, 0);
    Ranges.assign(kMaxPages + 2, 0);
    for (uint16_t K = 0; K < String.Pages; ++K) {
      Moment[K] = uint32_t(String.Pages - K);
      Mark(Moment[K], 1);
      Top[K] = uint32_t(K + 1);
    }
    return;
  }
  for (uint16_t K = 0; K < String.Pages; ++K) {
    Stack.push_back(K);
    Depth[K] = uint16_t(K + 1);
    LastUse[K] = -1 - int64_t(K);
  }
  std::vector<uint8_t> Seen(kMaxPages, 0);
  std::vector<uint32_t> First(kMaxPages, kNever);
  if (Policy == Classic::Optimal)
    for (size_t I = 0; I < String.Events.size(); ++I) {
      const Event& E = String.Events[I];
      if (IsUse(E.Kind) && !Seen[E.Page]) First[E.Page] = uint32_t(I);
      if (IsUse(E.Kind) || E.Kind == Op::Growth) Seen[E.Page] = 1;
    }
  // Optimal keeps each page's next use in LastUse's place.
  for (uint16_t K = 0; K < String.Pages; ++K) {
    if (Policy == Classic::Optimal) LastUse[K] = First[K];
    Keys[K] = Policy == Classic::Lru ? LastUse[K] : -(LastUse[K] << 10 | K);
  }
}

void StackCurve::Reference(uint16_t Page, bool New) {
  const size_t D = New ? Stack.size() + 1 : Depth[Page];
  if (New)
    ++Everywhere;
  else
    ++Deeper[D];
  if (D == 1) return;
  // The victim on S frames: written back when dirty there; a stayed one
  // means S frames cannot run the string.
  auto Evict = [this](uint16_t V, size_t S) {
    if (Keys[V] >= kPinned - kMaxPages)
      Failed = std::max(Failed, uint16_t(S));
    else if (S >= Dirty[V])
      ++Evicted[S];
  };
  uint16_t Carry = Stack[0];
  Stack[0] = Page;
  Depth[Page] = 1;
  Evict(Carry, 1);
  for (size_t S = 2; S < D; ++S) {
    const uint16_t X = Stack[S - 1];
    if (Keys[X] < Keys[Carry]) {
      Stack[S - 1] = Carry;
      Depth[Carry] = uint16_t(S);
      Carry = X;
    }
    Evict(Carry, S);
  }
  if (New)
    Stack.push_back(Carry);
  else
    Stack[D - 1] = Carry;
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
  ++Time;
  const uint16_t P = E.Page;
  if (E.Kind == Op::Reset) return;
  if (E.Kind == Op::UnStay) {
    if (Stays[P] <= 0 || --Stays[P] > 0) return;
    if (Policy == Classic::Lru) LastUse[P] = Time;
  } else {
    Reference(P, E.Kind == Op::Growth);
    if (E.Kind == Op::Growth) Dirty[P] = kClean;
    if (E.Kind == Op::Write || E.Kind == Op::Stay) Dirty[P] = 1;
    if (E.Kind == Op::Stay) ++Stays[P];
    LastUse[P] = Policy == Classic::Lru ? Time : int64_t((*Next)[I]);
  }
  Keys[P] = Stays[P] > 0             ? kPinned - P
            : Policy == Classic::Lru ? LastUse[P]
                                     : -(LastUse[P] << 10 | P);
}

Counts StackCurve::At(uint16_t Frames) const {
  return Upto(Frames).back();
}

std::vector<Counts> StackCurve::Upto(uint16_t Frames) const {
  std::vector<int64_t> Sunk;
  if (Policy == Classic::Lru) {
    // The pages not stayed have sunk since their last use too.
    Sunk = Ranges;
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
    C.WriteBacks = Policy == Classic::Lru ? uint64_t(Open) : F < Evicted.size() ? Evicted[F] : 0;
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
