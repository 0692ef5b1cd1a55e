/*
 * Parses JSON text into Json trees and rebuilds the frame pool's picture from a trace's events.
 * ParseJson serves whole files and also the single lines of a growing one. ReadPool files slices
 * and instants by tid and sorts the slices by beginning, an order that SliceAt's binary search,
 * and PagesAt through it, depend on. A Pool points into the Json it was read from, so that Json
 * must outlive it and stay unchanged.
 */
#include "tests/support/TraceJson.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tracejson {

namespace {

// Recursive descent over the whole text; Ok turns false at the first fault.
struct Parser {
  const std::string& S;
  size_t I = 0;
  bool Ok = true;

  void Space() {
    while (I < S.size() && (S[I] == ' ' || S[I] == '\n' || S[I] == '\r' || S[I] == '\t'))
      ++I;
  }
  // Skips white space even when it then finds another character, so a failed Eat may still move I.
  bool Eat(char C) {
    Space();
    if (I < S.size() && S[I] == C) {
      ++I;
      return true;
    }
    return false;
  }
  void Expect(char C) {
    if (!Eat(C)) Ok = false;
  }
  std::string Text() {
    std::string R;
    Expect('"');
    while (Ok && I < S.size() && S[I] != '"') {
      char C = S[I++];
      if (C == '\\') {
        // The comma operator clears Ok and then returns what was read so far; callers learn of the
        // failure from Ok alone.
        if (I >= S.size()) return Ok = false, R;
        C = S[I++];
        if (C == 'u') {
          if (I + 4 > S.size()) return Ok = false, R;
          C = char(std::stoi(S.substr(I, 4), nullptr, 16));
          I += 4;
        } else if (C == 'n') {
          C = '\n';
        } else if (C == 't') {
          C = '\t';
        }
      }
      R += C;
    }
    if (I >= S.size()) Ok = false;
    ++I;
    return R;
  }
  // On a fault it returns a partial value; the loops test Ok, so the descent unwinds without
  // reading more members.
  Json Value() {
    Json V;
    Space();
    if (I >= S.size()) {
      Ok = false;
      return V;
    }
    const char C = S[I];
    if (C == '{') {
      V.K = Json::Object;
      ++I;
      if (Eat('}')) return V;
      do {
        Space();
        std::string Key = Text();
        Expect(':');
        V.Fields[Key] = Value();
      } while (Ok && Eat(','));
      Expect('}');
    } else if (C == '[') {
      V.K = Json::Array;
      ++I;
      if (Eat(']')) return V;
      do
        V.Items.push_back(Value());
      while (Ok && Eat(','));
      Expect(']');
    } else if (C == '"') {
      V.K = Json::String;
      V.Str = Text();
    } else if (S.compare(I, 4, "true") == 0 || S.compare(I, 5, "false") == 0) {
      V.K = Json::Bool;
      V.Num = S[I] == 't';
      I += S[I] == 't' ? 4 : 5;
    } else if (S.compare(I, 4, "null") == 0) {
      // K is already Null in a new Json, so only the position moves.
      I += 4;
    } else {
      size_t Used = 0;
      try {
        // At most 32 characters are copied, so a number near the front of a large file does not
        // copy all that follows. Text that is no number throws, leaving Used at 0.
        V.Num = std::stod(S.substr(I, 32), &Used);
      } catch (...) {
        Ok = false;
      }
      V.K = Json::Number;
      I += Used;
    }
    return V;
  }
};

} // namespace

bool ParseJson(const std::string& Text, Json& Out) {
  Parser P{Text};
  Out = P.Value();
  P.Space();
  // Anything but white space after the value fails the parse: "1 2" is refused.
  return P.Ok && P.I == Text.size();
}

bool ParseTrace(const std::string& Text, Json& Events) {
  Json File;
  if (!ParseJson(Text, File) || File.K != Json::Object || File["traceEvents"].K != Json::Array)
    return false;
  Events = File["traceEvents"];
  return true;
}

const Json& Json::operator[](const std::string& Key) const {
  // A missing key, or a value that is no object, yields this shared Null. Lookups can thus be
  // chained, as in E["args"]["page"], and Int of the result is 0.
  static const Json None;
  auto It = Fields.find(Key);
  return It == Fields.end() ? None : It->second;
}

