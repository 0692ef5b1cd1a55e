/*
 * Empties a buffer's owed stretch into a descriptor, one write per pass, with end signals held
 * only around that write and its bookkeeping.
 */
#include "host/OwedBytes.h"

#include "host/Host.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace host {

int DrainOwed(int Fd, const char* Base, std::atomic<size_t>& Written,
              const std::atomic<size_t>& Used) {
  for (;;) {
    ssize_t Wrote;
    // Copied from errno while Held lives, since its destructor's own system call could change
    // errno.
    int Error = 0;
    {
      const EndSignalsHeld Held;
      const size_t At = Written.load(), End = Used.load();
      if (At == End) return 0;
      Wrote = ::write(Fd, Base + At, End - At);
      // A short write is normal: 60 of 100 bytes moves Written to 60, and the next pass offers 40.
      if (Wrote > 0)
        Written.store(At + size_t(Wrote));
      else
        Error = Wrote == 0 ? EIO : errno;
    }
    if (Wrote > 0 || Error == EINTR) continue;
    if (Error != EAGAIN && Error != EWOULDBLOCK) return Error;
    // The one wait of a writer, with the end signals open.
    pollfd Room{Fd, POLLOUT, 0};
    ::poll(&Room, 1, -1);
  }
}

} // namespace host
