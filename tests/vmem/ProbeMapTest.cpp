// The probing map against a plain count of adds per key: after every step of
// seeded runs of adds and removals on small maps, whose runs of taken
// entries wrap around the end, each key finds its count and, while the count
// is 1, its value; every entry sits no further from its home than a probe
// goes without meeting an empty entry.
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using VirtMem::ProbeEntry;
using VirtMem::ProbeMap;

struct Expected {
  uint16_t Count = 0;
  uint16_t Value = 0;
};

testing::AssertionResult Agrees(const ProbeMap& M, const std::map<uint32_t, Expected>& Want) {
  for (const auto& [Key, E] : Want) {
    const ProbeEntry& Got = M.Entries[VirtMem::ProbeFind(M, Key)];
    if (Got.Count != E.Count || (E.Count != 0 && Got.Key != Key) ||
        (E.Count == 1 && Got.Value != E.Value) || (E.Count > 1 && Got.Value != 0))
      return testing::AssertionFailure() << "key " << Key << ": count " << Got.Count << " value "
                                         << Got.Value << ", want " << E.Count << " and " << E.Value;
  }
  uint32_t Taken = 0;
  for (uint32_t I = 0; I < (1u << M.Bits); ++I)
    Taken += M.Entries[I].Count != 0;
  uint32_t Keys = 0;
  for (const auto& KV : Want)
    Keys += KV.second.Count != 0;
  if (Taken != Keys)
    return testing::AssertionFailure() << Taken << " entries for " << Keys << " keys";
  return testing::AssertionSuccess();
}

struct MapCase {
  const char* Name;
  int Bits;
  uint32_t Keys;   // distinct keys drawn from
  uint32_t Stride; // keys are multiples of it, as descriptor addresses are
  int Steps;
};

class ProbeMapOracle : public testing::TestWithParam<MapCase> {};

TEST_P(ProbeMapOracle, CountsAndValuesAsAPlainMapAfterEveryStep) {
  const MapCase& C = GetParam();
  std::vector<ProbeEntry> Entries(size_t(1) << C.Bits);
  const ProbeMap M{Entries.data(), C.Bits};
  VirtMem::ProbeClear(M);
  std::map<uint32_t, Expected> Want;
  std::mt19937 Gen(C.Bits * 7919u + C.Keys);
  int Erased = 0;
  uint32_t Live = 0; // keys with a count
  for (int Step = 0; Step < C.Steps; ++Step) {
    const uint32_t Key = (1 + Gen() % C.Keys) * C.Stride;
    Expected& E = Want[Key];
    // Mostly keys of one add, as the maps hold; a free entry always stays.
    const bool Add = E.Count == 0 ? Live + 1 < Entries.size() : Gen() % 3 == 0;
    if (Add) {
      const uint16_t Value = uint16_t(1 + Gen() % 1000);
      VirtMem::ProbeAdd(M, Key, Value);
      E.Value = E.Count == 0 ? Value : 0;
      Live += E.Count == 0;
      ++E.Count;
    } else if (E.Count != 0) {
      const uint16_t Value = E.Count == 1 ? E.Value : uint16_t(Gen() % 3);
      VirtMem::ProbeRemove(M, Key, Value);
      Erased += E.Count == 1;
      Live -= E.Count == 1;
      --E.Count;
      if (E.Count == 1) E.Value = 0; // which add stayed is not known
      if (E.Count == 0) E.Value = 0;
    }
    ASSERT_TRUE(Agrees(M, Want)) << "step " << Step;
  }
  EXPECT_GT(Erased, C.Steps / 10);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProbeMapOracle,
                         testing::Values(MapCase{"SixteenEntriesCrowded", 4, 14, 1, 20000},
                                         MapCase{"SixteenEntriesStrided", 4, 30, 24, 20000},
                                         MapCase{"AThousandEntries", 10, 600, 24, 8000},
                                         MapCase{"EdgeKeys", 12, 3000, 131072, 4000}),
                         [](const testing::TestParamInfo<MapCase>& Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
