// The what-if curves of a reference string: page faults and write-backs on
// every frame count of a range, for the manager's policy (conventional
// frames only, and with the run's EMS share) and the classic policies. Lru
// and Optimal come from one pass each (replay/StackCurve.h); the others are
// simulated once per frame count on the string folded once
// (replay/Collapse.h), and those simulations may be spread over threads. With one thread nothing
// here starts a thread, so the curves serve a host without them (the browser).
#pragma once

#include "replay/Classic.h"
#include "replay/ManagerPolicy.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace replay {

struct CurveRow {
  uint16_t Frames = 0;
  Paging Manager;    // conventional frames only
  Paging ManagerEms; // the run's EMS share (WithRunsShare)
  Counts Lru, Fifo, Clock, Optimal;
};

// Rows for From .. To frames (1 <= From <= To <= kMaxPages). Progress, when
// given, is called on the calling thread with the simulations done and their
// number, after each one of its own.
std::vector<CurveRow> Curves(const RefString& String, uint16_t From, uint16_t To,
                             unsigned Threads = 1,
                             const std::function<void(size_t, size_t)>& Progress = {});

// The manager's policy alone (conventional frames), From .. To, in the same
// way: what the benchmark times.
std::vector<Paging> ManagerCurve(const RefString& String, uint16_t From, uint16_t To,
                                 unsigned Threads = 1);

} // namespace replay
