#include "replay/StampBlocks.h"

#include <algorithm>

namespace replay {

StampBlocks::StampBlocks(size_t Frames, int32_t Initial)
    : Stamp((Frames + kBlock - 1) / kBlock * kBlock, kPad), Low(Stamp.size() / kBlock, kPad) {
  std::fill(Stamp.begin(), Stamp.begin() + long(Frames), Initial);
  for (size_t B = 0; B < Low.size(); ++B)
    Refresh(B);
}

void StampBlocks::Refresh(size_t Block) {
  const int32_t* S = Stamp.data() + Block * kBlock;
  int32_t L = S[0];
  for (size_t I = 1; I < kBlock; ++I)
    L = S[I] < L ? S[I] : L;
  Low[Block] = L;
}

void StampBlocks::Set(size_t At, int32_t To) {
  const int32_t Was = Stamp[At];
  Stamp[At] = To;
  int32_t& L = Low[At / kBlock];
  // A stamp that falls may become its block's least; one that rises from
  // the least may leave another there.
  if (To < L)
    L = To;
  else if (Was == L && To > Was)
    Refresh(At / kBlock);
}

size_t StampBlocks::Least() const {
  const size_t B = size_t(std::min_element(Low.begin(), Low.end()) - Low.begin());
  const int32_t* S = Stamp.data() + B * kBlock;
  size_t I = 0;
  while (S[I] != Low[B])
    ++I;
  return B * kBlock + I;
}

} // namespace replay
