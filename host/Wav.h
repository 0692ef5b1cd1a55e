// Rendering a log of tone switches as a sound file (mono, 16-bit PCM WAV).
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Samples per second of the rendered file.
inline constexpr uint32_t kWavRate = 22050;

// A switch of a tone generator at a moment in milliseconds; Hz 0 is off.
struct ToneSwitch {
  uint64_t AtMs;
  uint16_t Hz;
};

// Writes the tones of Log from 0 to EndMs as a WAV file to Fd: a square wave
// at each logged frequency until the next switch, silence while off. 0, or the
// host's error of the write that failed.
int WriteWav(int Fd, const std::vector<ToneSwitch>& Log, uint64_t EndMs);

} // namespace host
