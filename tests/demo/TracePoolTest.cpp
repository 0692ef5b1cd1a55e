// The trace as a picture of the frame pool, read back from a short vmstress
// run with EMS: one track per frame, named and ordered as the frame list is
// at start-up; on each track the stays of its pages one after the other;
// every page-in and exchange drawn where the pager's own events say it
// happened; the arrows joining the slices they belong to.
#include "tests/support/ProgramRun.h"
#include "tests/support/TraceCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using testrun::Figure;
using tracejson::Int;
using tracejson::Json;
using tracejson::Ns;
using tracejson::Pool;
using tracejson::Slice;

const std::string kTrace = "trace.json";
// 12 conventional frames and 16 EMS halves under a list of about 40 pages:
// it pages, writes back, grows and exchanges within a second.
const char* kRun = "--turbo --heap 100000 --ems-free 8 --records 1000 --seed 3";

// The slice after the one that covers At on a track; null at the end.
const Slice* Next(const std::vector<Slice>& Slices, const Slice* S) {
  if (!S || S == &Slices.back()) return nullptr;
  return S + 1;
}

// One traced run for all the cases, with the figures vmstress printed.
class TracePoolTest : public ::testing::Test {
protected:
  struct Run {
    testrun::ProgramRun R;
    Json File;
    Pool P;
    tracejson::Checked C;
    long long Frames = 0, Conventional = 0, PageIns = 0, WriteBacks = 0, Exchanges = 0;
  };
  static void SetUpTestSuite() {
    testrun::RunSetup S;
    S.Args = testrun::Words(kRun);
    S.Args.insert(S.Args.end(), {"--trace", kTrace});
    S.MergeStderr = true;
    S.KeepText = {kTrace};
    The = std::make_unique<Run>();
    The->R = testrun::Run(VMSTRESS_PATH, S);
    ASSERT_EQ(The->R.ExitCode, 0) << testing::PrintToString(The->R.Lines);
    ASSERT_TRUE(tracejson::ParseJson(The->R.Text(kTrace), The->File));
    // The pool is read from the file's own events, which the arrows point at.
    The->P = tracejson::ReadPool(The->File["traceEvents"]);
    The->C = tracejson::CheckTrace(The->File);
    const std::vector<std::string>& Out = The->R.Lines;
    const std::regex Pool(R"((\d+) frames \((\d+) conventional)");
    for (const std::string& L : Out) {
      std::smatch M;
      if (std::regex_search(L, M, Pool)) {
        The->Frames = std::stoll(M[1]);
        The->Conventional = std::stoll(M[2]);
      }
    }
    The->PageIns = Figure(Out, "page faults");
    The->WriteBacks = Figure(Out, "write-backs");
    The->Exchanges = Figure(Out, "EMS exchanges");
  }
  static void TearDownTestSuite() { The.reset(); }
  void SetUp() override {
    ASSERT_TRUE(The && The->R.ExitCode == 0);
    // The run must show every kind of move the picture draws.
    ASSERT_GT(The->Conventional, 0);
    ASSERT_GT(The->Frames, The->Conventional);
    ASSERT_GT(The->PageIns, 0);
    ASSERT_GT(The->WriteBacks, 0);
    ASSERT_LT(The->WriteBacks, The->PageIns);
    ASSERT_GT(The->Exchanges, 0);
  }
  static std::unique_ptr<Run> The;
};
std::unique_ptr<TracePoolTest::Run> TracePoolTest::The;

