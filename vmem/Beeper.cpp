// The alarm tone: a short low beep that marks every diagnostic of the manager.
#include "vmem/Beeper.h"

#include "pc/Clock.h"
#include "pc/Speaker.h"

namespace Beeper {

namespace {
constexpr uint16_t kAlarmHz = 220;
constexpr uint32_t kAlarmMs = 50;
} // namespace

void Alarm() {
  pc::Sound(kAlarmHz);
  pc::Delay(kAlarmMs);
  pc::NoSound();
}

} // namespace Beeper
