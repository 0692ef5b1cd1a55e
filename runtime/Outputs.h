// The run's output files beside the console: the trace and the speaker's WAV
// file. Both are created before the PC is powered on, so that one that cannot
// be made stops the run before anything has happened; a write to either that
// fails later is one line on standard error, and the run's exit code becomes
// host::kOutputFailedExit unless a run-time error has already given it its number.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// Creates the trace file (when TracePath is not empty; its process is named
// Process) and the speaker file (when SpeakerPath is not empty). Refuses,
// creating nothing, an output that is one of WorkFiles or the other output
// (compared as files, not as names), or the regular file or pipe of standard
// output or standard error ("-" among them). False with one line in Message.
// A host that refuses the trace's buffer ends the run (exit 71) before any
// file is created.
// RefsPath, when not empty, is the reference string's file (--refs), held
// to the same rules.
bool OpenOutputs(const std::string& TracePath, const char* Process, const std::string& SpeakerPath,
                 const std::vector<std::string>& WorkFiles, std::string& Message,
                 const std::string& RefsPath = "");

// The end of a run that was not ended by a run-time error: closes the trace
// and the reference string, and gives Code, or kOutputFailedExit when an output failed.
int EndOfRun(int Code);

} // namespace runtime
