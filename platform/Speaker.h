// The PC speaker. Every switch is logged with its clock time.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// Tone on at Hz until NoSound.
void Sound(uint16_t Hz);
void NoSound();

struct SpeakerEvent {
  uint64_t AtMs; // clock time of the switch
  uint16_t Hz;   // 0: tone off
};

// Tests: every switch since power-on.
const std::vector<SpeakerEvent>& SpeakerLog();

} // namespace pc
