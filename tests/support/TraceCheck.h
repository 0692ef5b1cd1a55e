// A trace file judged as the two JSON importers that open it read it (the
// Chrome trace viewer's and Perfetto's trace processor), and as a picture of
// the frame pool:
//
// - the file is the object form, its events under "traceEvents", with a
//   "displayTimeUnit" of "ns" or "ms" (the only two the viewer accepts); each
//   event an object with "ph", numeric "pid" and "tid", and a numeric "ts"
//   (and "dur" for "X");
// - on each track the complete events ("X") are nested or disjoint, for both
//   importers build a stack of slices per track and drop or misplace one that
//   overlaps another; no two begin at one moment, nor an instant where a
//   slice begins, since which of them is the parent then depends on the
//   importer's order of ties;
// - an arrow is bound by identity: "bind_id" on a complete event, "flow_out"
//   on the slice it leaves and "flow_in" on the one it reaches, taken in the
//   order of the slices' beginnings; a "flow_in" needs an arrow of that id
//   begun and not yet ended, a "flow_out" one not already begun (a slice with
//   both is a step of the chain). The phases "s", "t" and "f" are faults:
//   the importers bind those by timestamp, to whichever slice is open there;
// - on a frame track (one whose name metadata gives "frame"), every slice is
//   a residency "page N" or a "stayed" inside one of the same page, every
//   instant lies inside a residency slice of its page, and every arrow joins
//   two residency slices.
#pragma once

#include "tests/support/TraceJson.h"

#include <string>
#include <vector>

namespace tracejson {

// One arrow as the importers draw it: between two complete events.
struct Arrow {
  const Json* From = nullptr;
  const Json* To = nullptr;
};

struct Checked {
  std::vector<std::string> Faults;                   // each broken rule, with the event it found
  std::vector<Arrow> Arrows;                         // bound arrows, in the order they end
  size_t Dangling = 0;                               // arrows begun and never ended
  size_t Frames = 0;                                 // frame tracks
  size_t Residency = 0;                              // residency slices on frame tracks
  size_t Stayed = 0;                                 // "stayed" slices
  size_t PageIns = 0, WriteBacks = 0, Exchanges = 0; // the pager's instants
};

// File is the whole parsed file.
Checked CheckTrace(const Json& File);

} // namespace tracejson
