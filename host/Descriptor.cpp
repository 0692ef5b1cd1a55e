#include "host/Descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace host {

int WriteAll(int Fd, std::string_view S) {
  while (!S.empty()) {
    const ssize_t N = ::write(Fd, S.data(), S.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (N == 0) return EIO;
    S.remove_prefix(size_t(N));
  }
  return 0;
}

} // namespace host
