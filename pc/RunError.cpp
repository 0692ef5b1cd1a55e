// The end of a program on a failed operation. The report is written straight
// to the host, not through the console's statements, so that a console that
// has failed cannot bring us back here.
#include "pc/RunError.h"

#include "pc/Devices.h"

#include "host/ConsoleOrder.h"
#include "host/Descriptor.h"
#include "pc/Machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace pc {

namespace {

// A routine's name as a report gives it: a template's arguments, which a
// compiler may add to the name of the caller, left out.
std::string PlainName(const char* Place) {
  if (!Place) return "?";
  const std::string_view Name(Place);
  if (Name.starts_with("operator")) return std::string(Name);
  return std::string(Name.substr(0, Name.find('<')));
}

} // namespace

[[noreturn]] void RunError(int Code, const char* Place, bool ConsoleFailed) {
  static bool Ending = false;
  if (!Ending) {
    Ending = true;
    char Num[16];
    std::snprintf(Num, sizeof Num, "%03d", Code);
    std::string Report = std::string("Runtime error ") + Num + " at " + PlainName(Place) + ".\n";
    // A captured console keeps the report, and standard error shows it too.
    bool Captured = !ConsoleFailed && ConsoleCaptured();
    if (Captured) ConsoleKeep(Report);
    bool ToConsole = !ConsoleFailed && !Captured;
    host::BeforeConsoleLine();
    if (!ToConsole || host::WriteAll(STDOUT_FILENO, Report) != 0)
      host::WriteAll(STDERR_FILENO, Report);
    PowerOff();
  }
  std::exit(Code);
}

} // namespace pc