TEST_F(TracePoolTest, OneTrackPerFrameNamedAndOrderedAsTheFrameList) {
  const Pool& P = The->P;
  ASSERT_EQ(P.Names.size(), size_t(The->Frames));
  long long LastSort = -1;
  for (long long K = 0; K < The->Frames; ++K) {
    const int Tid = P.TidOfFrame(K);
    ASSERT_NE(Tid, 0) << "frame " << K;
    const long long E = K - The->Conventional;
    const std::string Want = K < The->Conventional
                                 ? "frame " + std::to_string(K) + ": conventional"
                                 : "frame " + std::to_string(K) + ": EMS page " +
                                       std::to_string(E / 2) + ", half " + std::to_string(E % 2);
    EXPECT_EQ(P.Names.at(Tid), Want);
    ASSERT_TRUE(P.Sort.count(Tid)) << Want;
    EXPECT_GT(P.Sort.at(Tid), LastSort) << Want << " is drawn after the frame before it";
    LastSort = P.Sort.at(Tid);
  }
}

// Frame N is thread id 1000 + N, and its name's arguments say what it is,
// so that a reader needs neither the display name nor the order of tracks.
TEST_F(TracePoolTest, FrameNIsThreadId1000PlusNWithItsKindPageAndHalf) {
  const Pool& P = The->P;
  ASSERT_EQ(P.Tracks.size(), size_t(The->Frames));
  for (long long K = 0; K < The->Frames; ++K) {
    SCOPED_TRACE(K);
    const int Tid = int(1000 + K);
    ASSERT_TRUE(P.Tracks.count(Tid)) << "no track " << Tid;
    const Json& A = P.Tracks.at(Tid);
    EXPECT_EQ(Int(A["frame"]), K);
    const long long E = K - The->Conventional;
    EXPECT_EQ(A["kind"].Str, E < 0 ? "conventional" : "expanded");
    EXPECT_EQ(Int(A["ems page"]), E < 0 ? -1 : E / 2);
    EXPECT_EQ(Int(A["half"]), E < 0 ? -1 : E % 2);
    EXPECT_EQ(P.TidOfFrame(K), Tid);
  }
}

// Each track is covered from the first stay to shut-down, one stay at a time.
TEST_F(TracePoolTest, StaysOnATrackFollowOneAnotherWithoutOverlap) {
  const Pool& P = The->P;
  std::set<int64_t> Starts, Ends;
  for (const auto& [Tid, Slices] : P.Stays) {
    ASSERT_FALSE(Slices.empty()) << P.Names.at(Tid);
    Starts.insert(Slices.front().Begin);
    Ends.insert(Slices.back().End);
    EXPECT_EQ(Slices.back().Until, "shut-down") << P.Names.at(Tid);
    for (size_t I = 0; I + 1 < Slices.size(); ++I) {
      EXPECT_LT(Slices[I].Begin, Slices[I].End) << P.Names.at(Tid);
      EXPECT_LT(Slices[I].End, Slices[I + 1].Begin) << P.Names.at(Tid) << " slice " << I;
      EXPECT_TRUE(Slices[I].Until == "page in" || Slices[I].Until == "exchange")
          << P.Names.at(Tid) << " slice " << I << " until " << Slices[I].Until;
      EXPECT_NE(Slices[I].Page, Slices[I + 1].Page) << "a page leaves before it comes back";
    }
  }
  EXPECT_EQ(Starts.size(), 1u) << "frame k's first page is page k, from start-up on";
  ASSERT_FALSE(P.PageIns.empty());
  EXPECT_LT(*Starts.begin(), Ns((*P.PageIns.front())["ts"]));
  EXPECT_GT(*Ends.begin(), Ns((*P.PageIns.back())["ts"]));
}

