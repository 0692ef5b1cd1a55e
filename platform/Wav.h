// Rendering the speaker's log as a sound file. Internal to the platform.
#pragma once

#include "platform/Speaker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Samples per second of the rendered file (mono, 16-bit PCM).
inline constexpr uint32_t kWavRate = 22050;

// Writes the tones of Log from 0 to EndMs as a WAV file at Path: a square wave
// at each logged frequency until the next switch, silence while off. On a
// failure returns false with the host's reason in Error.
bool WriteWav(const std::string& Path, const std::vector<SpeakerEvent>& Log, uint64_t EndMs,
              std::string& Error);

} // namespace pc
