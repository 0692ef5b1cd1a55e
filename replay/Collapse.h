// A reference string with the events that no machine can tell apart folded
// together, so that the curves simulated once per frame count (the
// manager's policy, Fifo and Clock) each read fewer events. On every frame
// count each policy gives the folded string the same page faults,
// write-backs, exchanges and growths as the string itself, and stops at the
// same record when it cannot run it:
//
//  - A page with stays is resident, dirty and never the victim, on every
//    machine that runs the string, and it sits in a conventional frame (its
//    stay exchanged it out of EMS, and an exchange never takes a stayed
//    frame). So its uses, and the stays and UnStays that leave it stayed,
//    change nothing but its count: they go.
//  - Uses of one page with no other event between them: no page-in falls
//    between, so only the last stamp counts (stamps of uses only rise, and
//    the last is the highest), dirty when any of them wrote. They become one
//    use at the first's record (where its page-in, if any, falls), with the
//    last's clock. A stay starts a use of its own.
//  - An UnStay of a page without stays right after a use of it: the page is
//    resident, and stamping it outright with the clock (+ 512 when dirty)
//    is then what a use at that clock does; the use takes its clock.
//
// A page's stays count the same on every machine once a count below 0 is
// read as 0 (a stay makes either 1, an UnStay stamps either): only a page
// with stays is sure to be resident, and a page-in starts it at 0.
#pragma once

#include "replay/RefFile.h"

namespace replay {

// String folded as above; the other fields as String's.
RefString Collapsed(const RefString& String);

} // namespace replay
