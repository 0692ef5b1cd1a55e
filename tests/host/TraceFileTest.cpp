// The trace file itself: one whole event per line between "[" and "]", texts
// escaped, slices written when they end with the arguments of both ends,
// the slices still open ended by the close, innermost key first, and the
// ends of an arrow stamped inside the slices they bind to.
#include "host/Trace.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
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
    Json Trace;
    EXPECT_TRUE(tracejson::ParseJson(Text, Trace)) << Text;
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
  EXPECT_EQ(Lines.front(), "[");
  EXPECT_EQ(Lines.back(), "]");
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
  host::TraceFlow('s', 4, 9, "arrow", "x");
  EXPECT_TRUE(host::TraceSliceOpen(4));
  EXPECT_FALSE(host::TraceSliceOpen(3));
  host::TraceBeginSlice(0, 8, host::TraceNow(), "ended", "x", {{"page", 1}});
  host::TraceFlow('f', 0, 9, "arrow", "x");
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

  const std::vector<const Json*> S = Phase(Trace, "s"), F = Phase(Trace, "f");
  ASSERT_EQ(S.size(), 1u);
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(Int((*S[0])["tid"]), 7);
  EXPECT_EQ(Ns((*S[0])["ts"]), int64_t(A) + 1) << "just inside the outer slice";
  EXPECT_EQ(Int((*F[0])["tid"]), 8);
  EXPECT_EQ((*F[0])["bp"].Str, "e");
  EXPECT_EQ(Ns((*F[0])["ts"]), Ns((*X[0])["ts"]) + 1);
  EXPECT_EQ(Int((*S[0])["id"]), 9);
  EXPECT_EQ(Int((*F[0])["id"]), 9);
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
  const std::vector<const Json*> X = Phase(Close(Lines), "X");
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

} // namespace
