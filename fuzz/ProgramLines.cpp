/*
 * Builds one of two command lines in-process: the constructor creates the program with its name,
 * help text and work files, then adds number options for vmstress alone.
 */
#include "fuzz/ProgramLines.h"

#include "vmem/VirtMem.h"

namespace fuzzlines {

ProgramLine::ProgramLine(bool Stress) {
  if (!Stress) {
    Run = std::make_unique<runtime::Program>(
        "vmtest",
        "Runs the word-list demonstration of the virtual memory manager on an\n"
        "emulated PC, in the current folder (it leaves VIRTUAL.MEM and PAGETAB.MEM).\n",
        std::vector<std::string>{VirtMem::SwapFileName, VirtMem::SlotFileName});
    // Records and Seed keep their initial values here, since no option is bound to them.
    return;
  }
  Run = std::make_unique<runtime::Program>(
      "vmstress",
      "Runs a list of records through the virtual memory manager on the emulated PC,\n"
      "then on host memory, and verifies every record.\n",
      std::vector<std::string>{VirtMem::SwapFileName, VirtMem::SlotFileName});
  Run->Line.AddNumber("--records", "N", "records in the list", 1, 12000, Records,
                      "more do not fit the " + std::to_string(VirtMem::SlotCount) +
                          " pages of virtual memory");
  // Zero is accepted as a seed; without the option Seed stays 1.
  Run->Line.AddNumber("--seed", "S", "seed of the workload", 0, UINT32_MAX, Seed);
}

} // namespace fuzzlines
