// The pager's trace as a user gets it: vmstress and vmtest run with --trace,
// the file is parsed as JSON, and its events must tell the paging of the run
// as it happened: every page brought in was out and every page it replaced
// was in, each growth adds the next page, each exchange moves a stayed page,
// and the counts agree with the ones vmstress prints.
#include "tests/support/ProgramRun.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testrun::Figure;
using testrun::ProgramRun;
using tracejson::Int;
using tracejson::Json;
using tracejson::ParseTrace;

// The file a traced run writes its trace to, in its own folder.
const std::string kTrace = "trace.json";

// Runs Program with Args in a fresh folder, standard error merged into its
// output, and with --trace when Traced.
ProgramRun RunProgram(const std::string& Program, const std::string& Args, bool Traced) {
  testrun::RunSetup S;
  S.Args = testrun::Words(Args);
  if (Traced) S.Args.insert(S.Args.end(), {"--trace", kTrace});
  S.MergeStderr = true;
  S.KeepText = {kTrace};
  return testrun::Run(Program, S);
}

// A small PC (12 conventional frames, 16 EMS halves) under a list that
// needs far more pages: it must page, write back, grow and exchange.
const char* kSmallPc = "--turbo --heap 100000 --ems-free 8 --records 2500 --seed 7";

TEST(TraceTest, VmstressTraceTellsTheRunsPaging) {
  const ProgramRun R = RunProgram(VMSTRESS_PATH, kSmallPc, true);
  ASSERT_EQ(R.ExitCode, 0) << testing::PrintToString(R.Lines);
  Json Trace;
  ASSERT_TRUE(ParseTrace(R.Text(kTrace), Trace)) << R.Text(kTrace).substr(0, 400);
  ASSERT_EQ(Trace.K, Json::Array);

  const long long Frames = Figure(R.Lines, "records, seed 7;");
  const long long Pages = Figure(R.Lines, R"(in EMS\),)");
  ASSERT_GT(Frames, 0);
  ASSERT_GT(Pages, 2 * Frames) << "the list must spread over more pages than frames";

  // Replay the events against the set of resident pages: right after
  // start-up, the frame at position k holds page k.
  std::set<long long> Resident;
  for (long long P = 0; P < Frames; ++P)
    Resident.insert(P);
  long long High = Frames - 1, PageIns = 0, WriteBacks = 0, Growths = 0, Exchanges = 0;
  long long LastPageIn = -1, Counters = 0, Expanded = 0, Dirtied = 0, Stays = 0;
  bool Named = false;
  double LastTs = -1;
  for (const Json& E : Trace.Items) {
    ASSERT_EQ(E.K, Json::Object);
    ASSERT_TRUE(E.Has("ph") && E.Has("ts") && E.Has("pid") && E.Has("tid") && E.Has("name"));
    const std::string& Ph = E["ph"].Str;
    // A slice is written when it ends, with its arrows; the pager's own
    // events and the marks on the frames come as they happen.
    if (Ph == "X") continue;
    EXPECT_GE(E["ts"].Num, LastTs) << "events are in time order";
    LastTs = E["ts"].Num;
    const std::string& Name = E["name"].Str;
    const Json& A = E["args"];
    if (Ph == "M") {
      Named = Named || (Name == "process_name" && A["name"].Str == "vmstress");
    } else if (Ph == "C") {
      ++Counters;
      if (Name == "resident pages") {
        EXPECT_EQ(Int(A["conventional"]) + Int(A["expanded"]), Frames);
      }
    } else if (Name == "page in") {
      ASSERT_EQ(Ph, "i");
      const long long Page = Int(A["page"]), Old = Int(A["replaced"]);
      EXPECT_FALSE(Resident.count(Page)) << "page " << Page << " brought in while resident";
      EXPECT_TRUE(Resident.count(Old)) << "page " << Old << " replaced while not resident";
      EXPECT_NE(Old, 0) << "page 0 holds the stayed table";
      Resident.erase(Old);
      Resident.insert(Page);
      ++PageIns;
      WriteBacks += Int(A["written back"]);
      Expanded += A["frame"].Str == "expanded";
      EXPECT_TRUE(A["frame"].Str == "conventional" || A["frame"].Str == "expanded");
      LastPageIn = Page;
    } else if (Name == "growth") {
      ++Growths;
      EXPECT_EQ(Int(A["page"]), High + 1) << "growth adds the next page";
      EXPECT_EQ(LastPageIn, High + 1) << "a new page is brought in by its growth";
      High = Int(A["page"]);
    } else if (Name == "exchange") {
      ++Exchanges;
      EXPECT_TRUE(Resident.count(Int(A["stayed page"])));
      EXPECT_TRUE(Resident.count(Int(A["to expanded"])));
      EXPECT_GE(Int(A["ems page"]), 0);
    } else if (Name == "dirty" || Name == "stay") {
      EXPECT_TRUE(Resident.count(Int(A["page"]))) << Name << " of page " << Int(A["page"]);
      (Name == "dirty" ? Dirtied : Stays) += 1;
    } else {
      ADD_FAILURE() << "unexpected event " << Name;
    }
  }
  EXPECT_TRUE(Named);
  EXPECT_EQ(Resident.size(), size_t(Frames));
  EXPECT_EQ(High + 1, Pages);
  EXPECT_EQ(PageIns, Figure(R.Lines, "page faults"));
  EXPECT_EQ(WriteBacks, Figure(R.Lines, "write-backs"));
  EXPECT_EQ(Exchanges, Figure(R.Lines, "EMS exchanges"));
  EXPECT_EQ(Growths, Figure(R.Lines, "growths"));
  EXPECT_GT(WriteBacks, 0);
  EXPECT_LT(WriteBacks, PageIns) << "clean victims are not written back";
  EXPECT_GT(Expanded, 0);
  EXPECT_GT(Exchanges, 0);
  EXPECT_GT(Counters, 0);
  EXPECT_GE(Dirtied, WriteBacks) << "a page written back was made dirty in its stay";
  EXPECT_GT(Stays, Exchanges) << "every exchange moves a page being stayed";
}

