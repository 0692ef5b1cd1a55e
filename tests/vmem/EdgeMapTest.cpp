// The edge map against a plain list of the adds not yet removed: seeded runs
// of adds and removals, on keys spread over the map and on keys that share a
// few buckets, so that buckets fill and spill, keys are added more than once
// and spilled adds are removed. After every step every key's answer is the
// one its adds allow: none when nothing has the key, its one node when one
// add has it and its bucket never had to forget one, unknown otherwise. The
// vector comparisons agree with the plain loops throughout.
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace VirtMem;

struct Added {
  uint32_t Key;
  uint16_t Node;
  bool Slotted; // in a slot of its bucket, not one of its spilled adds
};

// The map's rules on a plain list: an add takes a slot while its bucket has
// a free one; a removal takes the slotted add of that key and node if there
// is one, else a spilled one.
struct Oracle {
  std::vector<Added> Live;

  uint32_t SlottedIn(uint32_t Home) const {
    return uint32_t(std::count_if(Live.begin(), Live.end(), [&](const Added& A) {
      return A.Slotted && EdgeHomeOf(A.Key) == Home;
    }));
  }
  uint32_t SpilledIn(uint32_t Home) const {
    return uint32_t(std::count_if(Live.begin(), Live.end(), [&](const Added& A) {
      return !A.Slotted && EdgeHomeOf(A.Key) == Home;
    }));
  }
  void Add(uint32_t Key, uint16_t Node) {
    Live.push_back({Key, Node, SlottedIn(EdgeHomeOf(Key)) < kEdgeSlots});
  }
  void Remove(uint32_t Key, uint16_t Node) {
    auto Is = [&](bool Slotted) {
      return [=](const Added& A) { return A.Key == Key && A.Node == Node && A.Slotted == Slotted; };
    };
    auto It = std::find_if(Live.begin(), Live.end(), Is(true));
    if (It == Live.end()) It = std::find_if(Live.begin(), Live.end(), Is(false));
    ASSERT_NE(It, Live.end());
    Live.erase(It);
  }
  // What EdgeFind must answer for Key.
  uint16_t Answer(uint32_t Key) const {
    std::vector<uint16_t> Slotted;
    for (const Added& A : Live)
      if (A.Slotted && A.Key == Key) Slotted.push_back(A.Node);
    if (SpilledIn(EdgeHomeOf(Key)) != 0 || Slotted.size() > 1) return kEdgeUnknown;
    return Slotted.empty() ? 0 : Slotted[0];
  }
};

// Keys whose home is one of the first Buckets buckets met, Count of them in
// all, dealt round the buckets; with Buckets 0, keys of page and offset
// spread over the whole map. Keys near the free slot's value and with the
// top bit set are among the candidates.
std::vector<uint32_t> KeysFor(uint32_t Buckets, uint32_t Count, std::mt19937& Gen) {
  std::vector<uint32_t> Keys;
  if (Buckets == 0) {
    for (uint32_t I = 0; I < Count; ++I)
      Keys.push_back(((Gen() % 512) << 17) ^ (Gen() % 16384));
    return Keys;
  }
  std::vector<uint32_t> Homes;
  for (uint32_t Candidate = 0xFFFFFFFE; Keys.size() < Count; Candidate -= 7) {
    const uint32_t Home = EdgeHomeOf(Candidate);
    auto At = std::find(Homes.begin(), Homes.end(), Home);
    if (At == Homes.end() && Homes.size() < Buckets) {
      Homes.push_back(Home);
      At = Homes.end() - 1;
    }
    // Dealt round: bucket i takes its next key when the keys so far are i mod Buckets.
    if (At != Homes.end() && uint32_t(At - Homes.begin()) == Keys.size() % Buckets)
      Keys.push_back(Candidate);
  }
  return Keys;
}

struct RunCase {
  const char* Name;
  uint32_t Buckets; // buckets the keys share; 0: spread over the map
  uint32_t Keys;
  uint16_t Nodes;   // nodes drawn from 1 to Nodes: few make repeated pairs
  uint32_t MaxLive; // adds not yet removed, at most
  int Steps;
};

void PrintTo(const RunCase& C, std::ostream* O) {
  *O << C.Name;
}

class EdgeMapOracle : public testing::TestWithParam<RunCase> {};

