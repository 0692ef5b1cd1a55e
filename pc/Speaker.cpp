// The PC speaker: a log of switches on the machine clock. On a terminal a tone
// rings the bell, the nearest a terminal comes to a speaker; the full sound is
// the WAV file rendered at power-off.
//
// An end signal renders it too, from its last action: the log only grows, and
// with the end signals held, so the handler reads it whole; the renderer takes
// no memory. A signal that comes while power-off renders starts a regular
// file again from its first byte, to the same end; on a pipe it leaves what
// was written, which is all it can do.
#include "pc/Speaker.h"

#include "pc/Clock.h"
#include "pc/Devices.h"
#include "pc/Machine.h"

#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/OutputFailure.h"
#include "host/Wav.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

struct SpeakerState {
  std::vector<SpeakerEvent> Log;
};

SpeakerState Spk;

// The file made before power-on; it outlives the PC's state.
struct WavFile {
  int Fd = -1;
  std::string Path;
  bool Regular = false;   // a regular file, which a signal may write again from its start
  bool Rendering = false; // power-off has begun to write it
  uint64_t EndMs = 0;     // the end of the sound that power-off writes
};

WavFile Wav;

// An end signal's last action: the tones until now, or until the end that
// power-off is writing. Async-signal-safe.
void RenderOnSignal() {
  const int Fd = Wav.Fd;
  if (Fd < 0) return;
  const uint64_t End = Wav.Rendering ? Wav.EndMs : PoweredOn() ? NowMs() : 0;
  if (Wav.Rendering) {
    if (!Wav.Regular) return;
    if (::lseek(Fd, 0, SEEK_SET) != 0 || ::ftruncate(Fd, 0) != 0) return;
  }
  const long long Deadline = host::MonotonicNs() + host::kLastActionMs * 1'000'000LL;
  host::WriteWav(Fd, Spk.Log.data(), Spk.Log.size(), End, Deadline);
}

void Log(uint16_t Hz) {
  const host::EndSignalsHeld Held;
  Spk.Log.push_back({NowMs(), Hz});
}

} // namespace

void SpeakerPowerOn() {
  const host::EndSignalsHeld Held;
  Spk = SpeakerState{};
}

void SpeakerUseFile(int Fd, const std::string& Path) {
  const host::EndSignalsHeld Held;
  if (Wav.Fd >= 0) ::close(Wav.Fd);
  struct stat St {};
  Wav = WavFile{Fd, Path, ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)};
  // As the trace's: no write waits inside the host, so that a reader that
  // stops reading holds up only a wait where the end signals come through.
  if (const int Flags = ::fcntl(Fd, F_GETFL); Flags >= 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  host::CatchEndSignals(RenderOnSignal);
}

void SpeakerPowerOff(const std::string& Path) {
  const uint64_t EndMs = NowMs();
  int Fd = Wav.Fd >= 0 && Wav.Path == Path ? Wav.Fd : -1;
  if (Fd < 0) {
    const host::EndSignalsHeld Held;
    if (Wav.Fd >= 0) ::close(Wav.Fd);
    Wav = WavFile{};
    Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else {
    const host::EndSignalsHeld Held;
    Wav.EndMs = EndMs;
    Wav.Rendering = true;
  }
  int E = Fd < 0 ? errno : host::WriteWav(Fd, Spk.Log, EndMs);
  {
    const host::EndSignalsHeld Held;
    Wav = WavFile{};
  }
  if (Fd >= 0 && ::close(Fd) != 0 && E == 0 && errno != EINTR) E = errno;
  if (E != 0) host::OutputFailed("Speaker file", Path, E);
}

void Sound(uint16_t Hz) {
  Log(Hz);
  // The bell is only a courtesy: a failure to ring it is not the program's.
  if (Hz != 0 && !ConsoleCaptured() && ::isatty(STDOUT_FILENO)) host::WriteAll(STDOUT_FILENO, "\a");
}

void NoSound() {
  Log(0);
}

const std::vector<SpeakerEvent>& SpeakerLog() {
  return Spk.Log;
}

} // namespace pc
