// The POSIX side of the host: descriptors, flock, signal dispositions and
// file identity by device and inode.
#include "host/Host.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void (*LastAction)() = nullptr;

sigset_t EndSet() {
  sigset_t S;
  sigemptyset(&S);
  for (int Sig : kEndSignals)
    sigaddset(&S, Sig);
  return S;
}

// Runs the last action once, then lets the signal take its default course:
// it is raised again, held until this handler returns, and ends the process.
void OnEndSignal(int Sig) {
  const int Saved = errno;
  if (void (*Last)() = LastAction) {
    LastAction = nullptr;
    Last();
  }
  std::signal(Sig, SIG_DFL);
  std::raise(Sig);
  errno = Saved;
}

// The identity of a path: its file when it exists, else its folder and name.
struct Identity {
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::string Name; // the last component, when the file does not exist
};

// A dangling link counts as the file that writing through it would create.
Identity IdentityOf(const std::string& Path, int Links = 0) {
  constexpr int kMostLinks = 40;
  Identity Id;
  struct stat St {};
  if (::stat(Path.c_str(), &St) == 0) {
    Id.Exists = true;
    Id.Dev = St.st_dev;
    Id.Ino = St.st_ino;
    return Id;
  }
  const size_t Slash = Path.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Path.substr(0, Slash + 1);
  if (Links < kMostLinks && ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    char Target[4096];
    const ssize_t N = ::readlink(Path.c_str(), Target, sizeof Target);
    if (N > 0 && size_t(N) < sizeof Target) {
      const std::string To(Target, size_t(N));
      return IdentityOf(To[0] == '/' ? To : Folder + "/" + To, Links + 1);
    }
  }
  Id.Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  if (::stat(Folder.c_str(), &St) == 0) {
    Id.Dev = St.st_dev;
    Id.Ino = St.st_ino;
  } else {
    Id.Name = Path; // no folder to tell by: only the same words are the same
  }
  return Id;
}

} // namespace

void HoldStandardStreams() {
  for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
    if (::fcntl(Fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int Null = ::open("/dev/null", O_RDONLY);
    if (Null >= 0 && Null != Fd) {
      ::dup2(Null, Fd);
      ::close(Null);
    }
  }
}

int OpenExclusive(const char* Name) {
  int Fd;
  do {
    Fd = ::open(Name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (Fd < 0 && errno == EINTR);
  if (Fd < 0) return -1;
  int Locked;
  do {
    Locked = ::flock(Fd, LOCK_EX | LOCK_NB);
  } while (Locked < 0 && errno == EINTR);
  if (Locked < 0) {
    const int E = errno;
    ::close(Fd);
    errno = E;
    return -1;
  }
  return Fd;
}

void CatchEndSignals(void (*Last)()) {
  LastAction = Last;
  struct sigaction A {};
  A.sa_handler = OnEndSignal;
  A.sa_mask = EndSet(); // one end at a time
  for (int Sig : kEndSignals)
    ::sigaction(Sig, &A, nullptr);
}

EndSignalsHeld::EndSignalsHeld() {
  const sigset_t S = EndSet();
  ::sigprocmask(SIG_BLOCK, &S, nullptr);
}

EndSignalsHeld::~EndSignalsHeld() {
  const sigset_t S = EndSet();
  ::sigprocmask(SIG_UNBLOCK, &S, nullptr);
}

bool SameFile(const std::string& A, const std::string& B) {
  const Identity X = IdentityOf(A), Y = IdentityOf(B);
  if (X.Exists != Y.Exists) return false;
  return X.Dev == Y.Dev && X.Ino == Y.Ino && X.Name == Y.Name;
}

} // namespace host
