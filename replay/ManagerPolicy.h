// The manager's own replacement policy, simulated plainly from its rules on
// a machine of any size, so that a run's reference string replayed on that
// run's frames gives that run's paging, fault by fault:
//
//  - The use clock ticks once per use and per UnStay, and at the ticks that
//    Possess and refused UnStays add; a reset sets every unstayed stamp to 0.
//  - A use stamps its frame with the clock, or with the clock + 512 when the
//    frame is dirty (only ever raising the stamp); a stay stamps it
//    0x7FFFFFFF and counts one more stay (a count below 0 becomes 1). The
//    UnStay that brings the count to 0 or below stamps the frame outright
//    with the clock (+ 512 when dirty).
//  - A page-in takes the frame with the least stamp, the first in list order
//    among equals, conventional and EMS alike; a dirty victim is written
//    back first. The new page is clean, unstayed, stamped with the clock.
//  - A stay of a page in an EMS frame exchanges it with the conventional
//    frame of least stamp (the first among equals): the two swap memory,
//    while pages, stamps, flags and list positions stay with their frames.
//  - A growth adds the next page and pages it in like a use's fault.
//
// On a machine other than the run's, frame k starts with page k while there
// are pages for it; a frame without a page is taken first, in list order.
#pragma once

#include "replay/RefFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace replay {

// The frames of a machine: Conventional first in list order, then Ems.
struct Machine {
  uint16_t Conventional = 0;
  uint16_t Ems = 0;
};

// One page-in: at Event (an index into RefString::Events), page In came into
// the frame at list position Frame, which held page Out (kNoPage: none).
struct PageIn {
  uint32_t Event;
  uint16_t In;
  int16_t Out;
  uint16_t Frame;
  bool WrittenBack;
};

// One exchange: at Event, page Stayed left an EMS frame for the conventional
// frame's memory, whose page ToEms took its place.
struct ExchangeMove {
  uint32_t Event;
  uint16_t Stayed;
  int16_t ToEms; // kNoPage: the conventional frame held none
};

struct Paging {
  bool Ran = false;        // false: the machine cannot run the string
  std::string Why;         // when not Ran: where and why it stopped
  uint64_t Faults = 0;     // page-ins, growths' included
  uint64_t WriteBacks = 0; // dirty victims written back
  uint64_t Exchanges = 0;  // stayed pages moved out of EMS
  uint64_t Growths = 0;
};

// What the manager's policy does with String on M. PageIns and Exchanges,
// when given, receive every move. It stops where a page-in finds every frame
// stayed, or an exchange every conventional frame. REQUIRES: M has a frame.
Paging ReplayManager(const RefString& String, Machine M, std::vector<PageIn>* PageIns = nullptr,
                     std::vector<ExchangeMove>* Exchanges = nullptr);

// The run's EMS share on a machine of Frames frames: EMS halves in pairs, in
// the run's proportion, with at least one conventional frame.
Machine WithRunsShare(const RefString& String, uint16_t Frames);

} // namespace replay
