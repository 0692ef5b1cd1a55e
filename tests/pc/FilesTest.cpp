// Files of records: the round trip, and every failure ending the program with
// its report and number.
#include "pc/Files.h"
#include "pc/Heap.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FilesTest = testpc::PcTest;

TEST_F(FilesTest, RecordsComeBackFromWhereTheyWereWritten) {
  pc::File F;
  pc::FileCreate(F, "rec.dat", 7);
  for (char C = 'a'; C < 'e'; ++C) {
    char Rec[7];
    std::memset(Rec, C, sizeof Rec);
    pc::FileWrite(F, Rec);
  }
  pc::FileSeek(F, 2);
  char Rec[7];
  pc::FileRead(F, Rec);
  EXPECT_EQ(std::string(Rec, 7), "ccccccc");
  pc::FileRead(F, Rec); // the position moved on by one record
  EXPECT_EQ(std::string(Rec, 7), "ddddddd");
  pc::FileSeek(F, 1);
  pc::FileWrite(F, "XXXXXXX");
  pc::FileClose(F);
  EXPECT_FALSE(F.Open);
  auto Bytes = testfiles::ReadBytes("rec.dat");
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), "aaaaaaaXXXXXXXcccccccddddddd");
}

TEST_F(FilesTest, CreateTruncatesAnExistingFile) {
  pc::File F;
  pc::FileCreate(F, "rec.dat", 8192);
  std::vector<char> Page(8192, 'z');
  pc::FileWrite(F, Page.data());
  pc::FileWrite(F, Page.data());
  pc::FileClose(F);
  pc::FileCreate(F, "rec.dat", 8192);
  EXPECT_EQ(pc::FileLength(F), 0);
  pc::FileClose(F);
  EXPECT_EQ(testfiles::ReadBytes("rec.dat").size(), 0u);
}

TEST_F(FilesTest, CreatingAnOpenFileAgainClosesItFirst) {
  pc::File F;
  pc::FileCreate(F, "one.dat", 4);
  int OldFd = F.Fd;
  pc::FileCreate(F, "two.dat", 4);
  pc::FileWrite(F, "abcd");
  pc::FileClose(F);
  struct stat St;
  EXPECT_EQ(::fstat(OldFd, &St), -1); // the first descriptor was given back
  EXPECT_EQ(testfiles::ReadBytes("two.dat").size(), 4u);
}

TEST_F(FilesTest, SeekingPastTheEndAndWritingLeavesZeros) {
  pc::File F;
  pc::FileCreate(F, "rec.dat", 4);
  pc::FileSeek(F, 3);
  pc::FileWrite(F, "wxyz");
  pc::FileClose(F);
  auto Bytes = testfiles::ReadBytes("rec.dat");
  ASSERT_EQ(Bytes.size(), 16u);
  EXPECT_EQ(std::count(Bytes.begin(), Bytes.begin() + 12, 0), 12);
}

// A transfer at a record is a seek and a transfer: the record moves to or
// from the PC's memory, and the next plain transfer takes the record after it.
TEST_F(FilesTest, ATransferAtARecordLeavesThePositionAfterIt) {
  struct Case {
    const char* Name;
    void (*At)(pc::File& F, pc::FarBytes Buf); // at record 1, Buf holding "XXXXXXX"
    const char* Read;                          // what Buf holds then
    const char* File;                          // the file after a plain write of "YYYYYYY"
  } const Cases[] = {
      {"read", [](pc::File& F, pc::FarBytes Buf) { pc::FileReadAt(F, 1, Buf); }, "bbbbbbb",
       "aaaaaaabbbbbbbYYYYYYYddddddd"},
      {"write", [](pc::File& F, pc::FarBytes Buf) { pc::FileWriteAt(F, 1, Buf); }, "XXXXXXX",
       "aaaaaaaXXXXXXXYYYYYYYddddddd"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pc::File F;
    pc::FileCreate(F, "rec.dat", 7);
    for (char Ch = 'a'; Ch < 'e'; ++Ch)
      pc::FileWrite(F, std::string(7, Ch).c_str());
    const pc::FarBytes Buf = pc::GetMem(7);
    std::memset(Buf.Host(), 'X', 7);
    C.At(F, Buf);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buf.Host()), 7), C.Read);
    pc::FileWrite(F, "YYYYYYY");
    pc::FileClose(F);
    pc::FreeMem(Buf, 7);
    auto Bytes = testfiles::ReadBytes("rec.dat");
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), C.File);
  }
}

TEST(DosErrorOf, HostErrorsMapToTheNearestDosCode) {
  struct Case {
    int E;
    int OnRead, OnWrite;
  };
  const Case Cases[] = {
      {ENOENT, 3, 3},     {ENOTDIR, 3, 3},   {EMFILE, 4, 4},     {ENFILE, 4, 4}, {EACCES, 5, 5},
      {EPERM, 5, 5},      {EROFS, 5, 5},     {EISDIR, 5, 5},     {EBADF, 6, 6},  {ENOMEM, 8, 8},
      {ENOSPC, 101, 101}, {EFBIG, 101, 101}, {EDQUOT, 101, 101}, {EIO, 30, 29},  {EINVAL, 31, 31},
      {ELOOP, 5, 5},      {ETXTBSY, 31, 31},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(pc::DosErrorOf(C.E, false), C.OnRead) << std::strerror(C.E);
    EXPECT_EQ(pc::DosErrorOf(C.E, true), C.OnWrite) << std::strerror(C.E);
  }
}

