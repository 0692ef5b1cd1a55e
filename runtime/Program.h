// The run of a program on the PC, one skeleton for every program's main:
//
//   runtime::Program Run("vmtest", "Runs ...\n", {SwapFileName, SlotFileName});
//   (the program's own options on Run.Line)
//   if (const int End = Run.Start(Argc, Argv); End >= 0) return End;
//   (the program, on the powered-on PC)
//   return Run.Finish(0);
//
// Start holds the standard streams, reads the command line (answering
// --help, --version and a bad line itself), creates the output files and
// powers the PC on; Finish powers it off and gives the exit code.
#pragma once

#include "runtime/Options.h"

#include <string>
#include <vector>

namespace runtime {

struct Program {
  // Program names the program in its messages, its help and its trace;
  // Purpose opens its help; no output may be one of WorkFiles, the files the
  // program keeps in the current folder. Every program takes --trace and
  // --refs.
  Program(const char* Name, std::string Purpose, std::vector<std::string> WorkFiles);

  // -1 when the program is to run on the PC, now powered on; else the exit
  // code of a run that ends here: 0 after --help or --version, kUsageExit
  // for a bad line or an output that cannot be created, kOutputFailedExit
  // when an answer could not be written.
  int Start(int Argc, char** Argv);
  // The end of a run that was not ended by a run-time error: powers the PC
  // off, closes the outputs and gives Code, or kOutputFailedExit when an
  // output failed.
  int Finish(int Code);

  const char* Name;
  CommandLine Line;
  std::string TracePath;
  std::string RefsPath;
  std::vector<std::string> WorkFiles;
};

} // namespace runtime