bool ReadGrowing(const std::string& Text, Growing& Out) {
  Out = Growing{};
  size_t At = 0;
  bool Opened = false;
  while (At < Text.size()) {
    const size_t End = Text.find('\n', At);
    // A line without its line end is not parsed, even if it looks complete, since more of it may
    // follow. A header line followed by an unfinished "]}" gives Cut true and Ended false; such a
    // tail after a finished "]}" line is refused.
    if (End == std::string::npos) {
      Out.Cut = true;
      return Opened && !Out.Ended;
    }
    std::string Line = Text.substr(At, End - At);
    At = End + 1;
    if (!Opened) {
      if (Line != "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[") return false;
      Opened = true;
      continue;
    }
    if (Out.Ended) return false;
    if (Line == "]}") {
      Out.Ended = true;
      continue;
    }
    // The separating comma stands at the front of each event after the first, so every finished
    // line is whole without the next one.
    if (!Out.Events.empty()) {
      if (Line.empty() || Line[0] != ',') return false;
      Line.erase(0, 1);
    }
    Json E;
    if (!ParseJson(Line, E) || E.K != Json::Object) return false;
    Out.Events.push_back(std::move(E));
  }
  return Opened;
}

bool MentionsEvent(const std::string& Text, const std::string& Name) {
  // The match is by exact characters, so a file with a space after the colon would not match.
  return Text.find("\"name\":\"" + Name + "\"") != std::string::npos;
}

const std::vector<Json>& Events(const Json& Trace) {
  return Trace.K == Json::Object ? Trace["traceEvents"].Items : Trace.Items;
}

long long Int(const Json& V) {
  return static_cast<long long>(V.Num);
}

int64_t Ns(const Json& V) {
  // Rounds instead of truncating, as a decimal such as 12.345 has no exact double and its product
  // could fall just below 12345.
  return std::llround(V.Num * 1000);
}

int Pool::TidOfFrame(long long Frame) const {
  for (const auto& [Tid, Args] : Tracks)
    if (Int(Args["frame"]) == Frame) return Tid;
  return 0;
}

Pool ReadPool(const Json& Trace) {
  Pool P;
  for (const Json& E : Events(Trace)) {
    const std::string& Ph = E["ph"].Str;
    const std::string& Name = E["name"].Str;
    const Json& A = E["args"];
    const int Tid = int(Int(E["tid"]));
    if (Ph == "M" && Name == "thread_name" && A.Has("frame")) {
      P.Names[Tid] = A["name"].Str;
      P.Tracks[Tid] = A;
    } else if (Ph == "M" && Name == "thread_sort_index") {
      P.Sort[Tid] = Int(A["sort_index"]);
    } else if (Ph == "X") {
      Slice S;
      S.Tid = Tid;
      S.Begin = Ns(E["ts"]);
      S.End = S.Begin + Ns(E["dur"]);
      S.Page = Int(A["page"]);
      // Set only when given, so that -1 (not given) stays distinct from a real 0.
      if (A.Has("dirty")) S.Dirty = Int(A["dirty"]);
      if (A.Has("written back")) S.WrittenBack = Int(A["written back"]);
      S.Until = A["until"].Str;
      S.Event = &E;
      if (E["cat"].Str == "residency") {
        P.Stays[Tid].push_back(S);
        ++P.StayCount;
      } else {
        P.Stayed[Tid].push_back(S);
      }
    } else if (Ph == "i" && P.Names.count(Tid)) {
      P.Marks[Tid].push_back(&E);
    } else if (Ph == "i" && Name == "page in") {
      P.PageIns.push_back(&E);
    } else if (Ph == "i" && Name == "exchange") {
      P.Exchanges.push_back(&E);
    }
  }
  auto ByBeginning = [](const Slice& L, const Slice& R) { return L.Begin < R.Begin; };
  for (auto& [Tid, Slices] : P.Stays)
    std::sort(Slices.begin(), Slices.end(), ByBeginning);
  for (auto& [Tid, Slices] : P.Stayed)
    std::sort(Slices.begin(), Slices.end(), ByBeginning);
  return P;
}

const Slice* SliceAt(const std::vector<Slice>& Slices, int64_t At) {
  // Finds the first slice that begins after At and steps back one. With slices 0-10 and 20-30, At
  // 25 gives the second, while At 10 steps back to the first, whose end is exclusive, and gives
  // null. The slices must be sorted and disjoint.
  auto It = std::upper_bound(Slices.begin(), Slices.end(), At,
                             [](int64_t T, const Slice& S) { return T < S.Begin; });
  if (It == Slices.begin()) return nullptr;
  --It;
  return At < It->End ? &*It : nullptr;
}

std::map<int, long long> PagesAt(const Pool& P, int64_t At) {
  std::map<int, long long> Pages;
  for (const auto& [Tid, Slices] : P.Stays)
    if (const Slice* S = SliceAt(Slices, At)) Pages[Tid] = S->Page;
  return Pages;
}

} // namespace tracejson