TEST_F(TracePoolTest, OneSlicePerFrameAndPageInAndTwoPerExchange) {
  const Pool& P = The->P;
  EXPECT_EQ(P.StayCount, size_t(The->Frames + The->PageIns + 2 * The->Exchanges));
  EXPECT_EQ(P.PageIns.size(), size_t(The->PageIns));
  EXPECT_EQ(P.Exchanges.size(), size_t(The->Exchanges));
  std::map<std::string, long long> ByEnd;
  long long WrittenBack = 0;
  for (const auto& [Tid, Slices] : P.Stays) {
    for (const Slice& S : Slices) {
      ++ByEnd[S.Until];
      WrittenBack += S.WrittenBack;
      EXPECT_TRUE(S.Dirty == 0 || S.Dirty == 1);
      if (S.WrittenBack == 1) {
        EXPECT_EQ(S.Dirty, 1) << "only a dirty page is written back";
      }
      EXPECT_EQ(S.WrittenBack, S.Until == "page in" ? S.Dirty : 0);
    }
  }
  EXPECT_EQ(ByEnd["page in"], The->PageIns);
  EXPECT_EQ(ByEnd["exchange"], 2 * The->Exchanges);
  EXPECT_EQ(ByEnd["shut-down"], The->Frames);
  EXPECT_EQ(WrittenBack, The->WriteBacks);
}

// A page-in ends the victim's slice on the frame it names and begins the new
// page's right after it; an exchange does so on both its frames.
TEST_F(TracePoolTest, EachPageInAndExchangeRedrawsTheFramesItNames) {
  const Pool& P = The->P;
  for (const Json* E : P.PageIns) {
    const Json& A = (*E)["args"];
    const int Tid = P.TidOfFrame(Int(A["frame index"]));
    ASSERT_NE(Tid, 0) << "page in of page " << Int(A["page"]);
    const std::vector<Slice>& Track = P.Stays.at(Tid);
    const Slice* Old = tracejson::SliceAt(Track, Ns((*E)["ts"]));
    ASSERT_NE(Old, nullptr);
    EXPECT_EQ(Old->Page, Int(A["replaced"]));
    EXPECT_EQ(Old->Until, "page in");
    EXPECT_EQ(Old->WrittenBack, Int(A["written back"]));
    const Slice* New = Next(Track, Old);
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(New->Page, Int(A["page"]));
  }
  for (const Json* E : P.Exchanges) {
    const Json& A = (*E)["args"];
    const int Ems = P.TidOfFrame(Int(A["expanded frame"]));
    const int Conv = P.TidOfFrame(Int(A["conventional frame"]));
    ASSERT_TRUE(Ems != 0 && Conv != 0 && Ems != Conv);
    EXPECT_NE(P.Names.at(Conv).find("conventional"), std::string::npos);
    EXPECT_NE(P.Names.at(Ems).find("EMS page"), std::string::npos);
    const int64_t At = Ns((*E)["ts"]);
    const Slice* Stayed = tracejson::SliceAt(P.Stays.at(Ems), At);
    const Slice* Other = tracejson::SliceAt(P.Stays.at(Conv), At);
    ASSERT_TRUE(Stayed && Other);
    EXPECT_EQ(Stayed->Page, Int(A["stayed page"]));
    EXPECT_EQ(Other->Page, Int(A["to expanded"]));
    EXPECT_EQ(Stayed->Dirty, 1) << "a stay marks its page dirty";
    const Slice* Up = Next(P.Stays.at(Conv), Other);
    const Slice* Down = Next(P.Stays.at(Ems), Stayed);
    ASSERT_TRUE(Up && Down);
    EXPECT_EQ(Up->Page, Stayed->Page);
    EXPECT_EQ(Down->Page, Other->Page);
  }
}

// Replaying the pager's own events, page by page and frame by frame, gives
// the picture the slices draw at every page-in and exchange.
TEST_F(TracePoolTest, SlicesShowTheResidentPagesAtEveryPageIn) {
  const Pool& P = The->P;
  std::map<int, long long> Held; // by track
  for (long long K = 0; K < The->Frames; ++K)
    Held[P.TidOfFrame(K)] = K;
  std::vector<const Json*> Events(P.PageIns);
  Events.insert(Events.end(), P.Exchanges.begin(), P.Exchanges.end());
  std::sort(Events.begin(), Events.end(),
            [](const Json* L, const Json* R) { return Ns((*L)["ts"]) < Ns((*R)["ts"]); });
  for (const Json* E : Events) {
    const int64_t At = Ns((*E)["ts"]);
    ASSERT_EQ(tracejson::PagesAt(P, At), Held) << (*E)["name"].Str << " at " << At;
    const Json& A = (*E)["args"];
    if ((*E)["name"].Str == "page in") {
      Held[P.TidOfFrame(Int(A["frame index"]))] = Int(A["page"]);
    } else {
      Held[P.TidOfFrame(Int(A["expanded frame"]))] = Int(A["to expanded"]);
      Held[P.TidOfFrame(Int(A["conventional frame"]))] = Int(A["stayed page"]);
    }
  }
}

