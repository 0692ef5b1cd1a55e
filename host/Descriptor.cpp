#include "host/Descriptor.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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
    // Non-blocking and no controlling terminal: a FIFO or a device in the
    // file's place opens at once, to be refused below.
    Fd = ::open(Path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (Fd < 0 && errno == EINTR);
  if (Fd < 0) {
    if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP)
      errno = ENOTSUP; // a socket, or a device with no driver
    return -1;
  }
  struct stat St {};
  if (::fstat(Fd, &St) == 0 && !S_ISREG(St.st_mode)) {
    ::close(Fd);
    errno = ENOTSUP;
    return -1;
  }
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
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
