// Misuse the manager cannot go on from. The release builds trust a release
// as the interface lets them (the check walks the page's free list, which a
// release does not); the builds that assert the invariants check each one
// against the free-block table before it changes anything, so that a double
// or wrong release ends the run at once instead of handing one block out
// twice later.
#include "host/Descriptor.h"
#include "vmem/AllocTable.h"
#include "vmem/Diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace VirtMem {

namespace {

// Page 0's bytes that the table takes, from offset 1.
constexpr uint32_t kTableEnd = 1 + sizeof(FreeTable);

} // namespace

void EndOnMisuse(const char* Text) {
  host::WriteAll(STDERR_FILENO, std::string("VirtMem: ") + Text + "\n");
  std::abort();
}

void EndOnBadRelease(const char* Text, uint32_t Ptr, uint16_t Size) {
  char Line[160];
  std::snprintf(Line, sizeof Line, "Depossess(%u:%u, %u): %s", unsigned(PageOf(Ptr)),
                unsigned(OffsetOf(Ptr)), unsigned(Size), Text);
  EndOnMisuse(Line);
}

void CheckRelease(uint32_t Ptr, uint16_t Size) {
  const uint16_t Page = PageOf(Ptr);
  const uint32_t Start = OffsetOf(Ptr), End = Start + Size;
  if (Ptr == Nil) EndOnBadRelease(Misuse::ReleaseNil, Ptr, Size);
  if (End > PageSize) EndOnBadRelease(Misuse::ReleasePastPage, Ptr, Size);
  if (Page > HighPage) EndOnBadRelease(Misuse::ReleasePastHighest, Ptr, Size);
  if (Page == 0 && Start < kTableEnd) EndOnBadRelease(Misuse::ReleaseOnTable, Ptr, Size);
  const FreeTable& T = *Table;
  for (uint16_t N = T.Heads[Page % BucketCount]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) != Page) continue;
    const uint32_t FreeStart = OffsetOf(F.Addr), FreeEnd = FreeStart + F.Size;
    // Half-open extents: a block of 0 bytes, given back or free, holds no
    // byte to hand out twice.
    if (Size > 0 && F.Size > 0 && Start < FreeEnd && FreeStart < End)
      EndOnBadRelease(FreeStart <= Start && End <= FreeEnd ? Misuse::ReleaseFree
                                                           : Misuse::ReleaseOverlap,
                      Ptr, Size);
  }
}

} // namespace VirtMem
