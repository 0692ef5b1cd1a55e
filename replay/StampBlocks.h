// The frames' stamps by list position, with the least stamp of each block of
// kBlock positions beside them, so that the choice of a victim reads the
// blocks' least stamps and one block, not every stamp.
//
// Invariants: Low[B] is the least of Stamp[kBlock * B ..]; the positions past
// the frames hold kPad, above every stamp a frame may have. The victim is the
// first position of the first block whose least is the least of all: the
// first position in list order with the least stamp, as a plain walk finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace replay {

class StampBlocks {
public:
  static constexpr size_t kBlock = 16;
  static constexpr int32_t kPad = INT32_MAX;

  // Frames positions, every stamp Initial.
  StampBlocks(size_t Frames, int32_t Initial);

  int32_t operator[](size_t At) const { return Stamp[At]; }
  void Set(size_t At, int32_t To);
  // The first position with the least stamp.
  size_t Least() const;

private:
  void Refresh(size_t Block);

  std::vector<int32_t> Stamp, Low;
};

} // namespace replay
