// The PC's address space as host memory: cleared at power-on, reaching up to
// FFFF:FFFF, and able to show another memory file's pages in a window and to
// give the window its own memory back.
#include "platform/RealMemory.h"

#include "platform/FarPtr.h"
#include "platform/Machine.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr uint32_t kWindow = 0xE0000;
constexpr uint32_t kBytes = 16384;

// A memory file of two 16 KiB pages, the first filled with 0x11, the second 0x22.
struct OtherFile {
  OtherFile() {
    Fd = memfd_create("test-other", MFD_CLOEXEC);
    EXPECT_GE(Fd, 0);
    EXPECT_EQ(ftruncate(Fd, off_t(2) * kBytes), 0);
    Host = static_cast<uint8_t*>(
        mmap(nullptr, size_t(2) * kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0));
    EXPECT_NE(Host, MAP_FAILED);
    std::memset(Host, 0x11, kBytes);
    std::memset(Host + kBytes, 0x22, kBytes);
  }
  ~OtherFile() {
    munmap(Host, size_t(2) * kBytes);
    close(Fd);
  }
  int Fd = -1;
  uint8_t* Host = nullptr;
};

bool AllBytes(uint32_t L, uint32_t N, uint8_t V) {
  for (uint32_t I = 0; I < N; ++I)
    if (pc::HostAt(L)[I] != V) return false;
  return true;
}

TEST(RealMemory, IsClearedAtEveryPowerOnUpToFFFFFFFF) {
  {
    testpc::ScopedPc Pc;
    ASSERT_NE(pc::MemoryBase, nullptr);
    EXPECT_TRUE(AllBytes(0xA0000, 0x70000, 0)); // above the heap and the low areas
    pc::HostAt(pc::Linear(0xFFFF, 0xFFFF))[0] = 0x5A;
    pc::HostAt(0x90000)[0] = 0x5A;
  }
  EXPECT_EQ(pc::MemoryBase, nullptr);
  testpc::ScopedPc Pc;
  EXPECT_EQ(pc::HostAt(pc::Linear(0xFFFF, 0xFFFF))[0], 0);
  EXPECT_EQ(pc::HostAt(0x90000)[0], 0);
}

TEST(RealMemory, AnOverlayShowsTheOtherFileAndRestoreGivesTheOldBytesBack) {
  testpc::ScopedPc Pc;
  OtherFile Other;
  std::memset(pc::HostAt(kWindow - 16), 0x33, kBytes + 32);

  pc::RealMemoryOverlay(kWindow, kBytes, Other.Fd, kBytes);
  EXPECT_TRUE(AllBytes(kWindow, kBytes, 0x22));
  EXPECT_TRUE(AllBytes(kWindow - 16, 16, 0x33)); // neighbours untouched
  EXPECT_TRUE(AllBytes(kWindow + kBytes, 16, 0x33));
  pc::HostAt(kWindow)[100] = 0x44;
  EXPECT_EQ(Other.Host[kBytes + 100], 0x44); // a write goes to the other file

  pc::RealMemoryRestore(kWindow, kBytes);
  EXPECT_TRUE(AllBytes(kWindow - 16, kBytes + 32, 0x33));
  EXPECT_EQ(Other.Host[kBytes + 100], 0x44);
}

TEST(RealMemory, OneFilePageInTwoWindowsIsOneMemory) {
  testpc::ScopedPc Pc;
  OtherFile Other;
  pc::RealMemoryOverlay(kWindow, kBytes, Other.Fd, 0);
  pc::RealMemoryOverlay(kWindow + kBytes, kBytes, Other.Fd, 0);
  pc::HostAt(kWindow)[7] = 0x99;
  EXPECT_EQ(pc::HostAt(kWindow + kBytes)[7], 0x99);
  // A second overlay over the first replaces it.
  pc::RealMemoryOverlay(kWindow, kBytes, Other.Fd, kBytes);
  EXPECT_EQ(pc::HostAt(kWindow)[7], 0x22);
}

TEST(RealMemory, PowerOffWithOverlaysInPlaceReleasesThem) {
  OtherFile Other;
  {
    testpc::ScopedPc Pc;
    pc::RealMemoryOverlay(kWindow, kBytes, Other.Fd, 0);
  }
  testpc::ScopedPc Pc;
  EXPECT_TRUE(AllBytes(kWindow, kBytes, 0));
  EXPECT_EQ(Other.Host[0], 0x11);
}

TEST(RealMemoryDeathTest, AWindowThatIsNotWholeHostPagesIsRefused) {
  EXPECT_DEATH(
      {
        testpc::ScopedPc Pc;
        OtherFile Other;
        pc::RealMemoryOverlay(kWindow + 16, kBytes, Other.Fd, 0);
      },
      "not whole host pages");
  EXPECT_DEATH(
      {
        testpc::ScopedPc Pc;
        pc::RealMemoryRestore(pc::kMemorySize, kBytes);
      },
      "not whole host pages");
}

// A file size limit below the PC's own memory file: the PC cannot power on,
// and says so in one line instead of dumping core.
TEST(RealMemoryDeathTest, AFileSizeLimitBelowThePcsMemoryEndsWithOneLine) {
  EXPECT_EXIT(
      {
        rlimit Limit;
        Limit.rlim_cur = Limit.rlim_max = rlim_t(512) * 1024;
        setrlimit(RLIMIT_FSIZE, &Limit);
        pc::PowerOn(testpc::TestProfile());
      },
      ::testing::ExitedWithCode(71), "Real memory: ftruncate failed");
}

} // namespace
