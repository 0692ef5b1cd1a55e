// The trace file itself: the object form with its display unit, one whole
// event per line between its first and last lines, texts escaped, slices
// written when they end with the arguments of both ends, the slices still
// open ended by the close, innermost key first, and the arrows written in
// the slices they bind, a chain through a slice under one id.
#include "host/Host.h"
#include "host/Trace.h"
#include "host/TraceSeam.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tracejson::Int;
using tracejson::Json;
using tracejson::Ns;

// The events of Trace with phase Ph, in file order.
std::vector<const Json*> Phase(const Json& Trace, const std::string& Ph) {
  std::vector<const Json*> Out;
  for (const Json& E : tracejson::Events(Trace))
    if (E["ph"].Str == Ph) Out.push_back(&E);
  return Out;
}

class TraceFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    Pc = std::make_unique<testpc::ScopedPc>();
    std::string Message;
    ASSERT_TRUE(host::TraceOpen("t.json", Odd.c_str(), Message)) << Message;
  }
  void TearDown() override {
    host::TraceClose();
    Pc.reset();
  }
  // Closes the trace and reads it back, line by line and as a whole.
  Json Close(std::vector<std::string>& Lines) {
    host::TraceClose();
    const std::string Text = testfiles::ReadText("t.json");
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);)
      Lines.push_back(L);
    Json File, Trace;
    EXPECT_TRUE(tracejson::ParseJson(Text, File)) << Text;
    EXPECT_EQ(File["displayTimeUnit"].Str, "ns");
    EXPECT_TRUE(tracejson::ParseTrace(Text, Trace)) << Text;
    return Trace;
  }
  const std::string Odd = "quote \" backslash \\ tab \t bell \x07 end";
  std::unique_ptr<testpc::ScopedPc> Pc;
};

TEST_F(TraceFileTest, EveryEventIsOneWholeLine) {
  EXPECT_TRUE(host::TraceWriting);
  host::TraceInstant(1, "i", "c", {{"n", -5}, {"t", 0, Odd.c_str()}});
  host::TraceCounter(1, "k", {{"a", 1}, {"b", 2}});
  std::vector<std::string> Lines;
  const Json Trace = Close(Lines);
  EXPECT_FALSE(host::TraceWriting);
  ASSERT_GE(Lines.size(), 4u);
  EXPECT_EQ(Lines.front(), "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[");
  EXPECT_EQ(Lines.back(), "]}");
  for (size_t I = 1; I + 1 < Lines.size(); ++I) {
    std::string L = Lines[I];
    EXPECT_EQ(L[0], I == 1 ? '{' : ',') << L;
    if (L[0] == ',') L.erase(0, 1);
    Json E;
    EXPECT_TRUE(tracejson::ParseJson(L, E)) << L;
    EXPECT_EQ(E.K, Json::Object) << L;
  }
  ASSERT_EQ(Trace.K, Json::Array);
  EXPECT_EQ(Trace.Items.front()["args"]["name"].Str, Odd);
  const Json& I = *Phase(Trace, "i").at(0);
  EXPECT_EQ(Int(I["args"]["n"]), -5);
  EXPECT_EQ(I["args"]["t"].Str, Odd);
}