TEST_P(EdgeMapOracle, AnswersAsThePlainListAllowsAfterEveryStep) {
  const RunCase& C = GetParam();
  std::mt19937 Gen(C.Keys * 7919u + C.Buckets);
  const std::vector<uint32_t> Keys = KeysFor(C.Buckets, C.Keys, Gen);
  auto M = std::make_unique<EdgeMap>();
  std::memset(M.get(), 0, sizeof *M); // as the index's rebuild leaves it
  EdgeClear(*M);
  Oracle Want;
  int Spills = 0, SpilledRemovals = 0, Repeats = 0, Unknowns = 0, Named = 0;
  for (int Step = 0; Step < C.Steps; ++Step) {
    const bool Add = Want.Live.empty() || (Want.Live.size() < C.MaxLive && Gen() % 2 == 0);
    uint32_t Key;
    if (Add) {
      Key = Keys[Gen() % Keys.size()];
      const uint16_t Node = uint16_t(1 + Gen() % C.Nodes);
      Repeats += std::any_of(Want.Live.begin(), Want.Live.end(),
                             [&](const Added& A) { return A.Key == Key; });
      Want.Add(Key, Node);
      Spills += !Want.Live.back().Slotted;
      EdgeAdd(*M, Key, Node);
    } else {
      const Added A = Want.Live[Gen() % Want.Live.size()];
      Key = A.Key;
      const uint32_t Spilled = Want.SpilledIn(EdgeHomeOf(Key));
      ASSERT_NO_FATAL_FAILURE(Want.Remove(A.Key, A.Node));
      SpilledRemovals += Want.SpilledIn(EdgeHomeOf(Key)) < Spilled;
      EdgeRemove(*M, A.Key, A.Node);
    }
    const EdgeBucket& B = M->Buckets[EdgeHomeOf(Key)];
    ASSERT_EQ(B.Spilled, Want.SpilledIn(EdgeHomeOf(Key))) << "step " << Step;
    ASSERT_EQ(EdgeMatch(B, Key), EdgeMatchPlain(B, Key)) << "step " << Step;
    ASSERT_EQ(EdgeMatch(B, kEdgeEmpty), EdgeMatchPlain(B, kEdgeEmpty)) << "step " << Step;
    for (const uint32_t K : Keys) {
      const uint16_t Got = EdgeFind(*M, K);
      ASSERT_EQ(Got, Want.Answer(K)) << "step " << Step << " key " << K;
      // What a caller relies on, whatever the buckets: a node named is the
      // key's only one, and none named means none has it.
      const auto Has = std::count_if(Want.Live.begin(), Want.Live.end(),
                                     [&](const Added& A) { return A.Key == K; });
      if (Got == 0) {
        ASSERT_EQ(Has, 0) << "step " << Step << " key " << K;
      } else if (Got != kEdgeUnknown) {
        ASSERT_EQ(Has, 1) << "step " << Step << " key " << K;
        ++Named;
      } else {
        ++Unknowns;
      }
    }
  }
  // The run went where it was meant to.
  if (C.Buckets != 0) {
    EXPECT_GT(Spills, 0);
    EXPECT_GT(SpilledRemovals, 0);
    EXPECT_GT(Unknowns, 0);
  }
  EXPECT_GT(Repeats, 0);
  EXPECT_GT(Named, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, EdgeMapOracle,
                         testing::Values(RunCase{"Spread", 0, 120, 511, 90, 8000},
                                         RunCase{"OneBucket", 1, 12, 511, 10, 20000},
                                         RunCase{"OneBucketFewNodes", 1, 3, 3, 12, 20000},
                                         RunCase{"ThreeBuckets", 3, 24, 40, 20, 20000},
                                         RunCase{"FourBucketsNearlyFull", 4, 20, 511, 17, 20000}),
                         [](const testing::TestParamInfo<RunCase>& I) { return I.param.Name; });

TEST(EdgeMap, AClearedMapKnowsNoKeyNotEvenThoseOfZeroedMemory) {
  auto M = std::make_unique<EdgeMap>();
  std::memset(M.get(), 0, sizeof *M);
  EdgeClear(*M);
  for (const uint32_t Key : {0u, 1u, 0x20000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu})
    EXPECT_EQ(EdgeFind(*M, Key), 0) << Key;
  EdgeAdd(*M, 0, 7);
  EXPECT_EQ(EdgeFind(*M, 0), 7);
}

// Buckets of keys and nodes drawn from few values, among them the probe's,
// the free slot's and ones past the sign bit, where a signed comparison or a
// lane of the wrong width goes wrong.
TEST(EdgeMap, VectorComparisonsAgreeWithThePlainLoops) {
  constexpr uint32_t kKeys[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0x8001FFFE, 0xFFFFFFFE, kEdgeEmpty};
  constexpr uint16_t kNodes[] = {0, 1, 2, 511, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  std::mt19937 Gen(21);
  for (int Round = 0; Round < 4000; ++Round) {
    EdgeBucket B{};
    for (uint32_t S = 0; S < kEdgeSlots; ++S) {
      B.Key[S] = kKeys[Gen() % std::size(kKeys)];
      B.Node[S] = kNodes[Gen() % std::size(kNodes)];
    }
    B.Node[kEdgeSlots] = kNodes[Gen() % std::size(kNodes)];
    B.Spilled = kNodes[Gen() % std::size(kNodes)];
    const uint32_t Key = kKeys[Gen() % std::size(kKeys)];
    const uint16_t Node = kNodes[Gen() % std::size(kNodes)];
    ASSERT_EQ(EdgeMatch(B, Key), EdgeMatchPlain(B, Key)) << "round " << Round;
    ASSERT_EQ(EdgePairMatch(B, Key, Node), EdgePairMatchPlain(B, Key, Node)) << "round " << Round;
  }
}

TEST(EdgeMap, SetsBitIForSlotI) {
  EdgeBucket B{{5, 0x80000000, 5, kEdgeEmpty}, {3, 0x8000, 4, 0, 0}, 0};
  EXPECT_EQ(EdgeMatch(B, 5), 0x5u);
  EXPECT_EQ(EdgeMatch(B, 0x80000000), 0x2u);
  EXPECT_EQ(EdgeMatch(B, kEdgeEmpty), 0x8u);
  EXPECT_EQ(EdgeMatch(B, 6), 0x0u);
  EXPECT_EQ(EdgePairMatch(B, 5, 4), 0x4u);
  EXPECT_EQ(EdgePairMatch(B, 0x80000000, 0x8000), 0x2u);
  EXPECT_EQ(EdgePairMatch(B, 5, 0x8000), 0x0u);
}

} // namespace
