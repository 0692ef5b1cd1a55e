// The text of the events: the runs of a string between characters that need
// escaping go in whole; numbers go through to_chars, which takes no memory.
#include "host/TraceEncoder.h"

#include <charconv>
#include <cstring>

namespace host::trace {

namespace {

// An int64_t needs at most 20 characters, sign included, so 24 bytes always suffice and the
// result's error code needs no check.
void PutNumber(std::string& Line, int64_t Number) {
  char Digits[24];
  const auto Result = std::to_chars(Digits, Digits + sizeof Digits, Number);
  Line.append(Digits, Result.ptr);
}

// Writes Text as a JSON string, escaping what must be escaped.
void PutString(std::string& Line, const char* Text) {
  Line.push_back('"');
  // Run marks the first byte not yet appended; a byte that needs escaping first flushes Run up to
  // At.
  const char* Run = Text;
  for (const char* At = Text;; ++At) {
    // Unsigned, so that bytes from 0x80 up compare above 0x20 and pass through unchanged, even
    // where char is signed.
    const auto Byte = static_cast<unsigned char>(*At);
    if (Byte >= 0x20 && Byte != '"' && Byte != '\\') continue;
    Line.append(Run, At);
    // The terminating zero also counts as below 0x20, so the last run is flushed before the loop
    // ends.
    if (Byte == 0) break;
    if (Byte == '"' || Byte == '\\') {
      Line.push_back('\\');
      Line.push_back(char(Byte));
    } else {
      static const char kHex[] = "0123456789abcdef";
      Line.append("\\u00");
      Line.push_back(kHex[Byte >> 4]);
      Line.push_back(kHex[Byte & 15]);
    }
    Run = At + 1;
  }
  Line.push_back('"');
}

void PutMicros(std::string& Line, uint64_t Ns) {
  char Text[32];
  Line.append(Text, Micros(Text, Ns));
}

} // namespace

// The object is left open for the caller's further fields. TraceBeginSlice passes FirstEvent as
// true to get a head without its comma, which WriteSlice puts in front later.
void BeginEventText(std::string& Line, bool FirstEvent, char Phase, int Tid, uint64_t At,
                    const char* Name, const char* Category) {
  Line.clear();
  Line.append(FirstEvent ? "{\"ph\":\"" : ",{\"ph\":\"");
  Line.push_back(Phase);
  Line.append("\",\"pid\":");
  PutNumber(Line, kPid);
  Line.append(",\"tid\":");
  PutNumber(Line, Tid);
  Line.append(",\"ts\":");
  PutMicros(Line, At);
  Line.append(",\"name\":");
  PutString(Line, Name);
  if (Category) {
    Line.append(",\"cat\":");
    PutString(Line, Category);
  }
}

// Comma is the caller's, so several lists can join in one object, as Metadata and WriteSlice do.
void PutArgList(std::string& Line, std::initializer_list<TraceArg> Args, bool& Comma) {
  for (const TraceArg& Arg : Args) {
    if (Comma) Line.push_back(',');
    Comma = true;
    PutString(Line, Arg.Key);
    Line.push_back(':');
    // An empty text is still a text; only a null pointer selects Number.
    if (Arg.Text)
      PutString(Line, Arg.Text);
    else
      PutNumber(Line, Arg.Number);
  }
}

void PutArgs(std::string& Line, std::initializer_list<TraceArg> Args) {
  Line.append(",\"args\":{");
  bool Comma = false;
  PutArgList(Line, Args, Comma);
  Line.push_back('}');
}

void PutInstantScope(std::string& Line) {
  Line.append(",\"s\":\"t\"");
}

// An "args" object must already be closed: this brace ends the event itself.
void EndEventText(std::string& Line) {
  Line.append("}\n");
}

char* Micros(char* To, uint64_t Ns) {
  To = std::to_chars(To, To + 24, Ns / 1000).ptr;
  // The remainder is padded to three digits: 1234005 ns gives 1234 and 5, written 1234.005.
  const auto Fraction = unsigned(Ns % 1000);
  *To++ = '.';
  *To++ = char('0' + Fraction / 100);
  *To++ = char('0' + Fraction / 10 % 10);
  *To++ = char('0' + Fraction % 10);
  return To;
}

// The first brace closes the "args" that the slice's head left open. The longest tail is 93 bytes,
// within kTailBytes, and no terminating zero is written.
char* SliceTail(char* To, const SliceBinding& Slice, uint64_t End) {
  const auto Put = [&To](std::string_view Text) {
    std::memcpy(To, Text.data(), Text.size());
    To += Text.size();
  };
  Put("},\"dur\":");
  // An End before Begin gives 0, since the unsigned difference would wrap to a huge duration.
  To = Micros(To, End > Slice.Begin ? End - Slice.Begin : 0);
  if (Slice.Flow != 0) {
    Put(",\"bind_id\":\"0x");
    To = std::to_chars(To, To + 20, Slice.Flow, 16).ptr;
    Put("\"");
    if (Slice.FlowIn) Put(",\"flow_in\":true");
    if (Slice.FlowOut) Put(",\"flow_out\":true");
  }
  Put("}\n");
  return To;
}

} // namespace host::trace
