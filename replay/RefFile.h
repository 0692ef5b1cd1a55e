// A reference string read from its file (host/RefForm.h, docs/replay.md)
// and checked whole: every field is outside input, so nothing of a file is
// used before all of it has been found sound. The events come out decoded,
// each with the use clock's value at it, so that a policy needs no ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace replay {

// The most pages a virtual space holds.
inline constexpr uint16_t kMaxPages = 512;
// The page number of "no page".
inline constexpr int16_t kNoPage = -1;

enum class Op : uint8_t {
  Read,   // a use that only reads Page
  Write,  // a use that marks Page dirty
  Stay,   // a use that marks Page dirty and stays it
  UnStay, // one stay of Page undone
  Growth, // Page comes into being and is paged in
  Reset,  // every unstayed stamp becomes 0
};

struct Event {
  Op Kind;
  uint16_t Page;  // 0 for Reset
  int32_t Clock;  // the use clock at the event
  uint32_t Index; // the event's record number in the file, from 0
};

struct RefString {
  uint16_t Conventional = 0; // frames of the run, conventional first in list order
  uint16_t Ems = 0;          // then frames in EMS halves
  uint16_t Pages = 0;        // pages at start-up: frame k held page k
  uint16_t FinalPages = 0;   // pages at the end, growths included
  bool ShutDown = false;     // the run ended with the manager's shut-down
  uint16_t MostStays = 0;    // the most pages stayed at one moment
  uint64_t Records = 0;      // records before the end record
  std::vector<Event> Events; // uses, UnStays, growths and resets, in order
};

// Reads Bytes as a reference string. False with one line in Message (what
// is wrong and where) when the file is truncated, foreign, of another
// version or corrupt, or when a run that shut down left a stay not undone.
bool ParseRefString(const uint8_t* Bytes, size_t Size, RefString& Out, std::string& Message);

// Reads the file at Path; its errors as above, or that it cannot be read.
bool ReadRefFile(const std::string& Path, RefString& Out, std::string& Message);

// The frames of the run: the least frame count the curves may start from is
// MostStays + 1, since a page-in needs a frame that is not stayed.
inline uint16_t RunFrames(const RefString& S) {
  return uint16_t(S.Conventional + S.Ems);
}
uint16_t LeastFrames(const RefString& S);

} // namespace replay
