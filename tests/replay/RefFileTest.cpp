// The reader of reference strings: what it makes of a good string (each
// event with the clock at it, the most pages stayed at once), and one line
// for each way a string can be wrong.
#include "tests/replay/RefBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using refbuilder::Builder;
using replay::Op;

TEST(RefFile, DecodesEventsWithTheClockAtEach) {
  Builder B{2, 2, {}};
  // Thirteen records but nine events, since the four tick records only move the clock. Both stays
  // are undone because Parse ends the string as shut down by default, and such a string may leave
  // none open.
  B.Read(1).Ticks(3).Write(2).Stay(3).Stay(0).UnStay(3).Reset().Read(1).Growth(4).UnStay(0);
  replay::RefString S;
  std::string Message;
  ASSERT_TRUE(B.Parse(S, Message)) << Message;
  EXPECT_EQ(S.Conventional, 2);
  EXPECT_EQ(S.Ems, 2);
  EXPECT_EQ(S.Pages, 4);
  EXPECT_EQ(S.FinalPages, 5);
  // Pages 3 and 0 are held together until the UnStay of 3.
  EXPECT_EQ(S.MostStays, 2);
  EXPECT_TRUE(S.ShutDown);
  struct Want {
    Op Kind;
    uint16_t Page;
    int32_t Clock;
  };
  // A use advances the clock before its event takes the value: the first read is at 1, then three
  // ticks and the write's own make 5. UnStay and Growth move it only by the tick record that
  // Builder puts before them. The read right after the reset stays at 0.
  const std::vector<Want> Expected = {{Op::Read, 1, 1}, {Op::Write, 2, 5},  {Op::Stay, 3, 6},
                                      {Op::Stay, 0, 7}, {Op::UnStay, 3, 8}, {Op::Reset, 0, 0},
                                      {Op::Read, 1, 0}, {Op::Growth, 4, 1}, {Op::UnStay, 0, 2}};
  // Fatal, so that the loop cannot index past a shorter event list.
  ASSERT_EQ(S.Events.size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) {
    EXPECT_EQ(S.Events[I].Kind, Expected[I].Kind) << I;
    EXPECT_EQ(S.Events[I].Page, Expected[I].Page) << I;
    EXPECT_EQ(S.Events[I].Clock, Expected[I].Clock) << I;
  }
}

TEST(RefFile, ACutRunMayEndWithStaysOpen) {
  Builder B{3, 0, {}};
  B.Stay(0).Read(1);
  const std::string Bytes = B.Bytes(host::refs::kCut);
  replay::RefString S;
  std::string Message;
  ASSERT_TRUE(replay::ParseRefString(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(),
                                     S, Message))
      << Message;
  EXPECT_FALSE(S.ShutDown);
  // Page 0 holds one frame to the end, and the read of page 1 needs another.
  EXPECT_EQ(replay::LeastFrames(S), 2);
}

TEST(RefFile, RefusesEveryWrongString) {
  // The edits below count on this layout: 8 bytes of magic, then version at 8, conventional frames
  // at 10, EMS frames at 12 and pages at 14. The one record is at 16, the end record at 18, the
  // count at 20 and the check at 24.
  const std::string Good = Builder{3, 0, {}}.Read(1).Bytes();
  auto Edit = [&](size_t At, char To) {
    std::string B = Good;
    B[At] = To;
    return B;
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Says;
  };
  // Edited bytes keep the old trailer, so the changed record, still a well-formed read, is caught
  // by the check alone. Strings made afresh by Builder carry a matching count and check, so their
  // refusal must come from the rule that the record breaks.
  const Case kCases[] = {
      {"empty", "", "truncated"},
      {"header cut", Good.substr(0, 10), "truncated"},
      {"foreign", "PK\x03\x04 not ours at all", "not a reference string"},
      {"other version", Edit(8, 2), "version 2"},
      {"odd EMS frames", Edit(12, 1), "corrupt header"},
      {"no conventional frame", Edit(10, 0), "corrupt header"},
      {"record cut", Good.substr(0, 17), "truncated"},
      {"no end", Good.substr(0, 18), "truncated"},
      {"trailer cut", Good.substr(0, Good.size() - 1), "truncated"},
      {"count wrong", Edit(20, 9), "the trailer counts"},
      {"check wrong", Edit(24, 0), "do not match their check"},
      {"a record changed", Edit(16, 2), "do not match their check"},
      {"bytes after the end", Good + "xy", "truncated"},
      {"an end before the end", Builder{3, 0, {}}.Add(host::refs::kEnd).Bytes(), "before the end"},
      {"unknown end", Edit(18, 5), "unknown kind"},
      {"page past the highest", Builder{3, 0, {}}.Read(3).Bytes(), "does not exist"},
      {"growth out of order", Builder{3, 0, {}}.Growth(5).Bytes(), "growth to page 5"},
      {"zero ticks", Builder{3, 0, {}}.Ticks(0).Bytes(), "zero ticks"},
      {"reset with an argument", Builder{3, 0, {}}.Add(host::refs::kReset | 1).Bytes(), "reset"},
      {"stay never ended", Builder{3, 0, {}}.Stay(2).Bytes(), "never ended"},
  };
  for (const Case& C : kCases) {
    replay::RefString S;
    std::string Message;
    EXPECT_FALSE(replay::ParseRefString(reinterpret_cast<const uint8_t*>(C.Bytes.data()),
                                        C.Bytes.size(), S, Message))
        << C.Name;
    // Says is only a fragment of the message, but it ties each refusal to its own cause.
    EXPECT_NE(Message.find(C.Says), std::string::npos) << C.Name << ": " << Message;
    EXPECT_EQ(Message.find('\n'), std::string::npos) << C.Name;
  }
}

} // namespace
