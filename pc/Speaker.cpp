// The PC speaker: a log of switches on the machine clock. On a terminal a tone
// rings the bell, the nearest a terminal comes to a speaker; the full sound is
// the WAV file rendered at power-off.
#include "pc/Speaker.h"

#include "pc/Clock.h"
#include "pc/Devices.h"

#include "host/Descriptor.h"
#include "host/OutputFailure.h"
#include "host/Wav.h"

#include <cerrno>
#include <fcntl.h>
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
};

WavFile Wav;

} // namespace

void SpeakerPowerOn() {
  Spk = SpeakerState{};
}

void SpeakerUseFile(int Fd, const std::string& Path) {
  if (Wav.Fd >= 0) ::close(Wav.Fd);
  Wav = WavFile{Fd, Path};
}

void SpeakerPowerOff(const std::string& Path) {
  int Fd = Wav.Fd >= 0 && Wav.Path == Path ? Wav.Fd : -1;
  Wav = WavFile{};
  if (Fd < 0) Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int E = Fd < 0 ? errno : host::WriteWav(Fd, Spk.Log, NowMs());
  if (Fd >= 0 && ::close(Fd) != 0 && E == 0 && errno != EINTR) E = errno;
  if (E != 0) host::OutputFailed("Speaker file", Path, E);
}

void Sound(uint16_t Hz) {
  Spk.Log.push_back({NowMs(), Hz});
  // The bell is only a courtesy: a failure to ring it is not the program's.
  if (Hz != 0 && !ConsoleCaptured() && ::isatty(STDOUT_FILENO)) host::WriteAll(STDOUT_FILENO, "\a");
}

void NoSound() {
  Spk.Log.push_back({NowMs(), 0});
}

const std::vector<SpeakerEvent>& SpeakerLog() {
  return Spk.Log;
}

} // namespace pc