using FilesDeathTest = FilesTest;

void CreateInMissingFolder() {
  pc::File F;
  pc::FileCreate(F, "missing/rec.dat", 8);
}

TEST_F(FilesDeathTest, CreatingInAMissingFolderEndsWith3) {
  EXPECT_EXIT(CreateInMissingFolder(), ::testing::ExitedWithCode(3),
              "Runtime error 003 at CreateInMissingFolder\\.\n");
}

void CreateOverAFolder() {
  pc::File F;
  pc::FileCreate(F, "folder", 8);
}

TEST_F(FilesDeathTest, CreatingOverAFolderEndsWith5) {
  ASSERT_EQ(::mkdir("folder", 0777), 0);
  EXPECT_EXIT(CreateOverAFolder(), ::testing::ExitedWithCode(5),
              "Runtime error 005 at CreateOverAFolder\\.\n");
}

void CreateOverAFifo() {
  pc::File F;
  pc::FileCreate(F, "fifo", 8);
}

// A name that is not a regular file (a FIFO) is refused as a folder is, at
// once and without waiting for a writer, before any record goes to it.
TEST_F(FilesDeathTest, CreatingOverAFifoEndsWith5) {
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  EXPECT_EXIT(CreateOverAFifo(), ::testing::ExitedWithCode(5),
              "^Runtime error 005 at CreateOverAFifo\\.\n$");
}

void ReadRecord(pc::File& F) {
  char Buf[16];
  pc::FileRead(F, Buf);
}

TEST_F(FilesDeathTest, ReadingPastTheEndEndsWith100) {
  pc::File F;
  pc::FileCreate(F, "rec.dat", 8);
  pc::FileWrite(F, "12345678");
  EXPECT_EXIT(ReadRecord(F), ::testing::ExitedWithCode(100),
              "Runtime error 100 at ReadRecord\\.\n");
  // Half a record is short too.
  pc::FileSeek(F, 0);
  F.RecSize = 16;
  EXPECT_EXIT(ReadRecord(F), ::testing::ExitedWithCode(100),
              "Runtime error 100 at ReadRecord\\.\n");
}

void LimitFileSize(rlim_t Bytes) {
  rlimit L;
  L.rlim_cur = L.rlim_max = Bytes;
  setrlimit(RLIMIT_FSIZE, &L);
}

void WriteRecords(int Count) {
  pc::File F;
  pc::FileCreate(F, "rec.dat", 8);
  for (int I = 0; I < Count; ++I)
    pc::FileWrite(F, "12345678");
}

// The limit holds for every file of the child, the one that catches its
// standard error too: it must leave room for the report.
TEST_F(FilesDeathTest, AWriteBeyondTheFileSizeLimitEndsWith101) {
  for (rlim_t Limit : {rlim_t(64), rlim_t(60)}) { // refused at once; written in part
    SCOPED_TRACE(Limit);
    EXPECT_EXIT(
        {
          LimitFileSize(Limit);
          WriteRecords(9);
        },
        ::testing::ExitedWithCode(101), "Runtime error 101 at WriteRecords\\.\n");
  }
}

