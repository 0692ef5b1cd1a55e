// The PC's own memory is one block of plain host memory; a bank that an EMS
// window shows elsewhere only has its table entry changed, and restoring the
// entry makes the PC's memory under the window reappear exactly as it was:
// nothing is copied either way, and no host mapping call is made.
#include "pc/RealMemory.h"

#include "host/HostMemory.h"
#include "pc/FarPtr.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

uint32_t CheckedBank(uint32_t L) {
  if (MemoryBase == nullptr || L % kBankBytes != 0 || L >= kMemorySize) {
    std::fprintf(stderr, "Real memory: %05X is not the start of a bank of memory\n", unsigned(L));
    std::abort();
  }
  return L >> kBankShift;
}

// The start of the lowest bank at or above From that shows other memory.
uint32_t LowestShownElsewhere(uint32_t From) {
  for (uint32_t B = From; B < kBankCount; ++B)
    if (!ShowsOwnMemory(B)) return B * kBankBytes;
  return kMemorySize;
}

} // namespace

void RealMemoryOn() {
  if (MemoryBase != nullptr) RealMemoryOff();
  MemoryBase = host::TakeHostMemory(kMemorySize, "The PC's memory");
  for (uint32_t B = 0; B < kBankCount; ++B)
    BankBase[B] = MemoryBase + size_t(B) * kBankBytes;
  FlatLimit = kMemorySize;
  assert(FlatLimitHolds());
}

void RealMemoryOff() {
  if (MemoryBase == nullptr) return;
  FlatLimit = 0;
  for (uint8_t*& Base : BankBase)
    Base = nullptr;
  host::GiveHostMemory(MemoryBase);
  MemoryBase = nullptr;
}

void RealMemoryShow(uint32_t L, uint8_t* Host) {
  const uint32_t B = CheckedBank(L);
  BankBase[B] = Host;
  if (ShowsOwnMemory(B)) {
    if (L == FlatLimit) FlatLimit = LowestShownElsewhere(B + 1);
  } else if (L < FlatLimit) {
    FlatLimit = L;
  }
  assert(FlatLimitHolds());
}

void RealMemoryRestore(uint32_t L) {
  CheckedBank(L);
  RealMemoryShow(L, OwnHostAt(L));
}

} // namespace pc
