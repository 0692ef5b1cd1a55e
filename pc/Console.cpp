// The text screen. Each call is one output statement: it goes to the host in
// one write loop before the call returns, so nothing waits in a buffer, and a
// failure is seen at once and ends the program with its run-time error.
#include "pc/Console.h"

#include "host/ConsoleOrder.h"
#include "host/Descriptor.h"

#include "pc/Devices.h"
#include "pc/FarMove.h"
#include "pc/Files.h"
#include "pc/RunError.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

struct ConsoleState {
  bool Captured = false;
  std::string Text; // captured consoles only
};

ConsoleState Con;

int ConsoleErrorOf(int E) {
  if (E == EBADF) return kNotOpen;    // standard output is not open
  if (E == EPIPE) return kShortWrite; // nobody reads it any more
  return DosErrorOf(E, true);
}

void Emit(std::string_view S, const char* Place) {
  if (Con.Captured) {
    Con.Text.append(S);
    return;
  }
  host::BeforeConsoleLine();
  if (int E = host::WriteAll(STDOUT_FILENO, S)) RunError(ConsoleErrorOf(E), Place, true);
}

} // namespace

void ConsolePowerOn(bool Capture) {
  Con = ConsoleState{Capture, {}};
}

bool ConsoleCaptured() {
  return Con.Captured;
}

void ConsoleKeep(std::string_view S) {
  Con.Text.append(S);
}

void WriteStr(std::string_view S, const char* Place) {
  Emit(S, Place);
}

void WriteStr(FarBytes S, const char* Place) {
  uint8_t Len = 0;
  CopyFromFar(&Len, S, 1);
  std::string Text(Len, '\0');
  CopyFromFar(Text.data(), S + 1, Len);
  Emit(Text, Place);
}

void WriteInt(int32_t N, const char* Place) {
  Emit(std::to_string(N), Place);
}

void WriteChar(char C, const char* Place) {
  Emit(std::string_view(&C, 1), Place);
}

void WriteReal(double X, int Width, int Decimals, const char* Place) {
  if (Decimals < 0) Decimals = 0;
  if (Width < 0) Width = 0;
  int Len = std::snprintf(nullptr, 0, "%*.*f", Width, Decimals, X);
  std::vector<char> Buf(size_t(Len) + 1);
  std::snprintf(Buf.data(), Buf.size(), "%*.*f", Width, Decimals, X);
  std::string_view S(Buf.data(), size_t(Len));
  Emit(S, Place);
}

void WriteLn(const char* Place) {
  Emit("\n", Place);
}

void ClrScr(const char* Place) {
  if (Con.Captured || !::isatty(STDOUT_FILENO)) return;
  Emit("\x1b[2J\x1b[H", Place);
}

const std::string& ConsoleText() {
  return Con.Text;
}

void ClearConsoleText() {
  Con.Text.clear();
}

} // namespace pc
