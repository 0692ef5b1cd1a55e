// The command line of a program on the PC. One parser reads all of a
// program's options: the machine options, which every program shares as one
// group and which configure only the emulated PC, and the program's own.
// An option's value is the word right after it or the text after "=" in the
// same word, and a word that is itself an option is never taken as a value
// ("--trace=--turbo" names that file on purpose). A bad command line is one
// line, with any control byte of what it quotes shown as an escape.
#pragma once

#include "pc/Machine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

enum class OptionsResult { Run, Help, Version, Error };

// The exit code of a bad command line.
inline constexpr int kUsageExit = 2;

class CommandLine {
public:
  // Program names the program in its messages and its help; Purpose is the
  // help's opening text, one or more lines that end with a line end.
  CommandLine(std::string Program, std::string Purpose);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // An option of the program that names a file; Path stays empty unless given.
  void AddFile(const std::string& Name, const std::string& Help, std::string& Path);
  // A decimal number from Lo to Hi; N keeps its value (the default) unless
  // given. WhyHi, when not empty, says in the message what the upper bound is.
  void AddNumber(const std::string& Name, const std::string& Word, const std::string& Help,
                 uint32_t Lo, uint32_t Hi, uint32_t& N, const std::string& WhyHi = "");

  // Reads Args (without the program's name). On Run every option is set and
  // Machine() is the PC that they describe; on Error, Message is one line.
  OptionsResult Parse(const std::vector<std::string>& Args, std::string& Message);
  const pc::MachineProfile& Machine() const;
  // The usage, the purpose and every option with its value's range and default.
  std::string Help() const;
  std::string Version() const;

  // For main: parses the command line and answers --help, --version or a bad
  // line itself. Gives -1 when the program is to run, else its exit code: 0,
  // kUsageExit, or host::kOutputFailedExit when the answer could not be written.
  int Read(int Argc, char** Argv);

private:
  struct Parser;
  std::unique_ptr<Parser> P;
};

// The machine options alone, for tests of them: on Run, P becomes the PC
// that Args describe (from the default PC); otherwise P is left as it was.
OptionsResult ParseMachineOptions(const std::vector<std::string>& Args, pc::MachineProfile& P,
                                  std::string& Message);

} // namespace runtime
