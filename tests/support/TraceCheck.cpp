/*
 * Judges a parsed trace by first sorting its events into tracks, then checking each track, then
 * the arrows across all tracks. Nest must run before Frame, which looks up the parents that Nest
 * records, and the arrows come last because they need every track's slices and its frame mark.
 * Faults are collected as text and seldom stop the run. Tracks, parents and the resulting arrows
 * hold pointers into the parsed file, so that file must outlive the result and stay unchanged.
 */
#include "tests/support/TraceCheck.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tracejson {

namespace {

// Later faults are dropped, so a list of 40 means at least 40 faults.
constexpr size_t kFaultsKept = 40;

struct Track {
  // Set by metadata that may follow the track's slices in the file, so it is read only after every
  // event has been taken.
  bool Frame = false;
  std::vector<const Json*> Slices, Instants;
  std::map<const Json*, const Json*> Parent; // each slice's innermost enclosing one
};

std::string Describe(const Json& E) {
  return "\"" + E["name"].Str + "\" " + E["ph"].Str + " on tid " + std::to_string(Int(E["tid"])) +
         " at " + std::to_string(Ns(E["ts"])) + " ns";
}

bool IsTrue(const Json& V) {
  return V.K == Json::Bool && V.Num != 0;
}

// The name must agree with the arguments: "page 7" with a page argument of 8 is no residency, and
// on a frame track it becomes a fault.
bool IsResidency(const Json& E) {
  return E["ph"].Str == "X" && E["cat"].Str == "residency" &&
         E["name"].Str == "page " + std::to_string(Int(E["args"]["page"]));
}

int64_t EndOf(const Json& E) {
  return Ns(E["ts"]) + Ns(E["dur"]);
}

class Checker {
public:
  Checked C;

  void Fault(const std::string& Why, const Json* E = nullptr) {
    if (C.Faults.size() < kFaultsKept) C.Faults.push_back(E ? Why + ": " + Describe(*E) : Why);
  }

  void Run(const Json& File) {
    if (File.K != Json::Object) return Fault("the file is not the object form");
    const Json& Unit = File["displayTimeUnit"];
    // A wrong unit is recorded and the check goes on; only a wrong root or a missing event array
    // ends it, as then there is nothing to walk.
    if (Unit.K != Json::String || (Unit.Str != "ns" && Unit.Str != "ms"))
      Fault("no displayTimeUnit of \"ns\" or \"ms\": the viewer rounds to whole microseconds");
    const Json& Events = File["traceEvents"];
    if (Events.K != Json::Array) return Fault("no array traceEvents");
    for (const Json& E : Events.Items)
      Take(E);
    std::vector<const Json*> Bound;
    for (auto& [Key, T] : Tracks) {
      Nest(T);
      if (T.Frame) {
        ++C.Frames;
        Frame(T);
      }
      for (const Json* S : T.Slices)
        if (S->Has("bind_id")) Bound.push_back(S);
    }
    Flows(Bound);
  }

private:
  std::map<std::pair<long long, long long>, Track> Tracks;
  std::map<const Json*, size_t> Order; // file order

  void Take(const Json& E) {
    // The right side of an assignment is evaluated first since C++17, so the size is taken before
    // the insertion and the first event gets 0.
    Order[&E] = Order.size();
    if (E.K != Json::Object) return Fault("an event that is not an object");
    const std::string& Ph = E["ph"].Str;
    if (E["ph"].K != Json::String || Ph.empty()) return Fault("an event with no phase", &E);
    if (E["pid"].K != Json::Number || E["tid"].K != Json::Number)
      return Fault("an event with no numeric pid and tid", &E);
    // Metadata describes a track rather than a moment, so it alone may lack a timestamp.
    if (Ph != "M" && (E["ts"].K != Json::Number || E["ts"].Num < 0))
      return Fault("an event with no timestamp", &E);
    Track& T = Tracks[{Int(E["pid"]), Int(E["tid"])}];
    const Json& A = E["args"];
    if (Ph == "M") {
      if (E["name"].Str == "thread_name" && A["frame"].K == Json::Number) T.Frame = true;
    } else if (Ph == "X") {
      if (E["dur"].K != Json::Number || E["dur"].Num < 0)
        return Fault("a slice with no duration", &E);
      T.Slices.push_back(&E);
    } else if (Ph == "i" || Ph == "I") {
      // An instant without "s" has thread scope by default. Those of wider scope belong to no
      // single track and skip the track checks, yet the counts below still include them.
      if (!E.Has("s") || E["s"].Str == "t") T.Instants.push_back(&E);
      if (E["name"].Str == "page in") {
        ++C.PageIns;
        if (Int(A["written back"]) == 1) ++C.WriteBacks;
      } else if (E["name"].Str == "exchange") {
        ++C.Exchanges;
      }
    } else if (Ph == "s" || Ph == "t" || Ph == "f") {
      Fault("an arrow bound by its timestamp, to whichever slice is open there", &E);
    }
  }

