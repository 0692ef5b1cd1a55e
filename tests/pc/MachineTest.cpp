// Power-on and power-off of the PC as a whole.
#include "pc/Machine.h"
#include "pc/Console.h"
#include "pc/FarPtr.h"
#include "pc/Heap.h"
#include "tests/support/TestPc.h"

namespace {

// These tests switch the PC on and off and look at what survives: heap size, memory contents,
// console text and the memory block itself. PowerOn may be called on a running PC and then
// replaces its state with that of the new profile. A profile with an unusable heap size ends the
// process, so that case runs in death tests.
TEST(Machine, PowerOnGivesAFreshPcEveryTime) {
  testpc::ScopedPc Pc;
  EXPECT_TRUE(pc::PoweredOn());
  EXPECT_NE(pc::MemoryBase, nullptr);
  int32_t Free = pc::MemAvail();
  EXPECT_EQ(Free, 500000);
  pc::FarBytes B = pc::GetMem(1000);
  *B = 0x5A;
  pc::WriteStr("text");
  auto P = testpc::TestProfile();
  P.HeapBytes = 4096;
  pc::PowerOn(P);
  EXPECT_EQ(pc::MemAvail(), 4096);
  EXPECT_EQ(pc::Profile().HeapBytes, 4096u);
  EXPECT_EQ(*B, 0); // memory cleared
  EXPECT_EQ(pc::ConsoleText(), "");
}

TEST(Machine, PowerOffReleasesTheMemory) {
  testpc::ScopedPc Pc;
  pc::PowerOff();
  EXPECT_FALSE(pc::PoweredOn());
  EXPECT_EQ(pc::MemoryBase, nullptr);
  pc::PowerOff(); // a second power-off does nothing
}

TEST(MachineDeathTest, AHeapThatIsNotWholeUnitsOrTooLargeStopsPowerOn) {
  // 500001 is not a multiple of 8, while kHeapMax + 8 is only too large, so each value breaks one
  // rule.
  for (uint32_t Bytes : {uint32_t(500001), pc::kHeapMax + 8}) {
    auto P = testpc::TestProfile();
    P.HeapBytes = Bytes;
    EXPECT_DEATH(pc::PowerOn(P), "heap of [0-9]+ bytes") << Bytes;
  }
}

} // namespace
