// The console diagnostics of the manager. Every message is one line (two for
// the nil slot report), marked by the alarm before or after it as its order
// says, and followed by a pause when it is meant to be read before going on.
#include "vmem/Diagnostics.h"

#include "pc/Clock.h"
#include "pc/Console.h"
#include "vmem/Beeper.h"

namespace VirtMem {

namespace {

// Long enough to read the line before the program goes on.
constexpr uint32_t kReadingPauseMs = 3000;

void Before(Order How) {
  if (How == Order::AlarmLinePause || How == Order::AlarmLine) Beeper::Alarm();
}

void After(Order How) {
  if (How == Order::LineAlarmPause) Beeper::Alarm();
  if (How == Order::AlarmLinePause || How == Order::LineAlarmPause) pc::Delay(kReadingPauseMs);
}

} // namespace

void Report(const Diagnostic& D) {
  Before(D.How);
  pc::WriteStr(D.Text);
  pc::WriteLn();
  After(D.How);
}

void Report(const Diagnostic& D, int32_t N, const char* Tail) {
  Before(D.How);
  pc::WriteStr(D.Text);
  pc::WriteInt(N);
  pc::WriteStr(Tail);
  pc::WriteLn();
  After(D.How);
}

void ReportCountFirst(const Diagnostic& D, int32_t N) {
  Before(D.How);
  pc::WriteInt(N);
  pc::WriteStr(D.Text);
  pc::WriteLn();
  After(D.How);
}

void ReportWithLine(const Diagnostic& D, int32_t N) {
  Before(D.How);
  pc::WriteStr(D.Text);
  pc::WriteLn();
  pc::WriteInt(N);
  pc::WriteLn();
  After(D.How);
}

} // namespace VirtMem
