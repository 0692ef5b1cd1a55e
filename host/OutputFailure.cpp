/*
 * Latches a reported failure in a flag that nothing resets, then prints it.
 */
#include "host/OutputFailure.h"

#include "host/Descriptor.h"
#include "host/Shown.h"

#include <cstring>
#include <unistd.h>

namespace host {

namespace {

bool Failed = false;

} // namespace

void OutputFailed(const char* What, const std::string& Path, int E) {
  Failed = true;
  // Escaping Path keeps a newline in it from splitting the message.
  const std::string Line =
      std::string(What) + " " + Shown(Path) + " not written: " + std::strerror(E) + "\n";
  WriteAll(STDERR_FILENO, Line);
}

bool AnyOutputFailed() {
  return Failed;
}

} // namespace host
