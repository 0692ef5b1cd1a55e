// The trace's picture of the frame pool against the manager itself: a random
// mix of reads, writes, stays, unstays and growths runs in-process with a
// trace open, and after every call that paged or exchanged, the manager's
// slots say which page lies in which place of frame memory; the slices of
// the trace must say the same at that moment.
#include "host/Trace.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceJson.h"
#include "tests/vmem/PagingHelpers.h"
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pagingtest;
using tracejson::Json;
using tracejson::Ns;
using tracejson::Pool;

const char* kTraceFile = "trace.json";
using Picture = std::map<int, long long>; // page by frame number

// The places of frame memory as start-up lays them out: conventional blocks
// first, in list order, then the EMS halves in page order.
struct Places {
  std::map<const uint8_t*, int> Conventional; // block by its memory
  int ConventionalCount = 0;

  Places() {
    int K = 0;
    for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next, ++K)
      if (IsConventional(*F)) Conventional[F->Memory.Host()] = K;
    ConventionalCount = int(Conventional.size());
  }
  int Of(const PageFrame& F) const {
    if (IsConventional(F)) return Conventional.at(F.Memory.Host());
    return ConventionalCount + 2 * F.EmsPage + (F.EmsOffset == 0 ? 0 : 1);
  }
  // What the slots say: the page in each place.
  Picture Now() const {
    Picture P;
    for (int Page = 0; Page <= HighPage; ++Page)
      if (const PageFrame* F = FrameOf(uint16_t(Page))) P[Of(*F)] = Page;
    return P;
  }
};

// The frame pool of a trace by frame number, at moment At.
Picture PictureAt(const Pool& P, int64_t At) {
  Picture Out;
  for (const auto& [Tid, Page] : tracejson::PagesAt(P, At))
    Out[int(tracejson::Int(P.Tracks.at(Tid)["frame"]))] = Page;
  return Out;
}

// A seeded mix of calls on a PC with 12 conventional frames and 16 EMS halves;
// every call that pages or exchanges is marked in the trace and its picture kept.
class TracePictureTest : public ::testing::Test {
protected:
  void SetUp() override {
    Pc = std::make_unique<testpc::ScopedPc>(ProfileWith(100000, 8));
    std::string Message;
    ASSERT_TRUE(host::TraceOpen(kTraceFile, "test", Message)) << Message;
    InitVirtual(false);
    StartHigh = HighPage;
    Layout = std::make_unique<Places>();
  }
  void TearDown() override {
    host::TraceClose();
    Layout.reset();
    Pc.reset();
  }

  // Runs Calls calls, keeping the picture after each one that moved a page.
  void Mix(int Calls, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    for (int I = 0; I < Calls; ++I) {
      const uint64_t Moves = Counts.PageIns + Counts.Exchanges;
      const uint32_t Roll = Rng() % 100;
      const uint16_t Page = uint16_t(Rng() % uint32_t(HighPage + 1));
      if (Roll < 3 && HighPage < 50) {
        ASSERT_NE(Possess(PageSize), Nil);
      } else if (Roll < 13 && Stays.size() < 3) {
        Deref(Page, 0, amStay);
        Stays.push_back(Page);
      } else if (Roll < 23 && !Stays.empty()) {
        const size_t K = Rng() % Stays.size();
        UnStay(MakeVirtualPtr(Stays[K], 0));
        Stays.erase(Stays.begin() + long(K));
      } else {
        Deref(Page, 0, Roll % 2 ? amWrite : amRead);
      }
      if (Counts.PageIns + Counts.Exchanges != Moves) {
        host::TraceInstant(kPagerTid, "check", "test", {{"n", int64_t(Kept.size())}});
        Kept.push_back(Layout->Now());
      }
    }
  }

  // The trace as written, once closed.
  Pool Read(Json& Trace) {
    host::TraceClose();
    EXPECT_TRUE(tracejson::ParseTrace(testfiles::ReadText(kTraceFile), Trace));
    return tracejson::ReadPool(Trace);
  }

  std::unique_ptr<testpc::ScopedPc> Pc;
  std::unique_ptr<Places> Layout;
  std::vector<uint16_t> Stays;
  std::vector<Picture> Kept;
  int16_t StartHigh = -1;
};

TEST_F(TracePictureTest, SlicesShowWhatTheSlotsHoldAfterEveryMove) {
  Mix(4000, 5);
  for (uint16_t P : Stays)
    UnStay(MakeVirtualPtr(P, 0));
  const PagingCounts Seen = Counts;
  const int FrameTotal = FrameCount();
  DoneVirtual();
  Json Trace;
  const Pool P = Read(Trace);
  ASSERT_GT(Seen.PageIns, 200u);
  ASSERT_GT(Seen.WriteBacks, 0u);
  ASSERT_GT(Seen.Exchanges, 20u);
  ASSERT_GT(Seen.Growths, 0u);
  size_t Checked = 0;
  for (const Json& E : tracejson::Events(Trace)) {
    if (E["name"].Str != "check") continue;
    const size_t N = size_t(tracejson::Int(E["args"]["n"]));
    ASSERT_LT(N, Kept.size());
    ASSERT_EQ(PictureAt(P, Ns(E["ts"])), Kept[N]) << "after move " << N;
    ++Checked;
  }
  EXPECT_EQ(Checked, Kept.size());
  EXPECT_EQ(P.StayCount, size_t(FrameTotal) + Seen.PageIns + 2 * Seen.Exchanges);
}

