// The table's runner and the readers of its cases' files.
#include "tests/demo/HostileUse.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TraceCheck.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

namespace fs = std::filesystem;
using testrun::ProgramRun;

void ExpectTraceJson(const std::string& Text) {
  tracejson::Json T;
  ASSERT_TRUE(tracejson::ParseJson(Text, T))
      << Text.substr(0, 300) << " ... " << Text.substr(Text.size() > 300 ? Text.size() - 300 : 0);
  const tracejson::Checked C = tracejson::CheckTrace(T);
  EXPECT_EQ(C.Faults, std::vector<std::string>{});
  // Only a signal between the two slices of one move leaves an arrow begun
  // and not ended, which no viewer draws.
  EXPECT_LE(C.Dangling, 2u);
  ASSERT_GE(T["traceEvents"].Items.size(), 1u) << "at least the process's name";
}

namespace {

void ExpectFile(const fs::path& Folder, const Left& L) {
  SCOPED_TRACE(L.Name);
  const fs::path P = Folder / L.Name;
  std::error_code Ec;
  ASSERT_TRUE(fs::exists(fs::symlink_status(P, Ec))) << "missing";
  EXPECT_EQ(fs::is_symlink(fs::symlink_status(P, Ec)), L.Link);
  if (L.Link || fs::is_directory(P, Ec)) return;
  const std::string Bytes = testfiles::ReadText(P);
  if (L.Size != kAny) {
    EXPECT_EQ(Bytes.size(), L.Size);
  }
  if (!L.Text.empty()) {
    EXPECT_EQ(Bytes, L.Text);
  }
  if (L.Json) ExpectTraceJson(Bytes);
  if (L.Wav) {
    const WavSizes Sizes = SizesOf(Bytes);
    EXPECT_TRUE(Sizes.Riff) << Bytes.size() << " bytes";
    EXPECT_EQ(Sizes.RiffSize, Bytes.size() - 8);
    EXPECT_EQ(Sizes.DataSize, Bytes.size() - 44);
  }
}

} // namespace

void ExpectHostileCase(const HostileCase& C) {
  const fs::path Base = testrun::MakeFolder(), Work = Base / "work";
  fs::create_directory(Work);
  for (const Made& M : C.Before) {
    const fs::path P = Work / M.Name;
    if (M.Name == ".")
      continue;
    else if (M.Text == "/")
      fs::create_directory(P);
    else if (M.Text.rfind("->", 0) == 0)
      fs::create_symlink(M.Text.substr(2), P);
    else if (M.Text.rfind('=', 0) == 0)
      fs::create_hard_link(Work / M.Text.substr(1), P);
    else
      std::ofstream(P, std::ios::binary) << M.Text;
  }
  for (const Made& M : C.Before)
    if (M.Mode != 0) fs::permissions(Work / M.Name, fs::perms(M.Mode));
  testrun::RunSetup S;
  S.Args = C.Args;
  S.Output = C.Output;
  S.Folder = Work.string();
  S.OutFile = C.How.OutFile;
  S.ErrFile = C.How.ErrFile;
  S.ErrGone = C.How.ErrGone;
  S.Ordinary = C.How.Ordinary;
  S.FileLimit = C.How.FileLimit;
  if (!C.How.SignalAt.empty()) S.Environment = {"TAVEMOR_SIGNAL_AT=" + C.How.SignalAt};
  // Held as a run holds its work files, for as long as the run lasts.
  std::vector<int> Locks;
  for (const Made& M : C.Before)
    if (M.Locked) {
      const int Fd = ::open((Work / M.Name).c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0) Locks.push_back(Fd);
    }
  const ProgramRun R = testrun::Run(C.Program, S);
  for (const int Fd : Locks)
    ::close(Fd);

  EXPECT_EQ(R.Exited ? R.ExitCode : 128 + R.Signal, C.ExitCode) << R.Out << R.Err;
  EXPECT_EQ(R.Err, C.Err);
  if (!C.LastOut.empty()) {
    ASSERT_FALSE(R.Lines.empty());
    EXPECT_EQ(R.Lines.back(), C.LastOut);
  }
  if (C.ExitCode == 2 && C.How.OutFile.empty()) {
    EXPECT_EQ(R.Out, "") << "nothing is run";
  }
  std::set<std::string> Want;
  for (const Left& L : C.Files) {
    Want.insert(L.Name);
    ExpectFile(Work, L);
  }
  std::set<std::string> Got;
  for (const auto& [Name, Size] : R.Files)
    Got.insert(Name);
  EXPECT_EQ(Got, Want);
  for (const Left& L : C.Outside)
    ExpectFile(Base, L);
  std::error_code Ec;
  fs::remove_all(Base, Ec);
}

WavSizes SizesOf(const std::string& W) {
  auto U32 = [&](size_t At) {
    return uint32_t(uint8_t(W[At])) | uint32_t(uint8_t(W[At + 1])) << 8 |
           uint32_t(uint8_t(W[At + 2])) << 16 | uint32_t(uint8_t(W[At + 3])) << 24;
  };
  WavSizes S;
  if (W.size() < 44) return S;
  S.Riff = W.compare(0, 4, "RIFF") == 0 && W.compare(8, 8, "WAVEfmt ") == 0 &&
           W.compare(36, 4, "data") == 0;
  S.RiffSize = U32(4);
  S.DataSize = U32(40);
  return S;
}

HeldReader::HeldReader(const fs::path& Fifo, int PipeBytes) {
  if (::mkfifo(Fifo.c_str(), 0644) == 0)
    Fd = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd >= 0 && PipeBytes != 0) ::fcntl(Fd, F_SETPIPE_SZ, PipeBytes);
}

HeldReader::~HeldReader() {
  if (Fd >= 0) ::close(Fd);
}

bool HeldReader::Full() const {
  int Held = 0;
  return ::ioctl(Fd, FIONREAD, &Held) == 0 && Held > 0 && Held + 4096 > ::fcntl(Fd, F_GETPIPE_SZ);
}

std::string HeldReader::Now() const {
  std::string Text;
  char Buf[65536];
  for (ssize_t N; (N = ::read(Fd, Buf, sizeof Buf)) > 0;)
    Text.append(Buf, size_t(N));
  return Text;
}

std::string HeldReader::UntilEnd(std::chrono::steady_clock::time_point Until, bool& Whole) const {
  std::string Text;
  char Buf[65536];
  Whole = false;
  while (std::chrono::steady_clock::now() < Until) {
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N == 0) {
      Whole = true;
      break;
    }
    if (N > 0) {
      Text.append(Buf, size_t(N));
      continue;
    }
    pollfd P{Fd, POLLIN, 0};
    ::poll(&P, 1, 10);
  }
  return Text;
}

} // namespace hostile
