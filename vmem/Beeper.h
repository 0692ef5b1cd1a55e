// The alarm tone that marks the manager's diagnostics.
#pragma once

namespace Beeper {

// The speaker at 220 Hz for 50 ms, then silence.
void Alarm();

} // namespace Beeper
