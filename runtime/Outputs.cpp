// Both outputs are opened without truncation first and truncated only when
// both are open, so that a refused command line leaves an existing file as it
// was and removes a file that it had to create. The outputs that exist are
// opened first, with the end signals open (a FIFO's open waits for its
// reader); from the creation of the first new one until both are started,
// the end signals are held, so that a signal never finds an output made and
// not yet started: a trace that exists is a whole trace.
#include "runtime/Outputs.h"

#include "host/Host.h"
#include "host/OutputFailure.h"
#include "host/Shown.h"
#include "host/SignalPoint.h"
#include "host/Trace.h"
#include "pc/Speaker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace runtime {

namespace {

struct Output {
  const char* Option;
  const std::string& Path;
  int Fd = -1;
  bool Created = false;
};

// The message of an output that could not be opened with errno: one that
// exists and refuses writing cannot be written; a folder in the way, or a
// file that cannot be made, cannot be created.
std::string CannotOpen(const Output& O, bool Existed) {
  const bool Unwritable = Existed && errno != EISDIR;
  return std::string(O.Option) + (Unwritable ? ": cannot write \"" : ": cannot create \"") +
         host::Shown(O.Path) + "\": " + std::strerror(errno);
}

// Opens O for writing when it exists, leaving it as it is. False with
// Message set when it exists and cannot be opened, or is locked by another
// process, as a run locks its work files; true with no descriptor when it
// does not exist.
bool OpenExisting(Output& O, std::string& Message) {
  O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (O.Fd < 0) {
    if (errno == ENOENT) return true;
    Message = CannotOpen(O, true);
    return false;
  }
  // A shared lock is refused only while another holds the whole file.
  if (::flock(O.Fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    Message = std::string(O.Option) + ": \"" + host::Shown(O.Path) +
              "\" is locked by another process, as a run locks its work files";
    return false;
  }
  ::flock(O.Fd, LOCK_UN);
  return true;
}

// Creates O, or opens it when it came into being meanwhile (or is a link
// whose target is missing).
bool Create(Output& O, std::string& Message) {
  O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  O.Created = O.Fd >= 0;
  const bool Existed = O.Fd < 0 && errno == EEXIST;
  if (Existed) O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (O.Fd >= 0) return true;
  Message = CannotOpen(O, Existed);
  return false;
}

// Closes every output opened so far and removes those that were created.
void Undo(std::vector<Output>& Outs) {
  for (Output& Done : Outs) {
    if (Done.Fd < 0) continue;
    ::close(Done.Fd);
    if (Done.Created) ::unlink(Done.Path.c_str());
  }
}

// Standard output holds the console and standard error the reports: an
// output that is either would write over them.
bool ClashesWithAStream(const Output& O, std::string& Message) {
  const std::string Head = std::string(O.Option) + ": \"" + host::Shown(O.Path) + "\" ";
  if (O.Path == "-") {
    Message = Head + "is not a file: standard output holds the console";
    return true;
  }
  const int Stream = host::StandardStreamOf(O.Path);
  if (Stream == 0) return false;
  Message = Head + (Stream == 1 ? "is standard output, which holds the console"
                                : "is standard error, which holds the reports");
  return true;
}

} // namespace

bool OpenOutputs(const std::string& TracePath, const char* Process, const std::string& SpeakerPath,
                 const std::vector<std::string>& WorkFiles, std::string& Message) {
  std::vector<Output> Outs;
  if (!TracePath.empty()) Outs.push_back({"--trace", TracePath});
  if (!SpeakerPath.empty()) Outs.push_back({"--speaker", SpeakerPath});
  for (const Output& O : Outs)
    for (const std::string& Work : WorkFiles)
      if (host::SameFile(O.Path, Work)) {
        Message =
            std::string(O.Option) + ": \"" + host::Shown(O.Path) + "\" is the work file " + Work;
        return false;
      }
  if (Outs.size() == 2 && host::SameFile(Outs[0].Path, Outs[1].Path)) {
    Message = "--speaker: \"" + host::Shown(Outs[1].Path) + "\" is the file of --trace too";
    return false;
  }
  for (const Output& O : Outs)
    if (ClashesWithAStream(O, Message)) return false;
  if (!TracePath.empty()) host::TraceTakeBuffer();
  for (Output& O : Outs)
    if (!OpenExisting(O, Message)) {
      Undo(Outs);
      return false;
    }
  {
    const host::EndSignalsHeld Held;
    for (Output& O : Outs)
      if (O.Fd < 0 && !Create(O, Message)) {
        Undo(Outs);
        return false;
      }
    host::SignalPoint("outputs-made");
    for (Output& O : Outs) {
      // Devices and pipes have no length to cut.
      struct stat St {};
      if (::fstat(O.Fd, &St) == 0 && S_ISREG(St.st_mode)) (void)::ftruncate(O.Fd, 0);
      if (O.Option == std::string("--trace"))
        host::TraceStart(O.Fd, O.Path, Process);
      else
        pc::SpeakerUseFile(O.Fd, O.Path);
    }
  }
  // The header reaches the file at once, with the end signals open, since a
  // slow reader may keep the write waiting.
  host::TraceFlush();
  return true;
}

int EndOfRun(int Code) {
  host::TraceClose();
  return host::AnyOutputFailed() ? host::kOutputFailedExit : Code;
}

} // namespace runtime
