// Rendering the speaker's log as a sound file. Internal to the platform.
#pragma once

#include "platform/Speaker.h"

#include <cstdint>
#include <vector>

namespace pc {

// Samples per second of the rendered file (mono, 16-bit PCM).
inline constexpr uint32_t kWavRate = 22050;

// Writes the tones of Log from 0 to EndMs as a WAV file to Fd: a square wave
// at each logged frequency until the next switch, silence while off. 0, or the
// host's error of the write that failed.
int WriteWav(int Fd, const std::vector<SpeakerEvent>& Log, uint64_t EndMs);

} // namespace pc