TEST_F(TraceFileTest, SlicesAndArrowsAreWrittenWhenTheyEnd) {
  const uint64_t A = host::TraceNow();
  host::TraceBeginSlice(4, 7, A, "outer", "x", {{"page", 3}});
  host::TraceBeginSlice(5, 7, host::TraceNow(), "inner", "y", {});
  const uint64_t Id = host::TraceFlowOut(4);
  EXPECT_NE(Id, 0u);
  EXPECT_EQ(host::TraceFlowOut(3), 0u) << "no slice open under 3";
  EXPECT_TRUE(host::TraceSliceOpen(4));
  EXPECT_FALSE(host::TraceSliceOpen(3));
  host::TraceBeginSlice(0, 8, host::TraceNow(), "ended", "x", {{"page", 1}});
  host::TraceFlowIn(0, Id);
  const uint64_t End = host::TraceNow();
  host::TraceEndSlice(0, End, {{"dirty", 1}});
  host::TraceEndSlice(0, End + 5, {{"dirty", 0}}); // no longer open: nothing
  EXPECT_FALSE(host::TraceSliceOpen(0));
  std::vector<std::string> Lines;
  const Json Trace = Close(Lines);

  const std::vector<const Json*> X = Phase(Trace, "X");
  ASSERT_EQ(X.size(), 3u);
  // The ended one first, then those the close ended, the higher key first.
  EXPECT_EQ((*X[0])["name"].Str, "ended");
  EXPECT_EQ(Int((*X[0])["args"]["page"]), 1);
  EXPECT_EQ(Int((*X[0])["args"]["dirty"]), 1);
  EXPECT_EQ(Ns((*X[0])["ts"]) + Ns((*X[0])["dur"]), int64_t(End));
  EXPECT_EQ((*X[1])["name"].Str, "inner");
  EXPECT_EQ((*X[2])["name"].Str, "outer");
  EXPECT_EQ(Ns((*X[2])["ts"]), int64_t(A));
  EXPECT_EQ(Int((*X[2])["args"]["page"]), 3);
  for (const Json* E : {X[1], X[2]})
    EXPECT_EQ((*E)["args"]["until"].Str, "end of trace");
  EXPECT_LT(Ns((*X[1])["ts"]) + Ns((*X[1])["dur"]), Ns((*X[2])["ts"]) + Ns((*X[2])["dur"]))
      << "the inner slice ends before the outer";

  // The arrow is in the two slices' own events, and nowhere else.
  EXPECT_TRUE(Phase(Trace, "s").empty() && Phase(Trace, "f").empty());
  const std::string Bind = (*X[2])["bind_id"].Str;
  EXPECT_FALSE(Bind.empty());
  EXPECT_EQ((*X[0])["bind_id"].Str, Bind);
  EXPECT_EQ((*X[2])["flow_out"].K, Json::Bool);
  EXPECT_FALSE((*X[2]).Has("flow_in"));
  EXPECT_EQ((*X[0])["flow_in"].K, Json::Bool);
  EXPECT_FALSE((*X[0]).Has("flow_out"));
  EXPECT_FALSE((*X[1]).Has("bind_id"));
}

// An arrow out of a slice that an arrow reached goes on under the same id,
// and a new arrow takes a new one.
TEST_F(TraceFileTest, ArrowsThroughASliceFormOneChain) {
  host::TraceBeginSlice(0, 7, host::TraceNow(), "a", "x", {});
  const uint64_t First = host::TraceFlowOut(0);
  host::TraceEndSlice(0, host::TraceNow(), {});
  host::TraceBeginSlice(0, 7, host::TraceNow(), "b", "x", {});
  host::TraceFlowIn(0, First);
  EXPECT_EQ(host::TraceFlowOut(0), First);
  host::TraceEndSlice(0, host::TraceNow(), {});
  host::TraceBeginSlice(0, 7, host::TraceNow(), "c", "x", {});
  host::TraceFlowIn(0, First);
  host::TraceBeginSlice(2, 9, host::TraceNow(), "d", "x", {});
  EXPECT_NE(host::TraceFlowOut(2), First);
  std::vector<std::string> Lines;
  const Json Trace = Close(Lines);
  const std::vector<const Json*> X = Phase(Trace, "X");
  ASSERT_EQ(X.size(), 4u);
  EXPECT_EQ((*X[1])["name"].Str, "b");
  EXPECT_TRUE((*X[1]).Has("flow_in") && (*X[1]).Has("flow_out"));
  EXPECT_EQ((*X[1])["bind_id"].Str, (*X[0])["bind_id"].Str);
}

// Beginning a slice under a key whose slice is still open ends that one first,
// at the new one's beginning, with its own arguments; slices under other keys
// stay open.
TEST_F(TraceFileTest, ASliceBegunUnderAnOpenKeyEndsTheOpenOneFirst) {
  const uint64_t A = host::TraceNow();
  host::TraceBeginSlice(2, 7, A, "first", "x", {{"page", 1}});
  host::TraceBeginSlice(3, 7, A + 10, "other", "x", {});
  host::TraceBeginSlice(2, 8, A + 100, "second", "y", {{"page", 2}});
  EXPECT_TRUE(host::TraceSliceOpen(2));
  EXPECT_TRUE(host::TraceSliceOpen(3));
  host::TraceEndSlice(2, A + 250, {});
  std::vector<std::string> Lines;
  const Json Trace = Close(Lines);
  const std::vector<const Json*> X = Phase(Trace, "X");
  ASSERT_EQ(X.size(), 3u);
  const Json& First = *X[0];
  EXPECT_EQ(First["name"].Str, "first");
  EXPECT_EQ(Int(First["tid"]), 7);
  EXPECT_EQ(Ns(First["ts"]), int64_t(A));
  EXPECT_EQ(Ns(First["dur"]), 100);
  EXPECT_EQ(Int(First["args"]["page"]), 1);
  EXPECT_FALSE(First["args"].Has("until")) << "ended by the new slice, not by the close";
  const Json& Second = *X[1];
  EXPECT_EQ(Second["name"].Str, "second");
  EXPECT_EQ(Int(Second["tid"]), 8);
  EXPECT_EQ(Ns(Second["ts"]), int64_t(A + 100));
  EXPECT_EQ(Ns(Second["dur"]), 150);
  EXPECT_EQ(Int(Second["args"]["page"]), 2);
  EXPECT_EQ((*X[2])["name"].Str, "other");
  EXPECT_EQ((*X[2])["args"]["until"].Str, "end of trace");
}