// Apart from its timings, the console output is the same with a trace.
TEST(TraceTest, NothingOfTheTraceReachesTheConsole) {
  auto Steady = [](const std::vector<std::string>& Out) {
    std::vector<std::string> Kept;
    for (const std::string& L : Out)
      if (L.rfind("  swap file:", 0) == 0)
        Kept.push_back(L.substr(0, L.find(" in "))); // its counts, not its times
      else if (L.find("operations/s") == std::string::npos &&
               L.find("times as fast") == std::string::npos)
        Kept.push_back(L);
    return Kept;
  };
  const ProgramRun Plain = RunProgram(VMSTRESS_PATH, kSmallPc, false);
  const ProgramRun Traced = RunProgram(VMSTRESS_PATH, kSmallPc, true);
  EXPECT_TRUE(Plain.Text(kTrace).empty());
  EXPECT_FALSE(Traced.Text(kTrace).empty());
  EXPECT_EQ(Steady(Plain.Lines), Steady(Traced.Lines));
  const ProgramRun Demo = RunProgram(VMTEST_PATH, "--turbo", false);
  const ProgramRun DemoTraced = RunProgram(VMTEST_PATH, "--turbo", true);
  EXPECT_EQ(Demo.ExitCode, 0);
  EXPECT_EQ(DemoTraced.ExitCode, 0);
  // The demonstration draws its random numbers from the time of day, so only
  // its start-up report is the same from run to run; none of its lines may
  // come from the trace.
  auto UpToStatistics = [](const std::vector<std::string>& Out) {
    std::vector<std::string> Head;
    for (const std::string& L : Out) {
      Head.push_back(L);
      if (L.rfind("MemAvail:", 0) == 0) break;
    }
    return Head;
  };
  EXPECT_EQ(UpToStatistics(Demo.Lines), UpToStatistics(DemoTraced.Lines));
  for (const std::string& L : DemoTraced.Lines)
    EXPECT_EQ(L.find("\"ph\""), std::string::npos) << L;
  Json Trace;
  ASSERT_TRUE(ParseTrace(DemoTraced.Text(kTrace), Trace)) << DemoTraced.Text(kTrace).substr(0, 400);
  ASSERT_EQ(Trace.K, Json::Array);
  EXPECT_GE(Trace.Items.size(), 2u) << "at least the process's and the pager's names";
  EXPECT_FALSE(tracejson::ReadPool(Trace).Names.empty()) << "the demonstration's frames are drawn";
}

// A run that ends on a run-time error still leaves a whole JSON array.
TEST(TraceTest, TraceIsWholeAfterARunTimeError) {
  const ProgramRun R = RunProgram(VMSTRESS_PATH, "--turbo --heap 8000 --ems none", true);
  ASSERT_EQ(R.ExitCode, 203) << testing::PrintToString(R.Lines);
  Json Trace;
  ASSERT_TRUE(ParseTrace(R.Text(kTrace), Trace)) << R.Text(kTrace);
  ASSERT_EQ(Trace.K, Json::Array);
  for (const Json& E : Trace.Items)
    EXPECT_EQ(E["ph"].Str, "M") << "only the names: no frame was ever made";
  EXPECT_TRUE(tracejson::ReadPool(Trace).Names.empty());
}

TEST(TraceTest, TraceOptionNeedsAFileItCanCreate) {
  struct Case {
    const char* Args;
    const char* Report;
  } Cases[] = {
      {"--turbo --trace", "--trace: a value is missing"},
      {"--turbo --trace=", "--trace: a value is missing"},
      {"--turbo --trace no/such/folder/t.json", "--trace: cannot create"},
  };
  for (const Case& C : Cases) {
    for (const char* Program : {VMSTRESS_PATH, VMTEST_PATH}) {
      const ProgramRun R = RunProgram(Program, C.Args, false);
      EXPECT_EQ(R.ExitCode, 2) << Program << " " << C.Args;
      ASSERT_FALSE(R.Lines.empty()) << Program << " " << C.Args;
      EXPECT_NE(R.Lines.front().find(C.Report), std::string::npos) << R.Lines.front();
    }
  }
}

} // namespace
