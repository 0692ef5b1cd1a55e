// The command-line options that configure the emulated PC.
#pragma once

#include "platform/Machine.h"

#include <string>
#include <vector>

namespace pc {

enum class OptionsResult { Run, Help, Error };

// Reads the machine options from Args (argv without the program name) into P.
// Arguments that are not machine options are left, in order, in Rest for the
// program to judge. On Error, Message holds one line that says what is wrong.
OptionsResult ParseMachineOptions(const std::vector<std::string>& Args, MachineProfile& P,
                                  std::vector<std::string>& Rest, std::string& Message);

// The lines of --help that describe the machine options.
std::string MachineOptionsHelp();

} // namespace pc
