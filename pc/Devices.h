// Power-on and power-off of the PC's devices, and what the devices need of one
// another. Internal to the PC: the machine calls these, nothing else does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Each call creates the device's state record afresh.
void InterruptPowerOn();
void DosPowerOn();
void HeapPowerOn(uint32_t Bytes);
void StaticDataPowerOn();
void ClockPowerOn(bool Virtual);
void SpeakerPowerOn();
void ConsolePowerOn(bool Capture);
void RandomPowerOn();

// Renders the speaker's log to Path up to the clock's present time, into the
// file SpeakerUseFile handed over when there is one; an error is one line on
// standard error (host::OutputFailed).
void SpeakerPowerOff(const std::string& Path);

// The run-time error report needs the console's mode and its captured text.
bool ConsoleCaptured();
void ConsoleKeep(std::string_view S);

} // namespace pc
