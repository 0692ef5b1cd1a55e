// Each frame holds a page (or none); each page its frame, its stays, its
// dirty flag and the policy's key: when it was last used (Lru), when it was
// paged in (Fifo), its next use (Optimal). A fault with no free frame scans
// the frames once for the victim; Clock moves its hand instead.
#include "replay/Classic.h"

#include <algorithm>

namespace replay {

namespace {

constexpr uint16_t kNotResident = 0xFFFF;

bool IsUse(Op K) {
  return K == Op::Read || K == Op::Write || K == Op::Stay;
}

} // namespace

std::vector<uint32_t> NextUses(const RefString& String) {
  std::vector<uint32_t> Next(String.Events.size(), kNever);
  std::vector<uint32_t> Later(kMaxPages, kNever);
  for (size_t I = String.Events.size(); I-- > 0;) {
    const Event& E = String.Events[I];
    if (!IsUse(E.Kind) && E.Kind != Op::Growth) continue;
    Next[I] = Later[E.Page];
    Later[E.Page] = uint32_t(I);
  }
  return Next;
}

struct ClassicSim::State {
  const RefString& String;
  Classic Policy;
  const std::vector<uint32_t>* Next;
  std::vector<int16_t> Frame;  // the page of each frame; kNoPage
  std::vector<uint8_t> Bit;    // Clock's reference bit, by frame
  size_t Hand = 0;             // Clock's hand
  size_t Used = 0;             // frames that hold a page
  uint16_t FrameOf[kMaxPages]; // by page
  int32_t Stays[kMaxPages] = {};
  uint8_t Dirty[kMaxPages] = {};
  int64_t Key[kMaxPages] = {}; // Lru: last use; Fifo: page-in; Optimal: next use
  int64_t Time = 0;            // a step's moment, from 1

  State(const RefString& S, Classic P, uint16_t Frames, const std::vector<uint32_t>* N)
      : String(S), Policy(P), Next(N), Frame(Frames, kNoPage), Bit(Frames, 0) {
    std::fill(std::begin(FrameOf), std::end(FrameOf), kNotResident);
    const uint16_t Pages = String.Pages;
    for (uint16_t K = 0; K < Frames && K < Pages; ++K) {
      Frame[K] = int16_t(K);
      FrameOf[K] = K;
      ++Used;
    }
    for (uint16_t K = 0; K < Pages; ++K)
      Key[K] = Policy == Classic::Lru ? -1 - int64_t(K) : Policy == Classic::Fifo ? K - Pages : 0;
    if (Policy == Classic::Optimal) {
      std::vector<uint8_t> Seen(kMaxPages, 0);
      std::fill(std::begin(Key), std::end(Key), int64_t(kNever));
      for (size_t I = 0; I < String.Events.size(); ++I) {
        const Event& E = String.Events[I];
        if (IsUse(E.Kind) && !Seen[E.Page]) Key[E.Page] = int64_t(I);
        if (IsUse(E.Kind) || E.Kind == Op::Growth) Seen[E.Page] = 1;
      }
    }
  }

  bool Pinned(int16_t Page) const { return Stays[Page] > 0; }

  // The frame whose page gives way; Frame.size() when every page is stayed.
  size_t Victim() {
    const size_t N = Frame.size();
    if (Policy == Classic::Clock) {
      for (size_t Step = 0; Step < 2 * N + 1; ++Step, Hand = (Hand + 1) % N) {
        if (Pinned(Frame[Hand])) continue;
        if (!Bit[Hand]) return Hand;
        Bit[Hand] = 0;
      }
      return N;
    }
    size_t Best = N;
    for (size_t I = 0; I < N; ++I) {
      const int16_t P = Frame[I];
      if (Pinned(P)) continue;
      if (Best == N) {
        Best = I;
        continue;
      }
      const int16_t B = Frame[Best];
      const bool Worse = Policy == Classic::Optimal ? Key[P] > Key[B] || (Key[P] == Key[B] && P > B)
                                                    : Key[P] < Key[B];
      if (Worse) Best = I;
    }
    return Best;
  }

  // Pages Page in; false when no frame could be had.
  bool BringIn(uint16_t Page, Counts& C) {
    size_t At = Used;
    if (Used == Frame.size()) {
      At = Victim();
      if (At == Frame.size()) return false;
      const int16_t Out = Frame[At];
      if (Dirty[Out]) ++C.WriteBacks;
      FrameOf[Out] = kNotResident;
    } else {
      ++Used;
    }
    ++C.Faults;
    Frame[At] = int16_t(Page);
    FrameOf[Page] = uint16_t(At);
    Dirty[Page] = 0;
    Stays[Page] = 0;
    Bit[At] = 1;
    if (Policy == Classic::Clock && At == Hand) Hand = (Hand + 1) % Frame.size();
    if (Policy == Classic::Fifo) Key[Page] = Time;
    return true;
  }
};

ClassicSim::ClassicSim(const RefString& String, Classic Policy, uint16_t Frames,
                       const std::vector<uint32_t>* Next)
    : S(std::make_unique<State>(String, Policy, Frames, Next)) {}

ClassicSim::~ClassicSim() = default;

void ClassicSim::Step(size_t I) {
  State& T = *S;
  const Event& E = T.String.Events[I];
  ++T.Time;
  if (!C.Ran || E.Kind == Op::Reset) return;
  const bool Use = IsUse(E.Kind);
  if (Use || E.Kind == Op::Growth) {
    if (T.FrameOf[E.Page] == kNotResident && !T.BringIn(E.Page, C)) {
      C.Ran = false;
      return;
    }
    if (T.Policy == Classic::Optimal) T.Key[E.Page] = (*T.Next)[I];
  }
  const uint16_t At = T.FrameOf[E.Page];
  if (E.Kind == Op::UnStay) {
    // Only the UnStay that ends a stay counts; a stayed page is resident.
    if (T.Stays[E.Page] <= 0 || --T.Stays[E.Page] > 0) return;
  } else if (E.Kind == Op::Stay) {
    ++T.Stays[E.Page];
  }
  if (E.Kind == Op::Write || E.Kind == Op::Stay) T.Dirty[E.Page] = 1;
  if (T.Policy == Classic::Lru) T.Key[E.Page] = T.Time;
  if (E.Kind != Op::Growth) T.Bit[At] = 1;
}

Counts SimulateClassic(const RefString& String, Classic Policy, uint16_t Frames) {
  const std::vector<uint32_t> Next =
      Policy == Classic::Optimal ? NextUses(String) : std::vector<uint32_t>{};
  ClassicSim Sim(String, Policy, Frames, &Next);
  for (size_t I = 0; I < String.Events.size() && Sim.SoFar().Ran; ++I)
    Sim.Step(I);
  return Sim.SoFar();
}

} // namespace replay
