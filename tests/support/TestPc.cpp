#include "tests/support/TestPc.h"

#include "pc/Console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace testpc {

pc::MachineProfile TestProfile() {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.RandomSeed = 12345;
  return P;
}

ScopedPc::ScopedPc(const pc::MachineProfile& P) {
  OldDir = std::filesystem::current_path();
  std::random_device Rd;
  for (;;) {
    Dir = std::filesystem::temp_directory_path() / ("tavemor-test-" + std::to_string(Rd()));
    if (std::filesystem::create_directory(Dir)) break;
  }
  std::filesystem::current_path(Dir);
  pc::PowerOn(P);
}

ScopedPc::~ScopedPc() {
  pc::PowerOff();
  std::filesystem::current_path(OldDir);
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

std::vector<std::string> ConsoleLines() {
  std::vector<std::string> Lines;
  const std::string& T = pc::ConsoleText();
  size_t Start = 0;
  while (Start < T.size()) {
    size_t End = T.find('\n', Start);
    if (End == std::string::npos) {
      Lines.push_back(T.substr(Start));
      break;
    }
    Lines.push_back(T.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

std::vector<uint8_t> ReadFileBytes(const std::string& Name) {
  // The size first, then the whole file in one read: a swap file of 512
  // pages is 4 MiB, which a stream read byte by byte takes long over.
  std::vector<uint8_t> Bytes;
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Bytes;
  struct stat St {};
  if (::fstat(Fd, &St) == 0) Bytes.resize(size_t(St.st_size));
  size_t Have = 0;
  while (Have < Bytes.size()) {
    const ssize_t N = ::read(Fd, Bytes.data() + Have, Bytes.size() - Have);
    if (N <= 0) break;
    Have += size_t(N);
  }
  ::close(Fd);
  Bytes.resize(Have);
  return Bytes;
}

} // namespace testpc