// An arrow starts in the slice that ends and finishes in the one that begins,
// as the importers bind it: the same frame's next page for a page-in (only
// over a written-back victim), the same page in its new frame for an
// exchange.
TEST_F(TracePoolTest, EveryArrowHasBothEndsInTheSlicesItJoins) {
  const Pool& P = The->P;
  EXPECT_EQ(The->C.Faults, std::vector<std::string>{});
  EXPECT_EQ(The->C.Dangling, 0u);
  std::map<const Json*, std::pair<int, const Slice*>> SliceOf;
  for (const auto& [Tid, Slices] : P.Stays)
    for (const Slice& S : Slices)
      SliceOf[S.Event] = {Tid, &S};
  long long PageIns = 0, Exchanges = 0;
  for (const tracejson::Arrow& A : The->C.Arrows) {
    ASSERT_TRUE(SliceOf.count(A.From) && SliceOf.count(A.To));
    const auto [FromTid, From] = SliceOf.at(A.From);
    const auto [ToTid, To] = SliceOf.at(A.To);
    if (From->Until == "page in") {
      ++PageIns;
      EXPECT_EQ(From->WrittenBack, 1);
      EXPECT_EQ(To, Next(P.Stays.at(FromTid), From));
    } else {
      ++Exchanges;
      EXPECT_EQ(From->Until, "exchange");
      EXPECT_NE(FromTid, ToTid);
      EXPECT_EQ(From->Page, To->Page);
      EXPECT_LT(From->End, To->Begin + 1000) << "the page moves at once";
    }
  }
  EXPECT_EQ(PageIns, The->WriteBacks);
  EXPECT_EQ(Exchanges, 2 * The->Exchanges);
}

// A stay by amStay lies inside its page's slice, on a conventional frame; the
// allocator's table keeps page 0 stayed for the whole run.
TEST_F(TracePoolTest, StaysByAmStayLieInsideTheirPagesSlice) {
  const Pool& P = The->P;
  size_t Count = 0;
  bool TableStayed = false;
  for (const auto& [Tid, Stayed] : P.Stayed) {
    ASSERT_TRUE(P.Names.count(Tid));
    EXPECT_NE(P.Names.at(Tid).find("conventional"), std::string::npos);
    for (size_t I = 0; I < Stayed.size(); ++I) {
      const Slice& S = Stayed[I];
      ++Count;
      const Slice* Outer = tracejson::SliceAt(P.Stays.at(Tid), S.Begin);
      ASSERT_NE(Outer, nullptr);
      EXPECT_EQ(Outer->Page, S.Page);
      EXPECT_LT(Outer->Begin, S.Begin);
      EXPECT_LT(S.End, Outer->End);
      if (I + 1 < Stayed.size()) {
        EXPECT_LT(S.End, Stayed[I + 1].Begin);
      }
      TableStayed = TableStayed || (S.Page == 0 && S.Begin < Ns((*P.PageIns.front())["ts"]) &&
                                    S.End > Ns((*P.PageIns.back())["ts"]));
    }
  }
  EXPECT_GT(Count, size_t(The->Exchanges)) << "every exchange moves a page being stayed";
  EXPECT_TRUE(TableStayed);
}

} // namespace
