// The browser's side of the host: the program runs alone in a worker, on the
// module's in-memory file system, with no signals and no other process.
#include "host/Host.h"

#include "host/Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

// The canonical name of Path: the file's own when it exists, else its
// folder's followed by its last component.
std::string CanonicalOf(const std::string& Path) {
  char Buf[PATH_MAX];
  if (::realpath(Path.c_str(), Buf) != nullptr) return Buf;
  const size_t Slash = Path.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Path.substr(0, Slash + 1);
  const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  if (::realpath(Folder.c_str(), Buf) == nullptr) return Path;
  return std::string(Buf) + "/" + Name;
}

} // namespace

// The module opens the three streams itself and nothing closes them.
void HoldStandardStreams() {}

// A browser has no signals to ignore.
void IgnoreWriteSignals() {}

// No other process shares the in-memory file system, so there is nothing to
// lock the work files against.
int OpenExclusive(const char* Name) {
  return OpenReadWrite(Name);
}

// A run in the page ends by its own exit or by the page's ending the worker,
// which no handler could see: no signal is caught.
void CatchEndSignals(void (*)()) {}

// The page's worker writes its outputs when the run ends: no tick is needed.
void EveryTenthSecond(void (*)()) {}

// Nothing to hold back; the class keeps the shape the POSIX host gives it.
EndSignalsHeld::EndSignalsHeld() {}
EndSignalsHeld::~EndSignalsHeld() {}

bool SameFile(const std::string& A, const std::string& B) {
  return CanonicalOf(A) == CanonicalOf(B);
}

// The page's streams are the module's own, never a file of its file system.
int StandardStreamOf(const std::string&) {
  return 0;
}

// The clock is always virtual in a browser: nothing waits.
void Sleep(uint32_t) {}

} // namespace host
