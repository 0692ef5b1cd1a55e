#include "host/Descriptor.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace host {

int WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      // A non-blocking descriptor waits here, where signals come through.
      pollfd Room{Fd, POLLOUT, 0};
      ::poll(&Room, 1, -1);
      continue;
    }
    if (N == 0) return EIO;
    Bytes.remove_prefix(size_t(N));
  }
  return 0;
}

int OpenReadWrite(const char* Path) {
  int Fd;
  do {
    Fd = ::open(Path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (Fd < 0 && errno == EINTR);
  return Fd;
}

long long MonotonicNs() {
  timespec T{};
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return (long long)T.tv_sec * 1'000'000'000LL + T.tv_nsec;
}

int WriteBefore(int Fd, std::string_view Bytes, long long Deadline) {
  const int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags >= 0 && (Flags & O_NONBLOCK) == 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  while (!Bytes.empty()) {
    const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
    if (N > 0) {
      Bytes.remove_prefix(size_t(N));
      continue;
    }
    if (N == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const long long Left = Deadline - MonotonicNs();
    if (Left <= 0) return ETIMEDOUT;
    pollfd P{Fd, POLLOUT, 0};
    ::poll(&P, 1, int(Left / 1'000'000) + 1);
  }
  return 0;
}

} // namespace host
