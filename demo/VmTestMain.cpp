// vmtest: the word-list demonstration on an emulated PC. Its options only
// configure the PC and the trace; the program itself reads nothing.
#include "demo/VmTest.h"
#include "runtime/Program.h"
#include "vmem/VirtMem.h"

int main(int Argc, char** Argv) {
  runtime::Program Run("vmtest",
                       "Runs the word-list demonstration of the virtual memory manager on an\n"
                       "emulated PC, in the current folder (it leaves VIRTUAL.MEM and "
                       "PAGETAB.MEM).\n",
                       {VirtMem::SwapFileName, VirtMem::SlotFileName});
  if (const int End = Run.Start(Argc, Argv); End >= 0) return End;
  VmTest::Run();
  return Run.Finish(0);
}
