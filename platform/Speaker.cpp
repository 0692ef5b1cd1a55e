// The PC speaker: a log of switches on the machine clock. On a terminal a tone
// rings the bell, the nearest a terminal comes to a speaker; the full sound is
// the WAV file rendered at power-off.
#include "platform/Speaker.h"

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Wav.h"

#include <cstdio>
#include <unistd.h>

namespace pc {

namespace {

struct SpeakerState {
  std::vector<SpeakerEvent> Log;
};

SpeakerState Spk;

} // namespace

void SpeakerPowerOn() {
  Spk = SpeakerState{};
}

void SpeakerPowerOff(const std::string& Path) {
  std::string Error;
  if (!WriteWav(Path, Spk.Log, NowMs(), Error))
    std::fprintf(stderr, "Speaker file %s not written: %s\n", Path.c_str(), Error.c_str());
}

void Sound(uint16_t Hz) {
  Spk.Log.push_back({NowMs(), Hz});
  // The bell is only a courtesy: a failure to ring it is not the program's.
  if (Hz != 0 && !ConsoleCaptured() && ::isatty(STDOUT_FILENO)) WriteAll(STDOUT_FILENO, "\a");
}

void NoSound() {
  Spk.Log.push_back({NowMs(), 0});
}

const std::vector<SpeakerEvent>& SpeakerLog() {
  return Spk.Log;
}

} // namespace pc
