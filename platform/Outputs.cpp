// Both outputs are opened without truncation first and truncated only when
// both are open, so that a refused command line leaves an existing file as it
// was and removes a file that it had to create.
#include "platform/Outputs.h"

#include "platform/Devices.h"
#include "platform/Host.h"
#include "platform/Options.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

bool Failed = false;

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
  if (O.Fd < 0 && errno == EEXIST) O.Fd = ::open(O.Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (O.Fd >= 0) return true;
  Message =
      std::string(O.Option) + ": cannot create \"" + Shown(O.Path) + "\": " + std::strerror(errno);
  return false;
}

} // namespace

bool OpenOutputs(const std::string& TracePath, const char* Process, const std::string& SpeakerPath,
                 std::initializer_list<const char*> WorkFiles, std::string& Message) {
  std::vector<Output> Outs;
  if (!TracePath.empty()) Outs.push_back({"--trace", TracePath});
  if (!SpeakerPath.empty()) Outs.push_back({"--speaker", SpeakerPath});
  for (const Output& O : Outs)
    for (const char* Work : WorkFiles)
      if (SameFile(O.Path, Work)) {
        Message = std::string(O.Option) + ": \"" + Shown(O.Path) + "\" is the work file " + Work;
        return false;
      }
  if (Outs.size() == 2 && SameFile(Outs[0].Path, Outs[1].Path)) {
    Message = "--speaker: \"" + Shown(Outs[1].Path) + "\" is the file of --trace too";
    return false;
  }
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
      TraceStart(O.Fd, O.Path, Process);
    else
      SpeakerUseFile(O.Fd, O.Path);
  }
  return true;
}

void OutputFailed(const char* What, const std::string& Path, int E) {
  Failed = true;
  const std::string Line =
      std::string(What) + " " + Shown(Path) + " not written: " + std::strerror(E) + "\n";
  WriteAll(STDERR_FILENO, Line);
}

bool AnyOutputFailed() {
  return Failed;
}

int EndOfRun(int Code) {
  TraceClose();
  return AnyOutputFailed() ? kOutputFailedExit : Code;
}

} // namespace pc
