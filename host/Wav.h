// Rendering a log of tone switches as a sound file (mono, 16-bit PCM WAV).
#pragma once

#include <cstddef>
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

// The same from Count switches at Log, taking no memory, so that an end
// signal's last action may render the tones so far. With a Deadline
// (MonotonicNs, not 0) it waits for a slow reader no longer than that, as
// WriteBefore does. Async-signal-safe.
int WriteWav(int Fd, const ToneSwitch* Log, size_t Count, uint64_t EndMs, long long Deadline);

} // namespace host