TEST_F(TraceFileTest, MomentsRiseStrictly) {
  uint64_t Last = host::TraceNow();
  for (int I = 0; I < 10000; ++I) {
    const uint64_t T = host::TraceNow();
    ASSERT_GT(T, Last);
    Last = T;
  }
}

// What a reader that follows the file has seen after each step: the header
// and the names at once, an event before the host's wait, an event that
// nothing follows 100 ms later, and an event that is written 100 ms of host
// time after the one before it, with it.
struct OnDiskCase {
  const char* Name;
  void (*Step)();
  std::vector<std::string> Names; // the events on disk after the step, by name
};

void PrintTo(const OnDiskCase& C, std::ostream* O) {
  *O << C.Name;
}

class TraceOnDisk : public TraceFileTest, public ::testing::WithParamInterface<OnDiskCase> {};

TEST_P(TraceOnDisk, AReaderThatFollowsTheFileSeesIt) {
  GetParam().Step();
  tracejson::Growing G;
  ASSERT_TRUE(tracejson::ReadGrowing(testfiles::ReadText("t.json"), G));
  EXPECT_FALSE(G.Cut);
  EXPECT_FALSE(G.Ended);
  std::vector<std::string> Names;
  for (const Json& E : G.Events)
    Names.push_back(E["name"].Str);
  EXPECT_EQ(Names, GetParam().Names);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TraceOnDisk,
    ::testing::Values(OnDiskCase{"TheHeaderAtOnce", [] {}, {"process_name"}},
                      OnDiskCase{"ATracksNamesAtOnce",
                                 [] { host::TraceTrack(7, "seven", 3); },
                                 {"process_name", "thread_name", "thread_sort_index"}},
                      OnDiskCase{"AnEventBeforeAWait",
                                 [] {
                                   host::TraceInstant(1, "before", "c", {});
                                   host::Sleep(1);
                                 },
                                 {"process_name", "before"}},
                      OnDiskCase{"AnEventAloneWithin100Ms",
                                 [] {
                                   host::TraceInstant(1, "alone", "c", {});
                                   std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                 },
                                 {"process_name", "alone"}},
                      OnDiskCase{"AnEventAfter100Ms",
                                 [] {
                                   host::TraceInstant(1, "first", "c", {});
                                   std::this_thread::sleep_for(std::chrono::milliseconds(101));
                                   host::TraceInstant(1, "second", "c", {});
                                 },
                                 {"process_name", "first", "second"}}),
    [](const ::testing::TestParamInfo<OnDiskCase>& I) { return std::string(I.param.Name); });

} // namespace

namespace {

uint64_t StandingClock() {
  return 5'000;
}

} // namespace

// A host clock that reads the same twice (coarse, or stopped) still gives
// moments that rise strictly, and so do the events written with them.
TEST_F(TraceFileTest, MomentsRiseStrictlyWhenTheClockRepeats) {
  host::UseTraceClock(StandingClock);
  std::vector<uint64_t> Moments(4);
  for (uint64_t& Moment : Moments)
    Moment = host::TraceNow();
  for (int Each = 0; Each < 3; ++Each)
    host::TraceInstant(1, "tick", "c", {});
  std::vector<std::string> Lines;
  const Json Trace = Close(Lines);
  host::UseTraceClock(nullptr);
  EXPECT_EQ(Moments.front(), StandingClock());
  for (size_t Each = 1; Each < Moments.size(); ++Each)
    EXPECT_GT(Moments[Each], Moments[Each - 1]);
  const std::vector<const Json*> Ticks = Phase(Trace, "i");
  ASSERT_EQ(Ticks.size(), 3u);
  int64_t Before = int64_t(Moments.back());
  for (const Json* Tick : Ticks) {
    EXPECT_GT(Ns((*Tick)["ts"]), Before);
    Before = Ns((*Tick)["ts"]);
  }
}
