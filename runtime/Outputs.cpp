// Both outputs are opened without truncation first and truncated only when
// both are open, so that a refused command line leaves an existing file as it
// was and removes a file that it had to create.
#include "runtime/Outputs.h"

#include "host/Host.h"
#include "host/OutputFailure.h"
#include "host/RefWriter.h"
#include "host/Shown.h"
#include "host/Trace.h"
#include "pc/Speaker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Opens O for writing: a new file, or an existing one left as it is.
bool OpenOne(Output& O, std::string& Message) {
  O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  O.Created = O.Fd >= 0;
  const bool Existed = O.Fd < 0 && errno == EEXIST;
  if (Existed) O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (O.Fd >= 0) return true;
  // A folder in the way is a file that cannot be made; an existing file
  // that refuses writing is one that cannot be written.
  const bool Unwritable = Existed && errno != EISDIR;
  Message = std::string(O.Option) + (Unwritable ? ": cannot write \"" : ": cannot create \"") +
            host::Shown(O.Path) + "\": " + std::strerror(errno);
  return false;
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
                 const std::vector<std::string>& WorkFiles, std::string& Message,
                 const std::string& RefsPath) {
  std::vector<Output> Outs;
  if (!TracePath.empty()) Outs.push_back({"--trace", TracePath});
  if (!SpeakerPath.empty()) Outs.push_back({"--speaker", SpeakerPath});
  if (!RefsPath.empty()) Outs.push_back({"--refs", RefsPath});
  for (const Output& O : Outs)
    for (const std::string& Work : WorkFiles)
      if (host::SameFile(O.Path, Work)) {
        Message =
            std::string(O.Option) + ": \"" + host::Shown(O.Path) + "\" is the work file " + Work;
        return false;
      }
  for (size_t J = 1; J < Outs.size(); ++J)
    for (size_t I = 0; I < J; ++I)
      if (host::SameFile(Outs[I].Path, Outs[J].Path)) {
        Message = std::string(Outs[J].Option) + ": \"" + host::Shown(Outs[J].Path) +
                  "\" is the file of " + Outs[I].Option + " too";
        return false;
      }
  for (const Output& O : Outs)
    if (ClashesWithAStream(O, Message)) return false;
  if (!TracePath.empty()) host::TraceTakeBuffer();
  for (Output& O : Outs) {
    if (OpenOne(O, Message)) continue;
    for (Output& Done : Outs) {
      if (Done.Fd < 0) continue;
      ::close(Done.Fd);
      if (Done.Created) ::unlink(Done.Path.c_str());
    }
    return false;
  }
  for (Output& O : Outs) {
    // Devices and pipes have no length to cut.
    struct stat St {};
    if (::fstat(O.Fd, &St) == 0 && S_ISREG(St.st_mode)) (void)::ftruncate(O.Fd, 0);
    if (O.Option == std::string("--trace"))
      host::TraceStart(O.Fd, O.Path, Process);
    else if (O.Option == std::string("--refs"))
      host::RefsStart(O.Fd, O.Path);
    else
      pc::SpeakerUseFile(O.Fd, O.Path);
  }
  return true;
}

int EndOfRun(int Code) {
  host::RefsClose();
  host::TraceClose();
  return host::AnyOutputFailed() ? host::kOutputFailedExit : Code;
}

} // namespace runtime
