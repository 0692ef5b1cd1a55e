// The probing map's slow paths: clearing it, and closing the gap that an
// entry leaves.
#include "vmem/ProbeMap.h"

namespace VirtMem {

void ProbeClear(const ProbeMap& M) {
  for (uint32_t I = 0; I < (1u << M.Bits); ++I)
    M.Entries[I] = ProbeEntry{0, 0, 0};
}

void ProbeErase(const ProbeMap& M, uint32_t I) {
  for (uint32_t J = ProbeNext(M, I); M.Entries[J].Count != 0; J = ProbeNext(M, J)) {
    const uint32_t Home = ProbeHome(M, M.Entries[J].Key);
    // Entry J stays when its home lies cyclically in (I, J].
    const bool Stays = I <= J ? (I < Home && Home <= J) : (I < Home || Home <= J);
    if (Stays) continue;
    M.Entries[I] = M.Entries[J];
    I = J;
  }
  M.Entries[I] = ProbeEntry{0, 0, 0};
}

} // namespace VirtMem
