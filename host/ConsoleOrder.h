// The order of a run's outputs as a reader of several sees it: the events
// that the host's writers hold (the trace's) reach their files before a
// console line that follows them, so that a reader of both (the page) can
// place the line among the events.
#pragma once

namespace host {

// Called before each console line and before a run-time error's report.
void BeforeConsoleLine();

} // namespace host