// Closing the trace while the manager runs (as a run-time error or a signal
// does) ends every open slice, the stays by amStay inside theirs.
TEST_F(TracePictureTest, ClosingTheTraceEndsEveryOpenSlice) {
  Mix(1500, 9);
  // A stay besides the table's, open when the trace ends.
  const uint16_t Last = uint16_t(HighPage);
  Deref(Last, 0, amStay);
  Stays.push_back(Last);
  const PagingCounts Seen = Counts;
  const int FrameTotal = FrameCount();
  Json Trace;
  const Pool P = Read(Trace);
  EXPECT_EQ(P.StayCount, size_t(FrameTotal) + Seen.PageIns + 2 * Seen.Exchanges);
  int Cut = 0;
  for (const auto& [Tid, Slices] : P.Stays) {
    EXPECT_EQ(Slices.back().Until, "end of trace") << P.Names.at(Tid);
    Cut += Slices.back().Until == "end of trace";
  }
  EXPECT_EQ(Cut, FrameTotal);
  size_t OpenStays = 0;
  for (const auto& [Tid, Stayed] : P.Stayed) {
    const tracejson::Slice& Last = Stayed.back();
    if (Last.Until != "end of trace") continue;
    ++OpenStays;
    EXPECT_LT(Last.End, P.Stays.at(Tid).back().End) << "the inner slice ends first";
  }
  std::set<uint16_t> Distinct(Stays.begin(), Stays.end());
  Distinct.insert(0);
  EXPECT_EQ(OpenStays, Distinct.size());
  // The manager goes on without its trace, and draws nothing more.
  Mix(200, 10);
  for (uint16_t S : Stays)
    UnStay(MakeVirtualPtr(S, 0));
  DoneVirtual();
  EXPECT_FALSE(host::TraceFileOpen());
}

// A page still stayed at shut-down (the misuse DoneVirtual reports): its
// stay by amStay ends inside its page's slice, which shut-down ends after it.
TEST_F(TracePictureTest, AStayLeftAtShutDownEndsInsideItsPagesSlice) {
  Mix(1500, 11);
  const uint16_t Last = uint16_t(HighPage);
  Deref(Last, 0, amStay);
  Stays.push_back(Last);
  const int64_t Before = int64_t(host::TraceNow());
  DoneVirtual();
  Json Trace;
  const Pool P = Read(Trace);
  std::set<long long> Left; // the pages whose stays DoneVirtual ended
  for (const auto& [Tid, Stayed] : P.Stayed)
    for (const tracejson::Slice& S : Stayed) {
      const tracejson::Slice* Outer = tracejson::SliceAt(P.Stays.at(Tid), S.Begin);
      ASSERT_NE(Outer, nullptr) << "page " << S.Page;
      EXPECT_EQ(Outer->Page, S.Page);
      EXPECT_LT(Outer->Begin, S.Begin) << "page " << S.Page;
      EXPECT_LT(S.End, Outer->End) << "page " << S.Page << " stays past its slice";
      if (S.End > Before) {
        EXPECT_EQ(Outer->Until, "shut-down") << "page " << S.Page;
        Left.insert(S.Page);
      }
    }
  std::set<long long> Stayed(Stays.begin(), Stays.end());
  Stayed.insert(0); // the allocator's table, unstayed by DoneVirtual itself
  EXPECT_EQ(Left, Stayed);
}

// The counter of resident pages has one series per kind of frame and one of
// the pages in the swap file alone; the three add up to every page there is,
// HighPage + 1, at every sample. HighPage rises by growth alone: its new page
// is paged in first, then the growth is told.
TEST_F(TracePictureTest, TheResidentPagesSeriesAddUpToEveryPage) {
  Mix(4000, 5);
  const int FrameTotal = FrameCount(), Conventional = Layout->ConventionalCount;
  const int16_t EndHigh = HighPage;
  for (uint16_t S : Stays)
    UnStay(MakeVirtualPtr(S, 0));
  DoneVirtual();
  Json Trace;
  Read(Trace);
  ASSERT_GT(EndHigh, StartHigh) << "the run grows";
  long long High = StartHigh;
  size_t Samples = 0;
  for (const Json& E : tracejson::Events(Trace)) {
    const Json& A = E["args"];
    if (E["ph"].Str == "i" && E["name"].Str == "page in")
      High = std::max(High, tracejson::Int(A["page"]));
    if (E["ph"].Str == "i" && E["name"].Str == "growth")
      High = std::max(High, tracejson::Int(A["high page"]));
    if (E["ph"].Str != "C" || E["name"].Str != "resident pages") continue;
    ++Samples;
    ASSERT_EQ(tracejson::Int(A["conventional"]), Conventional) << "sample " << Samples;
    ASSERT_EQ(tracejson::Int(A["expanded"]), FrameTotal - Conventional) << "sample " << Samples;
    ASSERT_EQ(tracejson::Int(A["swap file only"]), High + 1 - FrameTotal) << "sample " << Samples;
  }
  EXPECT_EQ(High, EndHigh);
  EXPECT_GT(Samples, 200u);
}

} // namespace
