// The command line of both programs, read in-process as their mains read it:
// the input's first byte picks vmtest or vmstress, the rest are the words,
// each ended by a NUL byte as in an argument vector. Every line must end as
// a run (outputs created, the PC powered on and off, exit 0), as --help or
// --version (exit 0), or refused with one line (exit 2) and every file of
// the folder as it was: a new file, or a changed one, on a refused line is a
// broken promise, and so is a crash or an exception that escapes.
//
// The work folder holds the two work files and a file of the user's from
// an earlier run, so that the outputs meet names that exist. A word's "/"
// becomes "_", which keeps every name the fuzzer makes up inside the folder.
#include "fuzz/ProgramLines.h"
#include "pc/Machine.h"
#include "runtime/Options.h"
#include "runtime/Outputs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Folder;
// The folder's files before every line: name and bytes.
const std::map<std::string, std::string> kFiles = {
    {"VIRTUAL.MEM", std::string(8192, '\x5A')},
    {"PAGETAB.MEM", std::string(size_t(512) * 8, '\x01')},
    {"notes.txt", "the user's notes\n"}};

[[noreturn]] void Broken(const std::string& Why, const std::vector<std::string>& Args) {
  std::string Line;
  for (const std::string& A : Args)
    Line += " [" + A + "]";
  std::fprintf(stderr, "broken promise of the command line: %s; words:%s\n", Why.c_str(),
               Line.c_str());
  std::abort();
}

void LayOutFolder() {
  for (const auto& E : fs::directory_iterator(Folder))
    fs::remove_all(E.path());
  for (const auto& [Name, Bytes] : kFiles)
    std::ofstream(Folder / Name, std::ios::binary) << Bytes;
}

// Empty when the folder holds exactly its files with their bytes.
std::string FolderChange() {
  size_t Seen = 0;
  for (const auto& E : fs::directory_iterator(Folder)) {
    const std::string Name = E.path().filename().string();
    const auto It = kFiles.find(Name);
    if (It == kFiles.end()) return "created \"" + Name + "\"";
    std::ifstream In(E.path(), std::ios::binary);
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    if (Bytes.str() != It->second) return "changed \"" + Name + "\"";
    ++Seen;
  }
  return Seen == kFiles.size() ? "" : "removed a file";
}

void CheckOneLine(const std::string& Message, const std::vector<std::string>& Args) {
  if (Message.empty()) Broken("a refusal without a message", Args);
  if (Message.find('\n') != std::string::npos) Broken("a refusal of more than one line", Args);
}

// The line Args of the program that Pick chooses, in the work folder.
void Check(uint8_t Pick, const std::vector<std::string>& Args) {
  fuzzlines::ProgramLine Line((Pick & 1) != 0);
  runtime::Program& Run = *Line.Run;
  std::string Message;
  switch (Run.Line.Parse(Args, Message)) {
  case runtime::OptionsResult::Help:
    if (Run.Line.Help().empty()) Broken("an empty help", Args);
    break;
  case runtime::OptionsResult::Version:
    if (Run.Line.Version().empty()) Broken("an empty version", Args);
    break;
  case runtime::OptionsResult::Error:
    CheckOneLine(Message, Args);
    break;
  case runtime::OptionsResult::Run: {
    const pc::MachineProfile& M = Run.Line.Machine();
    if (!runtime::OpenOutputs(Run.TracePath, Run.Name, M.SpeakerWav, Run.WorkFiles, Message)) {
      CheckOneLine(Message, Args);
      break;
    }
    // The run itself on the PC that the line describes, with the console
    // kept in memory.
    pc::MachineProfile On = M;
    On.CaptureConsole = true;
    pc::PowerOn(On);
    if (const int Code = Run.Finish(0); Code != 0)
      Broken("a run that made nothing ended with " + std::to_string(Code), Args);
    LayOutFolder();
    return;
  }
  }
  if (const std::string Why = FolderChange(); !Why.empty())
    Broken("a line that ran not " + Why, Args);
}

void AtEnd() {
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string Template = (fs::temp_directory_path() / "tavemor-fuzz-line-XXXXXX").string();
  if (::mkdtemp(Template.data()) == nullptr) std::abort();
  Folder = Template;
  std::atexit(AtEnd);
  LayOutFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  std::vector<std::string> Args;
  std::string Word;
  for (size_t I = 1; I < Size; ++I) {
    const char C = char(Data[I]);
    if (C == '\0') {
      Args.push_back(Word);
      Word.clear();
    } else {
      Word += C == '/' ? '_' : C;
    }
  }
  if (!Word.empty()) Args.push_back(Word);

  // The fuzzer's corpus and crash files stay where it was started.
  const fs::path Was = fs::current_path();
  fs::current_path(Folder);
  Check(Data[0], Args);
  fs::current_path(Was);
  return 0;
}
