// The table's runner and the readers of its cases' files.
#include "tests/demo/HostileUse.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TraceCheck.h"
#include "tests/support/TraceJson.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace hostile {

namespace fs = std::filesystem;
using testrun::ProgramRun;

// A failed ASSERT returns from this function only, so a caller goes on to its other checks after a
// text that does not parse.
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

// The node that is not a file, as Made names it; false when it is not such a
// node or cannot be made.
bool MakeNode(const fs::path& P, const std::string& Kind) {
  // Each branch gives false when the host refuses the node; device nodes usually need privileges,
  // and the caller then skips the case instead of failing it.
  if (Kind == "|") return ::mkfifo(P.c_str(), 0666) == 0;
  if (Kind == "%c") return ::mknod(P.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (Kind == "%b") return ::mknod(P.c_str(), S_IFBLK | 0666, makedev(240, 0)) == 0;
  if (Kind != "@") return false;
  // The socket's file stays after its descriptor is closed.
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  const std::string Name = P.string();
  // The name must leave room for its terminating zero, which the zeroed A already holds, since
  // copy adds none.
  if (Name.size() >= sizeof A.sun_path) return false;
  Name.copy(A.sun_path, Name.size());
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // bind is what creates the socket's file. If socket failed, Fd is -1 and bind fails too, so one
  // result covers both.
  const bool Bound = ::bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) == 0;
  ::close(Fd);
  return Bound;
}

bool IsNodeKind(const std::string& Text) {
  return Text == "|" || Text == "@" || Text == "%c" || Text == "%b";
}

fs::file_type NodeType(const std::string& Kind) {
  if (Kind == "|") return fs::file_type::fifo;
  if (Kind == "@") return fs::file_type::socket;
  return Kind == "%c" ? fs::file_type::character : fs::file_type::block;
}

void ExpectFile(const fs::path& Folder, const Left& Want) {
  SCOPED_TRACE(Want.Name);
  const fs::path P = Folder / Want.Name;
  std::error_code Ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present.
  ASSERT_TRUE(fs::exists(fs::symlink_status(P, Ec))) << "missing";
  EXPECT_EQ(fs::is_symlink(fs::symlink_status(P, Ec)), Want.Link);
  if (Want.Link || !fs::is_regular_file(P, Ec))
    return; // a folder or a node keeps no bytes to judge
  const std::string Bytes = testfiles::ReadText(P);
  // An empty Text means "not compared", so a file that must be empty has to say so with Size 0.
  if (Want.Size != kAny) {
    EXPECT_EQ(Bytes.size(), Want.Size);
  }
  if (!Want.Text.empty()) {
    EXPECT_EQ(Bytes, Want.Text);
  }
  if (Want.Json) ExpectTraceJson(Bytes);
  if (Want.Wav) {
    const WavSizes Sizes = SizesOf(Bytes);
    EXPECT_TRUE(Sizes.Riff) << Bytes.size() << " bytes";
    EXPECT_EQ(Sizes.RiffSize, Bytes.size() - 8);
    EXPECT_EQ(Sizes.DataSize, Bytes.size() - 44);
  }
}

} // namespace

