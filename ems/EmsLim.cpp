// The calls to the LIM EMS driver. Each routine fills a fresh register set,
// raises interrupt 67h and hands the driver's AH back unchanged; none reports.
#include "ems/EmsLim.h"

#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/MemoryMap.h"
#include "pc/StaticData.h"

#include <algorithm>
#include <cstring>

namespace EmsLim {

bool EmsActive = false;
uint16_t FrameSeg = 0;
uint16_t EmsHandle = 0;
uint16_t EmsPages = 0;
uint16_t PhysCount = 0;
PhysPageEntry PhysPages[PhysPagesMax];

namespace {

constexpr uint8_t kEmsInt = 0x67;
constexpr uint8_t kDosInt = 0x21;
constexpr uint8_t kDosGetVector = 0x35;
constexpr uint16_t kNameOffset = 0x0A;
constexpr uint16_t kLowPagesTop = 0xA000;
constexpr uint16_t kFramePageParas = 0x400; // 16 KiB in paragraphs
constexpr uint16_t kFramePages = 4;
// One entry for every 16 KiB page the real-mode address space can hold, so
// that the driver's whole array fits whatever it lists.
constexpr uint16_t kArrayMax = uint16_t(pc::kMemorySize / 16384);

// A register set with nothing in it but the function number.
pc::RegisterSet Call(uint8_t Function) {
  pc::RegisterSet R{};
  R.SetAH(Function);
  return R;
}

EmsStatus Status(const pc::RegisterSet& R) {
  return R.AH();
}

char HexDigit(uint16_t N) {
  return char(N < 10 ? 48 + N : 55 + N);
}

} // namespace

bool EmsPresent() {
  pc::RegisterSet R = Call(kDosGetVector);
  R.SetAL(kEmsInt);
  pc::Intr(kDosInt, R);
  // A character device's header starts its segment; the name is at offset 0Ah.
  const pc::FarBytes Name = pc::FarBytes::Make(R.ES, kNameOffset);
  for (uint16_t I = 0; I < 8; ++I)
    if (char(*(Name + I)) != EmsDeviceName[I]) return false;
  return true;
}

EmsStatus EmsGetFrame(uint16_t& Seg) {
  pc::RegisterSet R = Call(0x41);
  pc::Intr(kEmsInt, R);
  Seg = R.BX;
  return Status(R);
}

EmsStatus EmsGetPageCounts(uint16_t& Total, uint16_t& Free) {
  pc::RegisterSet R = Call(0x42);
  pc::Intr(kEmsInt, R);
  Total = R.DX;
  Free = R.BX;
  return Status(R);
}

EmsStatus EmsAllocate(uint16_t Pages, uint16_t& Handle) {
  pc::RegisterSet R = Call(0x43);
  R.BX = Pages;
  pc::Intr(kEmsInt, R);
  Handle = R.DX;
  return Status(R);
}

EmsStatus EmsFree(uint16_t Handle) {
  pc::RegisterSet R = Call(0x45);
  R.DX = Handle;
  pc::Intr(kEmsInt, R);
  return Status(R);
}

EmsStatus EmsGetVersion(VersionText& Version) {
  pc::RegisterSet R = Call(0x46);
  pc::Intr(kEmsInt, R);
  if (R.AH() == 0) {
    // Two BCD digits: major in the high nibble, minor in the low one.
    const char Text[3] = {char('0' + (R.AL() >> 4)), '.', char('0' + (R.AL() & 0x0F))};
    Version.Assign(std::string_view(Text, 3));
  }
  return Status(R);
}

EmsStatus EmsGetPhysPages(const VersionText& Version, PhysPageEntry* Pages, uint16_t& Count,
                          uint16_t FrameSeg) {
  if (Version.Len > 0 && uint8_t(Version.Ch[0]) >= uint8_t('4')) {
    // The driver writes its whole array, which may be longer than Pages: it
    // goes to a buffer of its own, and only the pages above A000h are kept.
    const pc::FarBytes Buf = pc::StaticAlloc(kArrayMax * sizeof(PhysPageEntry));
    pc::RegisterSet R{};
    R.AX = 0x5800;
    R.ES = Buf.Seg;
    R.DI = Buf.Ofs;
    pc::Intr(kEmsInt, R);
    if (R.AH() == 0) {
      PhysPageEntry* All = Buf.As<PhysPageEntry>().Host();
      uint16_t N = std::min(R.CX, kArrayMax);
      DropLowPages(All, N);
      Count = std::min(N, PhysPagesMax);
      std::memcpy(Pages, All, Count * sizeof(PhysPageEntry));
      return 0;
    }
  }
  Count = kFramePages;
  for (uint16_t I = 0; I < kFramePages; ++I) {
    Pages[I].PhysPage = I;
    Pages[I].Segment = uint16_t(FrameSeg + I * kFramePageParas);
  }
  return 0;
}

void DropLowPages(PhysPageEntry* Pages, uint16_t& Count) {
  uint16_t I = 0;
  while (I < Count) {
    if (Pages[I].Segment > kLowPagesTop)
      ++I;
    else
      DeletePhysEntry(Pages, Count, I);
  }
}

void DeletePhysEntry(PhysPageEntry* Pages, uint16_t& Count, uint16_t I) {
  std::memmove(Pages + I, Pages + I + 1, (Count - I - 1) * sizeof(PhysPageEntry));
  --Count;
}

HexText HexWord(uint16_t W) {
  const char Text[5] = {HexDigit(W >> 12), HexDigit((W >> 8) & 0xF), HexDigit((W >> 4) & 0xF),
                        HexDigit(W & 0xF), 'h'};
  HexText H;
  H.Assign(std::string_view(Text, 5));
  return H;
}

} // namespace EmsLim
