// The manager's allocator against the plain walks of FreeTableOracle.h, run
// side by side on long random sequences: every result of Possess and every
// byte of the table in page 0 must agree after every step. The sequences go
// through phases that fill pages with small blocks, punch holes in them until
// all 511 nodes are in use and every release or growth reclaims one, grow the
// space to its 512 pages, and hand out and give back blocks of 0 bytes.
#include "tests/vmem/FreeTableHelpers.h"
#include "tests/vmem/FreeTableOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace freetabletest;

// Where a byte of the table lies, by field.
std::string FieldAt(size_t Byte) {
  std::ostringstream O;
  if (Byte < 2)
    O << "Cursor";
  else if (Byte < 514)
    O << "NodeUsed[" << Byte - 2 << "]";
  else if (Byte < 578)
    O << "Heads[" << (Byte - 514) / 2 << "]";
  else
    O << "Nodes[" << (Byte - 578) / 8 << "] byte " << (Byte - 578) % 8;
  return O.str();
}

struct Live {
  VirtualPtr P;
  uint16_t Size;
};

enum class Phase { Fill, Punch, Churn, Grow, Drain };
constexpr int kPhaseCount = 5;

struct OracleCase {
  const char* Name;
  uint32_t Heap;
  uint16_t Ems;
  uint32_t Seed;
  int Steps;
};

void PrintTo(const OracleCase& C, std::ostream* O) {
  *O << C.Name;
}

class AllocOracle : public ::testing::TestWithParam<OracleCase> {
protected:
  std::mt19937 Gen{GetParam().Seed};
  oracle::Reference Ref{};
  std::vector<Live> Blocks;
  int FullSteps = 0;

  uint32_t Pick(uint32_t Lo, uint32_t Hi) {
    return std::uniform_int_distribution<uint32_t>(Lo, Hi)(Gen);
  }

  uint16_t SizeFor(Phase Ph) {
    if (Pick(0, 29) == 0) return 0;
    switch (Ph) {
    case Phase::Fill:
    case Phase::Punch:
      return uint16_t(Pick(1, Pick(0, 3) == 0 ? 300 : 40));
    case Phase::Grow:
      return uint16_t(Pick(4000, PageSize));
    default:
      return uint16_t(Pick(0, 3) == 0 ? Pick(1, PageSize) : Pick(1, 600));
    }
  }

  // The share of the steps that give a block back, per phase.
  uint32_t ReleasePercent(Phase Ph) const {
    switch (Ph) {
    case Phase::Fill:
      return 10;
    case Phase::Punch:
      return 75;
    case Phase::Grow:
      return 20;
    case Phase::Drain:
      return 90;
    default:
      return 50;
    }
  }

  bool FreeNodeBesideCursor() const {
    for (uint16_t N = 1; N < NodeCount; ++N)
      if (N != Ref.T.Cursor && !Ref.T.NodeUsed[N]) return true;
    return false;
  }

  testing::AssertionResult Compare(int Step, const std::string& What) {
    if (HighPage != Ref.HighPage)
      return testing::AssertionFailure() << "step " << Step << " (" << What << "): HighPage "
                                         << HighPage << ", the walks " << Ref.HighPage;
    const std::vector<uint8_t> Got = TableBytesInPage0();
    const auto* Want = reinterpret_cast<const uint8_t*>(&Ref.T);
    for (size_t I = 0; I < Got.size(); ++I)
      if (Got[I] != Want[I])
        return testing::AssertionFailure()
               << "step " << Step << " (" << What << "): table byte " << I << " (" << FieldAt(I)
               << ") is " << int(Got[I]) << ", the walks leave " << int(Want[I]);
    return testing::AssertionSuccess();
  }

  testing::AssertionResult OneStep(int Step, Phase Ph) {
    std::ostringstream What;
    if (!Blocks.empty() && Pick(0, 99) < ReleasePercent(Ph)) {
      const size_t I = Pick(0, uint32_t(Blocks.size() - 1));
      const Live B = Blocks[I];
      Blocks[I] = Blocks.back();
      Blocks.pop_back();
      What << "Depossess(" << PageOf(B.P) << ":" << OffsetOf(B.P) << ", " << B.Size << ")";
      VirtualPtr Mine = B.P, Theirs = B.P;
      Depossess(Mine, B.Size);
      oracle::Depossess(Ref, Theirs, B.Size);
      if (Mine != Nil)
        return testing::AssertionFailure()
               << "step " << Step << ": " << What.str() << " left P set";
    } else {
      const uint16_t Size = SizeFor(Ph);
      What << "Possess(" << Size << ")";
      const VirtualPtr Mine = Possess(Size);
      const VirtualPtr Theirs = oracle::Possess(Ref, Size);
      if (Mine != Theirs)
        return testing::AssertionFailure()
               << "step " << Step << ": " << What.str() << " gave " << PageOf(Mine) << ":"
               << OffsetOf(Mine) << ", the walks " << PageOf(Theirs) << ":" << OffsetOf(Theirs);
      if (Mine != Nil) Blocks.push_back({Mine, Size});
    }
    return Compare(Step, What.str());
  }
};

TEST_P(AllocOracle, EveryResultAndEveryTableByteAsTheWalksGiveThem) {
  const OracleCase& C = GetParam();
  Manager M(C.Heap, C.Ems);
  std::memcpy(&Ref.T, TableBytesInPage0().data(), sizeof(FreeTable));
  Ref.HighPage = HighPage;

  Phase Ph = Phase::Fill;
  for (int Step = 1; Step <= C.Steps; ++Step) {
    if (Step % 1500 == 0) Ph = Phase(Pick(0, kPhaseCount - 1));
    // Fill until the nodes run out, then punch holes while they stay out.
    if (Ph == Phase::Fill && Blocks.size() > 3000) Ph = Phase::Punch;
    if (!FreeNodeBesideCursor()) ++FullSteps;
    ASSERT_TRUE(OneStep(Step, Ph));
  }
  while (!Blocks.empty())
    ASSERT_TRUE(OneStep(C.Steps + 1, Phase::Drain));

  // The sequence went where it was meant to go.
  EXPECT_GT(FullSteps, C.Steps / 5) << "steps with every node in use";
  EXPECT_GT(Ref.Reclaims, 1000u);
  EXPECT_GT(Ref.BothNeighboursOneNode, 0u);
  EXPECT_EQ(Ref.HighPage, 511);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AllocOracle,
                         ::testing::Values(OracleCase{"SmallPoolSeed1", kSmallHeap, 0, 1, 40000},
                                           OracleCase{"SmallPoolSeed2", kSmallHeap, 0, 2, 40000},
                                           OracleCase{"LargePoolSeed3", kLargeHeap, 0, 3, 40000},
                                           OracleCase{"FourFramesSeed4", 40000, 0, 4, 40000}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
