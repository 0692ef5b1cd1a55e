// The classic policies, each simulated plainly on one frame count, step by
// step: the yardsticks that the manager's policy is drawn beside, and the
// oracles that the one-pass curves (replay/StackCurve.h) are held to.
//
// Rules they share: a use of a page that is not resident is a fault; when no
// frame is free, the policy's victim among the pages that are not stayed
// gives up its frame, written back when dirty. A write or a stay marks the
// page dirty; a stay pins it until the UnStay that brings its count to 0. A
// growth pages its new page in like a fault. The clock's reset means nothing
// to them. At the start, pages 0 .. min(frames, pages) - 1 are resident and
// clean.
//
//  - Lru: the victim is the page least recently used or unstayed; the
//    pages at the start count as used in the order n - 1, ..., 1, 0, so
//    that page 0 is the most recent. No dirty bonus.
//  - Fifo: the victim is the page paged in longest ago; the pages at the
//    start count as paged in in the order 0, 1, ..., n - 1.
//  - Clock: second chance. The frames form a ring that starts with page k
//    in frame k and the hand at frame 0; a page-in and a use set the page's
//    reference bit, an UnStay too. The hand passes stayed pages, clears a
//    set bit and moves on, and takes the first page whose bit is clear.
//  - Optimal: the victim is the page whose next use is farthest away
//    (never: farthest of all; among those, the highest page number). No
//    policy has fewer faults on the same frames.
#pragma once

#include "replay/RefFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace replay {

enum class Classic : uint8_t { Lru, Fifo, Clock, Optimal };

struct Counts {
  bool Ran = true;         // false: a fault found every resident page stayed
  uint64_t Faults = 0;     // page-ins, growths' included
  uint64_t WriteBacks = 0; // dirty victims
};

// For the optimal policy: the index in Events of the next use of the same
// page after each event (uses and growths count), kNever when none.
inline constexpr uint32_t kNever = 0xFFFFFFFF;
std::vector<uint32_t> NextUses(const RefString& String);

// One classic policy on Frames frames, one event at a time.
class ClassicSim {
public:
  // Next is NextUses(String), needed by the optimal policy only.
  ClassicSim(const RefString& String, Classic Policy, uint16_t Frames,
             const std::vector<uint32_t>* Next = nullptr);
  ~ClassicSim();
  ClassicSim(const ClassicSim&) = delete;
  ClassicSim& operator=(const ClassicSim&) = delete;

  // Applies String.Events[I]; I counts up from 0 by one.
  void Step(size_t I);
  const Counts& SoFar() const { return C; }

private:
  struct State;
  std::unique_ptr<State> S;
  Counts C;
};

// The whole string on Frames frames.
Counts SimulateClassic(const RefString& String, Classic Policy, uint16_t Frames);

} // namespace replay
