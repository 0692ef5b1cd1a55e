// Keeps more blocks in virtual memory than the PC's frames hold: powers the
// PC on, starts the manager, fills each block with its own pattern, reads
// every block back, and ends with 0 only when all of them came back intact.
// It leaves the manager's two work files in the current folder.
#include "pc/Console.h"
#include "pc/Machine.h"
#include "vmem/Deref.h"
#include "vmem/PoolStats.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Two blocks to a page: 600 of them need more pages than the default PC has
// frames, so reading them back brings pages in from the swap file.
constexpr uint16_t kBlockBytes = 3000;
constexpr int kBlocks = 600;

// The block's bytes where the manager keeps its page now; valid until the
// next call of the manager.
uint8_t* BytesOf(VirtMem::VirtualPtr P, VirtMem::AccessMode Mode) {
  return VirtMem::Deref(VirtMem::PageOf(P), VirtMem::OffsetOf(P), Mode).Host();
}

uint8_t Pattern(int Block, int I) {
  return uint8_t(Block * 7 + I);
}

} // namespace

int main() {
  // The PC comes first: the manager takes its frames from the PC's heap and
  // its EMS board. Turbo: the manager's alarm tones take no time.
  pc::MachineProfile Pc;
  Pc.Turbo = true;
  pc::PowerOn(Pc);
  VirtMem::InitVirtual(false);

  std::vector<VirtMem::VirtualPtr> Blocks;
  for (int B = 0; B < kBlocks; ++B) {
    const VirtMem::VirtualPtr P = VirtMem::Possess(kBlockBytes);
    if (P == VirtMem::Nil) break;
    uint8_t* Bytes = BytesOf(P, VirtMem::amWrite);
    for (int I = 0; I < kBlockBytes; ++I)
      Bytes[I] = Pattern(B, I);
    Blocks.push_back(P);
  }

  int Bad = 0;
  for (int B = 0; B < int(Blocks.size()); ++B) {
    const uint8_t* Bytes = BytesOf(Blocks[B], VirtMem::amRead);
    for (int I = 0; I < kBlockBytes; ++I)
      if (Bytes[I] != Pattern(B, I)) {
        ++Bad;
        break;
      }
  }
  const VirtMem::PagingCounts Paging = VirtMem::PagingSoFar();
  for (VirtMem::VirtualPtr& P : Blocks)
    VirtMem::Depossess(P, kBlockBytes);
  VirtMem::DoneVirtual();

  pc::WriteInt(int32_t(Blocks.size()));
  pc::WriteStr(" blocks, ");
  pc::WriteInt(Bad);
  pc::WriteStr(" bad; page faults: ");
  pc::WriteInt(int32_t(Paging.PageIns));
  pc::WriteLn();
  pc::PowerOff();
  return Bad == 0 && int(Blocks.size()) == kBlocks ? 0 : 1;
}
