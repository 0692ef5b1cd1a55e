// The simulations are jobs taken in turn from one counter, the costly ones
// first (a few frames fault on nearly every use), so that the threads end
// close together. They all read the string folded once (replay/Collapse.h).
#include "replay/Curves.h"

#include "replay/Collapse.h"
#include "replay/StackCurve.h"

#include <atomic>
#include <thread>

namespace replay {

namespace {

// Runs Job(0) .. Job(Count - 1) on Threads threads, the calling one among
// them; Progress after each job of the calling thread.
void Spread(size_t Count, unsigned Threads, const std::function<void(size_t)>& Job,
            const std::function<void(size_t, size_t)>& Progress) {
  std::atomic<size_t> Taken{0}, Done{0};
  auto Work = [&](bool Reports) {
    for (size_t I; (I = Taken.fetch_add(1)) < Count;) {
      Job(I);
      const size_t N = Done.fetch_add(1) + 1;
      if (Reports && Progress) Progress(N, Count);
    }
  };
  std::vector<std::thread> Pool;
  for (unsigned T = 1; T < Threads && T < Count; ++T)
    Pool.emplace_back(Work, false);
  Work(true);
  for (std::thread& T : Pool)
    T.join();
  if (Progress) Progress(Count, Count);
}

} // namespace

std::vector<CurveRow> Curves(const RefString& String, uint16_t From, uint16_t To, unsigned Threads,
                             const std::function<void(size_t, size_t)>& Progress) {
  std::vector<CurveRow> Rows(size_t(To - From + 1));
  for (size_t R = 0; R < Rows.size(); ++R)
    Rows[R].Frames = uint16_t(From + R);
  // Per frame count: the manager twice, Fifo and Clock; then the two passes.
  constexpr size_t kPerRow = 4;
  const size_t Count = kPerRow * Rows.size() + 2;
  std::vector<Counts> Lru, Optimal;
  const RefString Folded = Collapsed(String);
  Spread(
      Count, Threads,
      [&](size_t I) {
        if (I == 0) return void(Lru = StackCurveOf(String, Classic::Lru, To));
        if (I == 1) return void(Optimal = StackCurveOf(String, Classic::Optimal, To));
        CurveRow& Row = Rows[(I - 2) / kPerRow];
        switch ((I - 2) % kPerRow) {
        case 0:
          Row.Manager = ReplayManager(Folded, Machine{Row.Frames, 0});
          break;
        case 1:
          Row.ManagerEms = ReplayManager(Folded, WithRunsShare(String, Row.Frames));
          break;
        case 2:
          Row.Fifo = SimulateClassic(Folded, Classic::Fifo, Row.Frames);
          break;
        default:
          Row.Clock = SimulateClassic(Folded, Classic::Clock, Row.Frames);
        }
      },
      Progress);
  for (CurveRow& Row : Rows) {
    Row.Lru = Lru[Row.Frames - 1];
    Row.Optimal = Optimal[Row.Frames - 1];
  }
  return Rows;
}

std::vector<Paging> ManagerCurve(const RefString& String, uint16_t From, uint16_t To,
                                 unsigned Threads) {
  std::vector<Paging> Out(size_t(To - From + 1));
  const RefString Folded = Collapsed(String);
  Spread(Out.size(), Threads,
         [&](size_t I) {
           Out[I] = ReplayManager(Folded, Machine{uint16_t(From + I), 0});
         },
         {});
  return Out;
}

} // namespace replay