// The program runs in Work, one level below Base, so a name such as "../VIRTUAL.MEM" lands in
// Base, where Outside is checked and the final removal still reaches it.
void ExpectHostileCase(const HostileCase& Case) {
  const fs::path Base = testrun::MakeFolder(), Work = Base / "work";
  fs::create_directory(Work);
  // Entries are made in order, so a hard link ("=name") must come after the file it names. A
  // symbolic link ("->target") may dangle.
  for (const Made& M : Case.Before) {
    const fs::path P = Work / M.Name;
    // "." is the working folder itself, listed only to give it a Mode below.
    if (M.Name == ".")
      continue;
    else if (M.Text == "/")
      fs::create_directory(P);
    else if (IsNodeKind(M.Text)) {
      if (!MakeNode(P, M.Text))
        GTEST_SKIP() << "cannot make " << M.Text << " here: " << std::strerror(errno);
    } else if (M.Text.rfind("->", 0) == 0)
      fs::create_symlink(M.Text.substr(2), P);
    else if (M.Text.rfind('=', 0) == 0)
      fs::create_hard_link(Work / M.Text.substr(1), P);
    else
      std::ofstream(P, std::ios::binary) << M.Text;
  }
  // Modes come in a second pass, since a folder made read-only at once could refuse the entries
  // still to be created in it.
  for (const Made& M : Case.Before)
    if (M.Mode != 0) fs::permissions(Work / M.Name, fs::perms(M.Mode));
  testrun::RunSetup S;
  S.Args = Case.Args;
  S.Output = Case.Output;
  S.Folder = Work.string();
  S.OutFile = Case.How.OutFile;
  S.ErrFile = Case.How.ErrFile;
  S.ErrGone = Case.How.ErrGone;
  S.Ordinary = Case.How.Ordinary;
  S.FileLimit = Case.How.FileLimit;
  if (!Case.How.SignalAt.empty()) S.Environment = {"TAVEMOR_SIGNAL_AT=" + Case.How.SignalAt};
  // Held as a run holds its work files, for as long as the run lasts.
  std::vector<int> Locks;
  for (const Made& M : Case.Before)
    if (M.Locked) {
      // An flock belongs to this open file, so it conflicts with the program's own open and lasts
      // until the close after the run.
      const int Fd = ::open((Work / M.Name).c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0) Locks.push_back(Fd);
    }
  const ProgramRun R = testrun::Run(Case.Program, S);
  for (const int Fd : Locks)
    ::close(Fd);

  // A death by signal is counted as a shell does it: SIGTERM (15) becomes 143.
  EXPECT_EQ(R.Exited ? R.ExitCode : 128 + R.Signal, Case.ExitCode) << R.Out << R.Err;
  EXPECT_EQ(R.Err, Case.Err);
  if (!Case.LastOut.empty()) {
    ASSERT_FALSE(R.Lines.empty());
    EXPECT_EQ(R.Lines.back(), Case.LastOut);
  }
  if (Case.ExitCode == 2 && Case.How.OutFile.empty()) {
    EXPECT_EQ(R.Out, "") << "nothing is run";
  }
  // Comparing whole sets of names also catches a file that the run left and no entry expects.
  std::set<std::string> Want;
  for (const Left& L : Case.Files) {
    Want.insert(L.Name);
    ExpectFile(Work, L);
  }
  std::set<std::string> Got;
  for (const auto& [Name, Size] : R.Files)
    Got.insert(Name);
  EXPECT_EQ(Got, Want);
  for (const Left& L : Case.Outside)
    ExpectFile(Base, L);
  std::error_code Ec;
  // The run must not have removed a node or put a regular file in its place.
  for (const Made& M : Case.Before)
    if (IsNodeKind(M.Text)) {
      EXPECT_EQ(fs::symlink_status(Work / M.Name, Ec).type(), NodeType(M.Text)) << M.Name;
    }
  fs::remove_all(Base, Ec);
}

WavSizes SizesOf(const std::string& Wav) {
  // Little-endian: 24 00 00 00 in hex gives 36, the RIFF size of a 44-byte file. The uint8_t casts
  // stop a byte of 0x80 or more from being sign-extended over the higher bytes.
  auto U32 = [&](size_t At) {
    return uint32_t(uint8_t(Wav[At])) | uint32_t(uint8_t(Wav[At + 1])) << 8 |
           uint32_t(uint8_t(Wav[At + 2])) << 16 | uint32_t(uint8_t(Wav[At + 3])) << 24;
  };
  WavSizes S;
  // Returns before any index could pass the end; the last size field ends at byte 44.
  if (Wav.size() < 44) return S;
  S.Riff = Wav.compare(0, 4, "RIFF") == 0 && Wav.compare(8, 8, "WAVEfmt ") == 0 &&
           Wav.compare(36, 4, "data") == 0;
  S.RiffSize = U32(4);
  S.DataSize = U32(40);
  return S;
}

HeldReader::HeldReader(const fs::path& Fifo, int PipeBytes) {
  // With O_NONBLOCK the open succeeds before any writer exists, and a writer that opens later
  // finds its reader.
  if (::mkfifo(Fifo.c_str(), 0644) == 0)
    Fd = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd >= 0 && PipeBytes != 0) ::fcntl(Fd, F_SETPIPE_SZ, PipeBytes);
}

HeldReader::~HeldReader() {
  if (Fd >= 0) ::close(Fd);
}

bool HeldReader::Full() const {
  int Held = 0;
  // Full means less than 4096 bytes free: a 65536-byte pipe counts from 61441 bytes on, a
  // 4096-byte one from the first byte.
  return ::ioctl(Fd, FIONREAD, &Held) == 0 && Held > 0 && Held + 4096 > ::fcntl(Fd, F_GETPIPE_SZ);
}

std::string HeldReader::Now() const {
  std::string Text;
  char Buf[65536];
  // Stops at the end or when nothing is waiting. What it reads leaves the pipe, so a writer that
  // was blocked can go on.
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
    // Zero means that no writer has the FIFO open, which is also so before the first one opens it;
    // call this only once the writer has.
    if (N == 0) {
      Whole = true;
      break;
    }
    if (N > 0) {
      Text.append(Buf, size_t(N));
      continue;
    }
    // Waits at most 10 ms for data, so the loop neither spins nor overshoots Until by much.
    pollfd P{Fd, POLLIN, 0};
    ::poll(&P, 1, 10);
  }
  return Text;
}

bool LockedByAnother(const std::filesystem::path& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  // The lock is tried, not queried: when it is free, this call holds it until the close.
  const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0;
  ::close(Fd);
  return Held;
}

std::string EndSignalName(const testing::TestParamInfo<int>& Info) {
  // Names in a suite must be unique, so its signals may include only one besides SIGINT and
  // SIGTERM.
  return Info.param == SIGINT ? "Interrupt" : Info.param == SIGTERM ? "Terminate" : "HangUp";
}

} // namespace hostile
