// The PC speaker. Every switch is logged with its clock time.
#pragma once

#include "host/Wav.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Tone on at Hz until NoSound.
void Sound(uint16_t Hz);
void NoSound();

// A switch of the speaker at its clock time; Hz 0 is the tone off.
using SpeakerEvent = host::ToneSwitch;

// Tests: every switch since power-on.
const std::vector<SpeakerEvent>& SpeakerLog();

// The speaker file, created before power-on: Fd, open for writing, is Path,
// where the tones are rendered at power-off.
void SpeakerUseFile(int Fd, const std::string& Path);

} // namespace pc
