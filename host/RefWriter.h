// The writer of a reference string file (host/RefForm.h). The manager says
// which events go in; this file knows only the records. Records gather in a
// buffer that goes to the file when full, so a record costs a store.
//
// The file is whole on every end of the run: the manager's shut-down writes
// the end record (kShutDown); RefsClose, also run at exit (a run-time
// error), writes it as kCut if nothing has; and SIGINT, SIGTERM and SIGHUP
// write what the buffer holds and the end record (kCut), waiting for a slow
// reader no longer than kLastActionMs. A write that fails is one line on
// standard error (OutputFailed) and the recording stops.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Set from RefsBegin to the end record: the manager records while it is.
inline bool RefsWriting = false;

// Takes Fd, a new empty file created as Path, for the reference string.
void RefsStart(int Fd, const std::string& Path);
// True from RefsStart until RefsClose.
bool RefsFileOpen();
// Writes the header, once per file: the machine's frames and its pages.
void RefsBegin(uint16_t Conventional, uint16_t Ems, uint16_t Pages);
// One record (a kind of host/RefForm.h with its argument).
void RefsRecord(uint16_t Record);
// One tick with no use, merged with the ticks just before it.
void RefsTick();
// The end record with How (kShutDown or kCut); recording stops.
void RefsEnd(uint16_t How);
// Ends the string (kCut) when it was begun and not ended, and closes the file.
void RefsClose();

} // namespace host
