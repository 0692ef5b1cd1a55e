// The frames are kept as columns by list position, so that the search for
// the least stamp is one plain pass over one array. A frame without a page
// carries kEmpty, below every stamp a page can have, and no reset touches it.
#include "replay/ManagerPolicy.h"

#include <algorithm>
#include <cstddef>

namespace replay {

namespace {

constexpr int32_t kStayed = 0x7FFFFFFF;
constexpr int32_t kDirtyBonus = 512;
constexpr int32_t kEmpty = INT32_MIN;
constexpr uint16_t kNotResident = 0xFFFF;

struct Frames {
  std::vector<int32_t> Stamp;
  std::vector<int16_t> Page;
  std::vector<uint8_t> Dirty;
  std::vector<int16_t> Stays;
  std::vector<uint8_t> Ems;
  uint16_t FrameOf[kMaxPages]; // by page; kNotResident
};

// The first position with the least stamp among Stamp[0 .. N).
size_t Least(const int32_t* Stamp, size_t N) {
  int32_t Low = kStayed;
  for (size_t I = 0; I < N; ++I)
    Low = Stamp[I] < Low ? Stamp[I] : Low;
  size_t At = 0;
  while (At < N && Stamp[At] != Low)
    ++At;
  return At;
}

std::string Stopped(const Event& E, const char* Why) {
  return "record " + std::to_string(E.Index) + ": " + Why;
}

} // namespace

Machine WithRunsShare(const RefString& String, uint16_t Frames) {
  const uint32_t Run = RunFrames(String);
  uint32_t Pairs = (uint32_t(Frames) * String.Ems + Run) / (2 * Run);
  while (Pairs > 0 && 2 * Pairs >= Frames)
    --Pairs;
  return Machine{uint16_t(Frames - 2 * Pairs), uint16_t(2 * Pairs)};
}

Paging ReplayManager(const RefString& String, Machine M, std::vector<PageIn>* PageIns,
                     std::vector<ExchangeMove>* Exchanges) {
  const size_t N = size_t(M.Conventional) + M.Ems;
  Frames F;
  F.Stamp.assign(N, kEmpty);
  F.Page.assign(N, kNoPage);
  F.Dirty.assign(N, 0);
  F.Stays.assign(N, 0);
  F.Ems.assign(N, 0);
  std::fill(F.Ems.begin() + M.Conventional, F.Ems.end(), 1);
  std::fill(std::begin(F.FrameOf), std::end(F.FrameOf), kNotResident);
  for (size_t K = 0; K < N && K < String.Pages; ++K) {
    F.Stamp[K] = 0;
    F.Page[K] = int16_t(K);
    F.FrameOf[K] = uint16_t(K);
  }
  Paging R;
  // A page-in of Page at event E; false when every frame is stayed.
  auto BringIn = [&](const Event& E, uint16_t Page) {
    const size_t V = Least(F.Stamp.data(), N);
    if (F.Stamp[V] == kStayed) return false;
    const int16_t Out = F.Page[V];
    ++R.Faults;
    if (F.Dirty[V]) ++R.WriteBacks;
    if (PageIns)
      PageIns->push_back(
          {uint32_t(&E - String.Events.data()), Page, Out, uint16_t(V), F.Dirty[V] != 0});
    if (Out != kNoPage) F.FrameOf[Out] = kNotResident;
    F.FrameOf[Page] = uint16_t(V);
    F.Page[V] = int16_t(Page);
    F.Dirty[V] = 0;
    F.Stamp[V] = E.Clock;
    F.Stays[V] = 0;
    return true;
  };
  for (const Event& E : String.Events) {
    switch (E.Kind) {
    case Op::Reset:
      for (size_t I = 0; I < N; ++I)
        if (F.Stamp[I] != kStayed && F.Stamp[I] != kEmpty) F.Stamp[I] = 0;
      break;
    case Op::Growth:
      ++R.Growths;
      if (!BringIn(E, E.Page)) return R.Why = Stopped(E, "every frame is stayed at a growth"), R;
      break;
    case Op::UnStay: {
      const uint16_t At = F.FrameOf[E.Page];
      // The manager reports an UnStay of a page that is not resident and
      // changes nothing.
      if (At == kNotResident) break;
      if (--F.Stays[At] > 0) break;
      F.Stamp[At] = F.Dirty[At] ? E.Clock + kDirtyBonus : E.Clock;
      break;
    }
    case Op::Read:
    case Op::Write:
    case Op::Stay: {
      if (F.FrameOf[E.Page] == kNotResident && !BringIn(E, E.Page))
        return R.Why = Stopped(E, "every frame is stayed at a page-in"), R;
      const size_t At = F.FrameOf[E.Page];
      if (E.Kind != Op::Read) F.Dirty[At] = 1;
      if (E.Kind == Op::Stay) {
        F.Stamp[At] = kStayed;
        F.Stays[At] = int16_t(F.Stays[At] < 0 ? 1 : F.Stays[At] + 1);
      } else {
        const int32_t Stamp = F.Dirty[At] ? E.Clock + kDirtyBonus : E.Clock;
        F.Stamp[At] = std::max(F.Stamp[At], Stamp);
      }
      if (!F.Ems[At] || F.Stays[At] <= 0) break;
      // The exchange: the partner is the conventional frame of least stamp.
      int32_t Low = kStayed;
      size_t G = N;
      for (size_t I = 0; I < N; ++I)
        if (!F.Ems[I] && F.Stamp[I] < Low) {
          Low = F.Stamp[I];
          G = I;
        }
      if (G == N) return R.Why = Stopped(E, "every conventional frame is stayed at an exchange"), R;
      ++R.Exchanges;
      if (Exchanges) Exchanges->push_back({uint32_t(&E - String.Events.data()), E.Page, F.Page[G]});
      F.Ems[At] = 0;
      F.Ems[G] = 1;
      break;
    }
    }
  }
  R.Ran = true;
  return R;
}

} // namespace replay
