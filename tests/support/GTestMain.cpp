// The main of every test program but the proof suite's, which reads options
// of its own: the framework's run, ended as TestMain.h says.
#include "tests/support/TestMain.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return testmain::ExitCode(RUN_ALL_TESTS());
}