TEST_F(FilesDeathTest, AFileThatIsNotOpenEndsWith103) {
  struct Case {
    const char* What;
    void (*Op)(pc::File&);
  };
  const Case Cases[] = {
      {"seek", [](pc::File& F) { pc::FileSeek(F, 0, "SeekRecord"); }},
      {"read",
       [](pc::File& F) {
         char Buf[8];
         pc::FileRead(F, Buf, "SeekRecord");
       }},
      {"write", [](pc::File& F) { pc::FileWrite(F, "12345678", "SeekRecord"); }},
      {"read at a record",
       [](pc::File& F) { pc::FileReadAt(F, 0, pc::FarBytes::Make(0x2000, 0), "SeekRecord"); }},
      {"write at a record",
       [](pc::File& F) { pc::FileWriteAt(F, 0, pc::FarBytes::Make(0x2000, 0), "SeekRecord"); }},
      {"close", [](pc::File& F) { pc::FileClose(F, "SeekRecord"); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    pc::File Never;
    EXPECT_EXIT(C.Op(Never), ::testing::ExitedWithCode(103),
                "Runtime error 103 at SeekRecord\\.\n");
    pc::File Closed;
    pc::FileCreate(Closed, "rec.dat", 8);
    pc::FileClose(Closed);
    EXPECT_EXIT(C.Op(Closed), ::testing::ExitedWithCode(103),
                "Runtime error 103 at SeekRecord\\.\n");
  }
}

void ClaimWorkFile() {
  pc::File F;
  pc::FileClaim(F, "work.dat");
}

// A work file is never reached through a link, nor taken from another run
// that holds it; either way nothing changes on disk.
TEST_F(FilesDeathTest, AClaimOfALinkOrOfAFileInUseEndsWith5AndChangesNothing) {
  std::ofstream("target.dat") << "keep";
  struct Case {
    const char* What;
    const char* LinkTo; // nullptr: a plain file, held by this process
    bool TargetMade;    // the link's target exists
  } const Cases[] = {
      {"link to a file", "target.dat", true},
      {"dangling link", "nowhere.dat", false},
      {"file in use", nullptr, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ::unlink("work.dat");
    pc::File Holder;
    if (C.LinkTo) {
      ASSERT_EQ(::symlink(C.LinkTo, "work.dat"), 0);
    } else {
      std::ofstream("work.dat") << "keep";
      pc::FileClaim(Holder, "work.dat");
    }
    EXPECT_EXIT(ClaimWorkFile(), ::testing::ExitedWithCode(5),
                "Runtime error 005 at ClaimWorkFile\\.\n");
    struct stat St {};
    ASSERT_EQ(::lstat("work.dat", &St), 0);
    EXPECT_EQ(S_ISLNK(St.st_mode), C.LinkTo != nullptr);
    EXPECT_EQ(testfiles::ReadText(C.LinkTo ? C.LinkTo : "work.dat"), C.TargetMade ? "keep" : "");
    EXPECT_EQ(::access("nowhere.dat", F_OK), -1) << "a dangling link's target is not made";
    if (Holder.Fd >= 0) ::close(Holder.Fd);
  }
}

// A claim changes nothing until the file is created; the creation truncates it.
TEST_F(FilesTest, AClaimedFileIsTruncatedOnlyWhenCreated) {
  std::ofstream("work.dat") << "old bytes";
  pc::File F;
  pc::FileClaim(F, "work.dat");
  EXPECT_EQ(testfiles::ReadText("work.dat"), "old bytes");
  pc::FileCreate(F, "work.dat", 4);
  EXPECT_EQ(testfiles::ReadText("work.dat"), "");
  pc::FileWrite(F, "abcd");
  pc::FileClose(F);
  EXPECT_EQ(testfiles::ReadText("work.dat"), "abcd");
  pc::File Again; // closing gave the file up
  pc::FileClaim(Again, "work.dat");
  pc::FileCreate(Again, "work.dat", 4);
  pc::FileClose(Again);
}

} // namespace

namespace {

// A file of page-sized records, served from a map of itself or by plain
// reads and writes: the same records, the same length, the same errors.
class PageFiles : public testpc::PcTest, public testing::WithParamInterface<bool> {
protected:
  void CreatePage(pc::File& F) {
    if (GetParam()) ::setenv("TAVEMOR_PLAIN_FILES", "1", 1);
    pc::FileCreate(F, "page.dat", 8192);
    ::unsetenv("TAVEMOR_PLAIN_FILES");
    ASSERT_EQ(F.Map == nullptr, GetParam()) << "the way asked for";
  }
};

void ReadPage(pc::File& F, uint32_t RecNo) {
  std::vector<char> Page(8192);
  pc::FileSeek(F, RecNo);
  pc::FileRead(F, Page.data());
}

TEST_P(PageFiles, KeepTheirRecordsAndEndShortReadsWith100) {
  pc::File F;
  CreatePage(F);
  const std::vector<char> A(8192, 'a'), B(8192, 'b');
  pc::FileWrite(F, A.data());
  pc::FileSeek(F, 3);
  pc::FileWrite(F, B.data());
  EXPECT_EQ(pc::FileLength(F), 4 * 8192);
  std::vector<char> Got(8192);
  pc::FileSeek(F, 1);
  pc::FileRead(F, Got.data());
  EXPECT_EQ(Got, std::vector<char>(8192, 0)) << "a record between two is zeros";
  pc::FileSeek(F, 3);
  pc::FileRead(F, Got.data());
  EXPECT_EQ(Got, B);
  // Past the end, where a map has room reserved: no record there.
  EXPECT_EXIT(ReadPage(F, 4), ::testing::ExitedWithCode(100), "Runtime error 100 at ReadPage\\.\n");
  EXPECT_EXIT(ReadPage(F, 100), ::testing::ExitedWithCode(100),
              "Runtime error 100 at ReadPage\\.\n");
  pc::FileClose(F);
  const std::vector<uint8_t> Bytes = testfiles::ReadBytes("page.dat");
  ASSERT_EQ(Bytes.size(), 4u * 8192);
  const auto Record = [&](long N) { return Bytes.begin() + N * 8192; };
  EXPECT_EQ(std::count(Record(0), Record(1), 'a'), 8192);
  EXPECT_EQ(std::count(Record(1), Record(3), 0), 2 * 8192);
  EXPECT_EQ(std::count(Record(3), Record(4), 'b'), 8192);
}

INSTANTIATE_TEST_SUITE_P(Ways, PageFiles, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& I) {
                           return std::string(I.param ? "Plain" : "Mapped");
                         });

} // namespace
