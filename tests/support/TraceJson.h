// The trace files of the tests: a small JSON reader, and the picture of the
// frame pool read back from a trace's events (the tracks of the places of
// frame memory, the slices of the pages' stays, the stays by amStay inside
// them, the arrows), so that tests can check it against what the manager did.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tracejson {

// A JSON value: just enough of the language for a trace file.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  double Num = 0;
  std::string Str;
  std::vector<Json> Items;
  std::map<std::string, Json> Fields;

  const Json& operator[](const std::string& Key) const;
  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
};

// False unless Text is one whole JSON value.
bool ParseJson(const std::string& Text, Json& Out);
// A trace file: false unless Text is one whole JSON object with an array
// "traceEvents", which Events is set to.
bool ParseTrace(const std::string& Text, Json& Events);

// A trace file read as it grows, or as a reader that stopped reading left
// it: the whole events at its front, in file order. Ended when the file's
// last line is there; Cut when a last line was begun and not finished. False
// when the file does not open as a trace or a line before the last is not one
// whole event.
struct Growing {
  std::vector<Json> Events;
  bool Ended = false;
  bool Cut = false;
};
bool ReadGrowing(const std::string& Text, Growing& Out);
// True when a trace file, whole or growing, holds an event named Name: a
// quick look for a test that waits for one, without reading every event.
bool MentionsEvent(const std::string& Text, const std::string& Name);
// The events of a trace file, in file order.
const std::vector<Json>& Events(const Json& Trace);

long long Int(const Json& V);
// A timestamp in microseconds with three decimals, as whole nanoseconds.
int64_t Ns(const Json& V);

// One slice of a frame track.
struct Slice {
  int Tid = 0;
  int64_t Begin = 0, End = 0; // nanoseconds
  long long Page = -1;
  long long Dirty = -1, WrittenBack = -1; // -1: not given
  std::string Until;
  const Json* Event = nullptr; // the complete event it was read from
};

struct Pool {
  std::map<int, std::string> Names;              // frame track by tid: its name
  std::map<int, Json> Tracks;                    // frame track by tid: the arguments of its name
  std::map<int, long long> Sort;                 // frame track by tid: its sort index
  std::map<int, std::vector<Slice>> Stays;       // residency slices by tid, by beginning
  std::map<int, std::vector<Slice>> Stayed;      // slices "stayed" by tid, by beginning
  std::map<int, std::vector<const Json*>> Marks; // instants on frame tracks, by tid, in order
  std::vector<const Json*> PageIns;              // the instants "page in", in order
  std::vector<const Json*> Exchanges;            // the instants "exchange", in order
  size_t StayCount = 0;                          // residency slices in all
  int TidOfFrame(long long Frame) const;         // 0 when no track's arguments name that frame
};

// The picture in Trace, a whole file or the array of its events.
Pool ReadPool(const Json& Trace);
// The slice of Slices covering At (Begin <= At < End); null when none does.
const Slice* SliceAt(const std::vector<Slice>& Slices, int64_t At);
// For each frame track, the page whose slice covers At.
std::map<int, long long> PagesAt(const Pool& P, int64_t At);

} // namespace tracejson