  // The importers' stack of slices: by beginning, the longer first of a tie.
  void Nest(Track& T) {
    std::stable_sort(T.Slices.begin(), T.Slices.end(), [](const Json* L, const Json* R) {
      if (Ns((*L)["ts"]) != Ns((*R)["ts"])) return Ns((*L)["ts"]) < Ns((*R)["ts"]);
      return Ns((*L)["dur"]) > Ns((*R)["dur"]);
    });
    std::vector<const Json*> Open;
    for (size_t I = 0; I < T.Slices.size(); ++I) {
      const Json* S = T.Slices[I];
      const int64_t At = Ns((*S)["ts"]);
      if (I > 0 && Ns((*T.Slices[I - 1])["ts"]) == At)
        Fault("two slices begin at one moment on a track", S);
      // Ends are exclusive: after a slice from 0 to 10, one that begins at 10 is its sibling, not
      // its child.
      while (!Open.empty() && EndOf(*Open.back()) <= At)
        Open.pop_back();
      // With slices 0-100, 20-50 and 40-80, the third begins while 20-50 is open and ends after
      // it, which is a fault.
      if (!Open.empty() && EndOf(*S) > EndOf(*Open.back()))
        Fault("a slice overlaps the one it begins in (" + Describe(*Open.back()) + ")", S);
      // Recorded even for a faulty slice, because Frame looks up every slice with at(), which
      // throws on a missing key.
      T.Parent[S] = Open.empty() ? nullptr : Open.back();
      Open.push_back(S);
    }
    for (const Json* I : T.Instants) {
      const int64_t At = Ns((*I)["ts"]);
      const auto Begins = [At](const Json* S) { return Ns((*S)["ts"]) == At; };
      if (std::any_of(T.Slices.begin(), T.Slices.end(), Begins))
        Fault("an instant where a slice begins", I);
    }
  }

  // The picture of the pool on one frame's track.
  void Frame(const Track& T) {
    for (const Json* S : T.Slices) {
      const Json* P = T.Parent.at(S);
      if (IsResidency(*S)) {
        ++C.Residency;
        if (P) Fault("a residency slice inside another (" + Describe(*P) + ")", S);
      } else if ((*S)["name"].Str == "stayed") {
        ++C.Stayed;
        // The parent is the innermost enclosing slice, so a stay nested in another stay is a fault
        // too, even within the right residency.
        if (!P || !IsResidency(*P) || Int((*P)["args"]["page"]) != Int((*S)["args"]["page"]))
          Fault("a stay outside its page's residency slice", S);
      } else {
        Fault("a slice on a frame track that is neither a page's stay nor a stay by amStay", S);
      }
    }
    for (const Json* I : T.Instants) {
      const int64_t At = Ns((*I)["ts"]);
      const auto Holds = [&](const Json* S) {
        // Both bounds are strict: in a residency from 1000 to 5000 an instant may lie at 1001 to
        // 4999, but not on either edge.
        return IsResidency(*S) && Ns((*S)["ts"]) < At && At < EndOf(*S) &&
               Int((*S)["args"]["page"]) == Int((*I)["args"]["page"]);
      };
      if (std::none_of(T.Slices.begin(), T.Slices.end(), Holds))
        Fault("an instant outside the residency slice of its page", I);
    }
  }

  static std::string IdOf(const Json& V) {
    // A numeric 7 and a string "7" therefore name the same arrow.
    return V.K == Json::String ? V.Str : std::to_string(Int(V));
  }

  // Both importers take the slices with arrows in the order of their
  // beginnings (the file's order within one moment).
  void Flows(std::vector<const Json*>& Bound) {
    // The slices arrive grouped by track, while arrows cross tracks, so they are put in order of
    // time again.
    std::stable_sort(Bound.begin(), Bound.end(), [this](const Json* L, const Json* R) {
      if (Ns((*L)["ts"]) != Ns((*R)["ts"])) return Ns((*L)["ts"]) < Ns((*R)["ts"]);
      return Order.at(L) < Order.at(R);
    });
    std::map<std::string, const Json*> Begun;
    for (const Json* S : Bound) {
      const std::string Id = IdOf((*S)["bind_id"]);
      const bool In = IsTrue((*S)["flow_in"]), Out = IsTrue((*S)["flow_out"]);
      if (!In && !Out) Fault("a bind_id with neither flow_in nor flow_out", S);
      // The end is handled before the beginning, so that a step can close an arrow and start the
      // next under the same id. Slices A (out), B (in and out) and C (in) give A to B and B to C;
      // the other order would report B's arrow as begun twice.
      if (In) {
        auto It = Begun.find(Id);
        if (It == Begun.end()) {
          Fault("an arrow " + Id + " that ends where none has begun", S);
        } else {
          C.Arrows.push_back({It->second, S});
          if (Tracks.at({Int((*S)["pid"]), Int((*S)["tid"])}).Frame &&
              !(IsResidency(*It->second) && IsResidency(*S)))
            Fault("an arrow on the pool that does not join two residency slices", S);
          Begun.erase(It);
        }
      }
      if (Out) {
        // On a repeated beginning the first slice stays the arrow's source.
        if (Begun.count(Id))
          Fault("an arrow " + Id + " begun again before it ended", S);
        else
          Begun[Id] = S;
      }
    }
    // An arrow left open is only counted; it is not a fault here.
    C.Dangling = Begun.size();
  }
};

} // namespace

Checked CheckTrace(const Json& File) {
  Checker K;
  K.Run(File);
  return K.C;
}

} // namespace tracejson
