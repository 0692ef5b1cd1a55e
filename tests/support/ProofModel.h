// A plain model of the manager's promises, run side by side with the manager:
// random sequences of Possess, reads and writes under every mode, stays,
// UnStays and Depossess, each step checked against the model's copy of every
// page and by the invariant checker. The model tests and the fuzz target
// drive it; their choices come from a seeded generator or from input bytes.
//
// The model keeps to valid use: it dereferences only pages of live blocks,
// writes only through pointers that are still valid, undoes every stay, and
// never stays more pages than the pool can pin while it still pages.
#pragma once

#include "pc/FarPtr.h"
#include "pc/Machine.h"
#include "tests/support/Invariants.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace proof {

// The PC and pool a run starts on.
struct PoolConfig {
  std::string Name;
  uint16_t Conventional = 2; // conventional frames c
  uint16_t EmsPages = 0;     // 16 KiB pages the driver has free; 0: no driver
  bool Software = false;     // the driver copies pages on a map
  bool Version32 = false;    // driver version 3.2 in place of 4.0
  bool NoEms = false;        // InitVirtual(true) although a driver is there
  bool ToLimit = false;      // lean towards whole pages, to reach 512 pages
  bool ExpectPool = true;    // start-up must give exactly the frames above
};

// The heap that gives exactly Conventional frames beside 2 * EmsPages halves.
uint32_t HeapFor(uint16_t Conventional, uint16_t EmsPages);
pc::MachineProfile ProfileFor(const PoolConfig& Config);
// The pools of the normal run: 1 to 6 conventional frames, without EMS, with
// hardware and with software mapping, a 3.2 driver, NoEms, and two that grow
// to the 512-page limit.
const std::vector<PoolConfig>& StandardPools();

// Where a run's choices come from.
class Choices {
public:
  explicit Choices(uint64_t Seed) : Rng_(Seed), FromRng_(true) {}
  Choices(const uint8_t* Data, size_t Size) : Data_(Data), Size_(Size) {}
  // A number 0..N-1 (N >= 1); 0 once the input is used up.
  uint32_t Below(uint32_t N);
  bool Exhausted() const { return !FromRng_ && Pos_ >= Size_; }

private:
  std::mt19937_64 Rng_;
  bool FromRng_ = false;
  const uint8_t* Data_ = nullptr;
  size_t Size_ = 0;
  size_t Pos_ = 0;
};

struct RunFigures {
  uint64_t Steps = 0;
  uint64_t Possessed = 0;
  uint64_t NilPossess = 0;
  uint64_t Released = 0;
  uint64_t Stays = 0;
  uint64_t EmsStays = 0; // stays of a page that lay in expanded memory
  uint64_t UnStays = 0;
  uint64_t Reads = 0;
  uint64_t Writes = 0;
  int16_t MaxHighPage = 0;
  uint16_t MaxLive = 0;
  uint16_t MaxNodes = 0;          // the most nodes in use that a whole check saw
  uint32_t SwappedOutChecked = 0; // non-resident pages checked in VIRTUAL.MEM at the end
};

class Model {
public:
  // REQUIRES: the PC is powered on with ProfileFor(Config). Starts the manager.
  testing::AssertionResult Start(const PoolConfig& Config);
  // One random operation and the checks after it.
  testing::AssertionResult Step(Choices& C);
  // The invariants, every page's bytes, and a console without diagnostics.
  testing::AssertionResult CheckAll();
  // Undoes every stay the model holds.
  testing::AssertionResult UnStayAll();
  // Undoes the stays, gives every block back (the table then holds each page
  // as one free block, unless a node was lost), shuts the manager down and
  // checks "VIRTUAL.MEM".
  testing::AssertionResult Finish();

  // Every step checks what its call returned and what it read back. The
  // invariant walk runs after each InvariantsEvery-th step, and the walk with
  // every page's content check after each ContentEvery-th (1: every step);
  // Finish runs both whatever these say.
  uint32_t InvariantsEvery = 1;
  uint32_t ContentEvery = 1;
  // The console and the speaker as they stand now become the expected ones.
  void AcceptOutput();
  const RunFigures& Figures() const { return Figures_; }
  const PoolCensus& Census() const { return Census_; }
  std::vector<LiveBlock> LiveBlocks() const;

private:
  struct Block {
    VirtMem::VirtualPtr P;
    uint16_t Size;
    int Stays;
  };
  struct Held {
    size_t Block; // index into Blocks_
    pc::FarBytes Ptr;
  };
  using Page = std::array<uint8_t, 8192>;

  testing::AssertionResult DoPossess(Choices& C);
  testing::AssertionResult DoAccess(Choices& C, bool Write);
  testing::AssertionResult DoHeldWrite(Choices& C);
  testing::AssertionResult DoUnStay(size_t HeldIndex, Choices& C);
  testing::AssertionResult DoDepossess(Choices& C);
  testing::AssertionResult ReleaseAll();
  testing::AssertionResult CheckContents();
  // The first Bytes of the file Fd into Records_ in one read.
  bool ReadRecords(int Fd, size_t Bytes);
  testing::AssertionResult CheckQuiet();
  uint16_t PickSize(Choices& C);
  bool MayStay(uint16_t PageNo) const;
  bool TableCanMeet(uint16_t Size) const;
  bool FreeNodeBesideCursor() const;
  void FollowGrowth();
  void RemoveBlock(size_t I);

  PoolConfig Config_;
  PoolCensus Census_;
  std::vector<Block> Blocks_;
  std::vector<Held> Held_;
  std::vector<std::unique_ptr<Page>> Pages_; // one each, so that growth copies none
  // VIRTUAL.MEM as a check last read it: room for 512 records, taken at the
  // first check and never cleared, since every read fills what it checks.
  std::unique_ptr<uint8_t[]> Records_;
  std::vector<int> PageStays_;
  uint16_t StayedPages_ = 0; // pages other than 0 with stays of the model
  uint16_t MaxStayedPages_ = 0;
  bool MayHaveLost_ = false;
  std::string Console_;
  size_t Alarms_ = 0;
  size_t GrowthTones_ = 0;
  RunFigures Figures_;
};

} // namespace proof
