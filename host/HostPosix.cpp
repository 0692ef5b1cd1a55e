// The POSIX side of the host: descriptors, flock, signal dispositions and
// file identity by device and inode.
#include "host/Host.h"

#include "host/Descriptor.h"

#include "host/Trace.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Every asynchronous signal whose default action ends the process; the
// faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are not among them, since a run
// that meets one cannot trust its own state to end its files.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGALRM};

// The tick's signal: a real-time one, so that no signal a user may send is
// taken for it (SIGALRM ends the run like the others).
int TickSignal() {
  return SIGRTMIN;
}

// Room for every output's last action (the trace, the speaker, the work files).
constexpr int kMostLastActions = 8;

// The last actions, in the order they were added; Ending once they have run.
void (*LastActions[kMostLastActions])() = {};
volatile sig_atomic_t Ending = 0;

// The end signals and the tick: what a holder holds and what each of their
// handlers keeps out while it runs.
sigset_t HeldSet() {
  sigset_t S;
  sigemptyset(&S);
  for (int Sig : kEndSignals)
    sigaddset(&S, Sig);
  sigaddset(&S, TickSignal());
  return S;
}

void (*Tick)() = nullptr;

void OnTick(int) {
  const int Saved = errno;
  if (void (*Each)() = Tick; Each && !Ending) Each();
  errno = Saved;
}

// Runs the last actions once, then lets the signal take its default course:
// it is raised again, held until this handler returns, and ends the process.
// Another end signal that came meanwhile, held by the handler's mask, may be
// delivered first; it finds the actions done and ends the process itself.
void OnEndSignal(int Sig) {
  const int Saved = errno;
  if (!Ending) {
    Ending = 1;
    for (void (*Last)() : LastActions)
      if (Last) Last();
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

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int OpenExclusive(const char* Name) {
  const int Fd = OpenReadWrite(Name);
  if (Fd < 0) return -1;
  int Locked;
  do {
    Locked = ::flock(Fd, LOCK_EX | LOCK_NB);
  } while (Locked < 0 && errno == EINTR);
  struct stat St {};
  if (Locked == 0 && ::fstat(Fd, &St) == 0 && St.st_nlink > 1) {
    Locked = -1;
    errno = EMLINK;
  }
  if (Locked < 0) {
    const int E = errno;
    ::close(Fd);
    errno = E;
    return -1;
  }
  return Fd;
}

void CatchEndSignals(void (*Last)()) {
  {
    const EndSignalsHeld Held;
    for (auto& Slot : LastActions) {
      if (Slot == Last) break;
      if (Slot) continue;
      Slot = Last;
      break;
    }
  }
  struct sigaction A {};
  A.sa_handler = OnEndSignal;
  A.sa_mask = HeldSet(); // one end at a time, and no tick inside it
  for (int Sig : kEndSignals) {
    // Only the default, which would end the run without its last action, is
    // replaced: a signal the run was started with ignored stays ignored, and
    // a handler of the program around the PC (a fuzzer's timer on SIGALRM)
    // stays its own.
    struct sigaction Was {};
    if (::sigaction(Sig, nullptr, &Was) != 0) continue;
    const bool Ours = (Was.sa_flags & SA_SIGINFO) == 0 && Was.sa_handler == OnEndSignal;
    if (!Ours && ((Was.sa_flags & SA_SIGINFO) != 0 || Was.sa_handler != SIG_DFL)) continue;
    ::sigaction(Sig, &A, nullptr);
  }
}

namespace {

// Holders may nest: the outermost one holds and releases.
int HeldDepth = 0;

} // namespace

void EveryTenthSecond(void (*Each)()) {
  {
    const EndSignalsHeld Held;
    Tick = Each;
  }
  static timer_t Timer;
  static bool Made = false;
  if (Each && !Made) {
    struct sigaction A {};
    A.sa_handler = OnTick;
    A.sa_mask = HeldSet();
    // The calls it interrupts go on; the waits (poll, nanosleep) retry.
    A.sa_flags = SA_RESTART;
    ::sigaction(TickSignal(), &A, nullptr);
    sigevent Event{};
    Event.sigev_notify = SIGEV_SIGNAL;
    Event.sigev_signo = TickSignal();
    Made = ::timer_create(CLOCK_MONOTONIC, &Event, &Timer) == 0;
  }
  if (!Made) return;
  itimerspec Every{};
  if (Each) Every.it_interval = Every.it_value = timespec{0, 100'000'000};
  ::timer_settime(Timer, 0, &Every, nullptr);
}

EndSignalsHeld::EndSignalsHeld() {
  if (HeldDepth++ > 0) return;
  const sigset_t S = HeldSet();
  ::sigprocmask(SIG_BLOCK, &S, nullptr);
}

EndSignalsHeld::~EndSignalsHeld() {
  if (--HeldDepth > 0) return;
  const sigset_t S = HeldSet();
  ::sigprocmask(SIG_UNBLOCK, &S, nullptr);
}

bool SameFile(const std::string& A, const std::string& B) {
  const Identity X = IdentityOf(A), Y = IdentityOf(B);
  if (X.Exists != Y.Exists) return false;
  return X.Dev == Y.Dev && X.Ino == Y.Ino && X.Name == Y.Name;
}

int StandardStreamOf(const std::string& Path) {
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0 || !(S_ISREG(St.st_mode) || S_ISFIFO(St.st_mode))) return 0;
  for (int Fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat Stream {};
    if (::fstat(Fd, &Stream) == 0 && Stream.st_dev == St.st_dev && Stream.st_ino == St.st_ino)
      return Fd;
  }
  return 0;
}

void Sleep(uint32_t Ms) {
  TraceFlush();
  timespec Left{time_t(Ms / 1000), long(Ms % 1000) * 1000000L};
  while (::nanosleep(&Left, &Left) < 0 && errno == EINTR) {
  }
}

} // namespace host
