// The trace's picture of the frame pool against the manager itself: a random
// mix of reads, writes, stays, unstays and growths runs in-process with a
// trace open, and after every call that paged or exchanged, the manager's
// slots say which page lies in which place of frame memory; the slices of
// the trace must say the same at that moment.
#include "host/Trace.h"
#include "tests/support/TraceJson.h"
#include "tests/vmem/PagingHelpers.h"
#include "vmem/TraceHooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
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
      if (F->EmsPage == -1) Conventional[F->Memory.Host()] = K;
    ConventionalCount = int(Conventional.size());
  }
  int Of(const PageFrame& F) const {
    if (F.EmsPage == -1) return Conventional.at(F.Memory.Host());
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

std::string ReadText(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The frame pool of a trace by frame number, at moment At.
Picture PictureAt(const Pool& P, int64_t At) {
  Picture Out;
  for (const auto& [Tid, Page] : tracejson::PagesAt(P, At))
    Out[std::stoi(P.Names.at(Tid).substr(6))] = Page;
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
    EXPECT_TRUE(tracejson::ParseJson(ReadText(kTraceFile), Trace));
    return tracejson::ReadPool(Trace);
  }

  std::unique_ptr<testpc::ScopedPc> Pc;
  std::unique_ptr<Places> Layout;
  std::vector<uint16_t> Stays;
  std::vector<Picture> Kept;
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
  for (const Json& E : Trace.Items) {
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

} // namespace
