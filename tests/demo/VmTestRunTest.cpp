// The demonstration run in-process on test PCs with fixed seeds: the numbers
// it shows against the generator's own draws, both sides of the second-link
// test, the state its steps leave, and the end of a run that gets no record.
#include "demo/VmTest.h"
#include "pc/Console.h"
#include "pc/Random.h"
#include "tests/demo/VmTestListing.h"
#include "tests/support/TestPc.h"
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vmtestlisting;

pc::MachineProfile ProfileWithSeed(uint32_t Seed, bool Ems) {
  pc::MachineProfile P = testpc::TestProfile();
  P.RandomSeed = Seed;
  P.Ems.Installed = Ems;
  return P;
}

// The nine numbers the generator gives after seeding, in the order of the words.
std::vector<uint32_t> Draws(const pc::MachineProfile& P) {
  testpc::ScopedPc Pc(P);
  pc::Randomize();
  std::vector<uint32_t> D;
  D.reserve(9);
  for (int I = 0; I < 9; ++I)
    D.push_back(pc::Random(32767));
  return D;
}

TEST(VmTestRun, ShowsEachWordsOwnNumberAndTheSmallestFirstForManySeeds) {
  int Even = 0, Odd = 0;
  for (uint32_t Seed = 1; Seed <= 16; ++Seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << Seed);
    const pc::MachineProfile P = ProfileWithSeed(Seed, Seed % 2 == 0);
    Listing L;
    {
      testpc::ScopedPc Pc(P);
      VmTest::Run();
      const std::string& Text = pc::ConsoleText();
      EXPECT_EQ(Text.find("static sheets remain."), std::string::npos);
      L = ParseListing(testpc::ConsoleLines());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectListingRules(L));
    // Drawn for "A" first and "street." last; printed from "street." on.
    std::vector<uint32_t> Want = Draws(P);
    std::reverse(Want.begin(), Want.end());
    Want[0] = *std::min_element(Want.begin(), Want.end());
    EXPECT_EQ(L.Numbers, Want);
    (L.Numbers[1] % 2 == 0 ? Even : Odd)++;
  }
  EXPECT_GT(Even, 0) << "some seed must show the second-link line";
  EXPECT_GT(Odd, 0) << "some seed must leave it out";
}

TEST(VmTestRun, StepsLeaveEveryStayUndoneAndEveryRecordReleased) {
  testpc::ScopedPc Pc(ProfileWithSeed(7, true));
  pc::Randomize();
  VirtMem::InitVirtual(false);
  const std::vector<uint8_t> Page0(VirtMem::Table.As<uint8_t>().Host(),
                                   VirtMem::Table.As<uint8_t>().Host() +
                                       sizeof(VirtMem::FreeTable));
  VmTest::Sentence.Assign("A dog and a cat ran down the street.");
  VmTest::Counter = 1;
  VmTest::Head = VirtMem::Nil;
  VmTest::BuildWords();
  EXPECT_EQ(VmTest::Counter, 9);
  EXPECT_EQ(VmTest::Sentence.View(), "street.");
  EXPECT_EQ(VirtMem::CountStaticSheets(), 1) << "only the table's own stay";
  VmTest::BuildLastWord();
  EXPECT_EQ(VmTest::Counter, 10);
  EXPECT_EQ(VmTest::Sentence.View(), "");
  EXPECT_EQ(VmTest::Head, VmTest::Cur);
  VmTest::TestSecondLink();
  VmTest::MinimumPass();
  EXPECT_EQ(VmTest::Cur, VirtMem::Nil);
  EXPECT_EQ(VirtMem::CountStaticSheets(), 1);
  VmTest::PrintAndRelease();
  EXPECT_EQ(VmTest::Cur, VirtMem::Nil);
  EXPECT_EQ(VmTest::Head, VirtMem::Nil);
  EXPECT_EQ(VirtMem::CountStaticSheets(), 1);
  // Every record came back, so the table is as the build left it, but for
  // the cursor that handed out nodes on the way.
  std::vector<uint8_t> Now(VirtMem::Table.As<uint8_t>().Host(),
                           VirtMem::Table.As<uint8_t>().Host() + sizeof(VirtMem::FreeTable));
  EXPECT_TRUE(std::equal(Now.begin() + 2, Now.end(), Page0.begin() + 2));
  VirtMem::DoneVirtual();
}

TEST(VmTestRun, MinWordKeepsTheSmaller) {
  uint16_t X = 10;
  VmTest::MinWord(X, 11);
  EXPECT_EQ(X, 10);
  VmTest::MinWord(X, 10);
  EXPECT_EQ(X, 10);
  VmTest::MinWord(X, 3);
  EXPECT_EQ(X, 3);
}

// A space that cannot grow: all 512 pages exist and every block is taken.
void FillTheSpace() {
  VirtMem::InitVirtual(false);
  for (int I = 1; I <= 511; ++I)
    VirtMem::Possess(VirtMem::PageSize);
  VmTest::Sentence.Assign("A dog and a cat ran down the street.");
  VmTest::Counter = 1;
  VmTest::Head = VirtMem::Nil;
}

pc::MachineProfile FullSpaceProfile() {
  pc::MachineProfile P = testpc::TestProfile();
  P.HeapBytes = 100000;
  P.Ems.TotalPages = 308;
  P.Ems.FreePages = 300;
  return P;
}

TEST(VmTestRunDeathTest, NoRecordForAWordEndsTheRunWithError203) {
  testpc::ScopedPc Pc(FullSpaceProfile());
  EXPECT_EXIT(
      {
        FillTheSpace();
        VmTest::BuildWords();
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at NewRecord\\.");
}

TEST(VmTestRunDeathTest, NoRecordForTheLastWordEndsTheRunWithError203) {
  testpc::ScopedPc Pc(FullSpaceProfile());
  EXPECT_EXIT(
      {
        FillTheSpace();
        VmTest::Sentence.Assign("street.");
        VmTest::BuildLastWord();
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at NewRecord\\.");
}

} // namespace
