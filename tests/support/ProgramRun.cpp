/*
 * Runs a program in a child process and gathers its output, status and files. Start prepares the
 * folder, arguments, environment and pipes, then forks; StartProgram arranges the child's
 * descriptors and limits and calls exec. The Started record carries the process and the pipe's
 * reader to Wait, which reaps the child, reads the results and removes the temporary folder. Run
 * is Start followed by Wait. The strings for exec are built before the fork, because the child may
 * make system calls alone.
 */
#include "tests/support/ProgramRun.h"

#include "tests/support/TestFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace testrun {

namespace fs = std::filesystem;

namespace {

// Opens Path for writing as descriptor Fd, emptied or (Append) kept.
void OpenAs(const std::string& Path, int Fd, bool Append = false) {
  const int Opened = ::open(Path.c_str(), O_WRONLY | O_CREAT | (Append ? O_APPEND : O_TRUNC), 0644);
  // When Fd was closed before, open may return Fd itself; closing it then would undo the
  // redirection.
  if (Opened >= 0 && Opened != Fd) {
    ::dup2(Opened, Fd);
    ::close(Opened);
  }
}

// In the child, between fork and exec: system calls only.
[[noreturn]] void StartProgram(const RunSetup& S, char* const* Argv, char* const* Envp,
                               const std::string& Work, const std::string& OutPath,
                               const std::string& ErrPath, int PipeWriter, int ErrWriter) {
  // The program must survive on its own: default dispositions, whatever the
  // test was started with (nohup), and nothing held.
  for (int Sig = 1; Sig < NSIG; ++Sig)
    if (Sig != SIGKILL && Sig != SIGSTOP) ::signal(Sig, SIG_DFL);
  sigset_t None;
  sigemptyset(&None);
  ::sigprocmask(SIG_SETMASK, &None, nullptr);
  // A signal whose default leaves a core leaves none in the run's folder.
  const rlimit NoCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &NoCore);
  // Done before the files are opened, so that relative names in OutFile and ErrFile land in the
  // run's folder. Exit codes 120 to 123 mark a step of the set-up that failed: 120 is this one,
  // 122 a failed exec.
  if (::chdir(Work.c_str()) != 0) ::_exit(120);
  if (S.RemoveFolder && ::rmdir(Work.c_str()) != 0) ::_exit(121);
  // Standard error first: with standard output closed, its file must not
  // take descriptor 1.
  if (S.ErrGone) {
    ::dup2(ErrWriter, STDERR_FILENO);
    ::close(ErrWriter);
  } else if (!S.ErrFile.empty()) {
    OpenAs(S.ErrFile, STDERR_FILENO, true);
  } else if (!S.MergeStderr) {
    OpenAs(ErrPath, STDERR_FILENO);
  }
  // A named file takes precedence over the Output setting.
  if (!S.OutFile.empty()) {
    OpenAs(S.OutFile, STDOUT_FILENO, true);
  } else if (S.Output == Stdout::Captured) {
    OpenAs(OutPath, STDOUT_FILENO);
  } else if (S.Output == Stdout::Full) {
    OpenAs("/dev/full", STDOUT_FILENO);
  } else if (S.Output == Stdout::Closed) {
    ::close(STDOUT_FILENO);
  } else {
    ::dup2(PipeWriter, STDOUT_FILENO);
    ::close(PipeWriter);
  }
  // dup2 copies what descriptor 1 is at this moment, so standard output must have its final target
  // by now.
  if (S.MergeStderr) ::dup2(STDOUT_FILENO, STDERR_FILENO);
  // Soft and hard limit are set alike, so that an unprivileged program cannot raise its own limit
  // again.
  if (S.FileLimit != RLIM_INFINITY) {
    const rlimit L{S.FileLimit, S.FileLimit};
    ::setrlimit(RLIMIT_FSIZE, &L);
  }
  if (S.AddressLimit != RLIM_INFINITY) {
    const rlimit L{S.AddressLimit, S.AddressLimit};
    ::setrlimit(RLIMIT_AS, &L);
  }
  // Out of the bounding set, so that the program keeps none of them.
  if (S.Ordinary && ::geteuid() == 0)
    for (const int Cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      if (::prctl(PR_CAPBSET_DROP, Cap, 0, 0, 0) != 0) ::_exit(123);
  ::execve(Argv[0], Argv, Envp);
  ::_exit(122);
}

} // namespace

// A missing file and an empty one both give 0; Files itself tells them apart.
uintmax_t ProgramRun::Size(const std::string& Name) const {
  const auto It = Files.find(Name);
  return It == Files.end() ? 0 : It->second;
}

// The static empty string keeps the returned reference valid when the name is not there.
const std::string& ProgramRun::Text(const std::string& Name) const {
  static const std::string None;
  const auto It = Kept.find(Name);
  return It == Kept.end() ? None : It->second;
}

std::string MakeFolder() {
  return testfiles::MakeTempFolder("tavemor-run-").string();
}

Started Start(const std::string& Program, const RunSetup& S) {
  Started P;
  P.Setup = S;
  P.Base = MakeFolder();
  const fs::path Base = P.Base;
  if (S.Folder.empty()) {
    fs::create_directory(Base / "work");
    P.Work = (Base / "work").string();
  } else {
    P.Work = S.Folder;
  }
  const std::string OutPath = (Base / "stdout").string(), ErrPath = (Base / "stderr").string();
  std::vector<std::string> Args{Program};
  Args.insert(Args.end(), S.Args.begin(), S.Args.end());
  // The pointers lead into the strings of Args, so they are taken once Args has its final size and
  // Args must outlive the fork. Env and Envp below work the same way.
  std::vector<char*> Argv;
  Argv.reserve(Args.size() + 1);
  for (std::string& A : Args)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Env;
  for (char** Each = environ; *Each; ++Each)
    Env.emplace_back(*Each);
  Env.insert(Env.end(), S.Environment.begin(), S.Environment.end());
  std::vector<char*> Envp;
  Envp.reserve(Env.size() + 1);
  for (std::string& Entry : Env)
    Envp.push_back(Entry.data());
  Envp.push_back(nullptr);

  int Pipe[2] = {-1, -1}, ErrPipe[2] = {-1, -1};
  // The pipe's own ends close at exec, while the copy that dup2 makes on descriptor 1 stays open.
  // If the pipe cannot be made, Pid stays -1 and Wait returns an empty run.
  if (S.Output == Stdout::BrokenPipe || S.Output == Stdout::Pipe) {
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return P;
    if (S.Output == Stdout::BrokenPipe)
      ::close(Pipe[0]); // the reader is gone before the first write
  }
  if (S.ErrGone) {
    if (::pipe2(ErrPipe, O_CLOEXEC) != 0) return P;
    ::close(ErrPipe[0]);
  }
  P.Pid = ::fork();
  if (P.Pid == 0)
    StartProgram(S, Argv.data(), Envp.data(), P.Work, OutPath, ErrPath, Pipe[1], ErrPipe[1]);
  // The parent must give up its writing end, or the reader in Wait would never see the end of the
  // output.
  if (Pipe[1] >= 0) ::close(Pipe[1]);
  if (ErrPipe[1] >= 0) ::close(ErrPipe[1]);
  if (S.Output == Stdout::Pipe) P.OutPipe = Pipe[0];
  return P;
}

ProgramRun Wait(Started& P, int KillAfterMs) {
  ProgramRun R;
  if (P.Pid <= 0) return R;
  const fs::path Base = P.Base, Work = P.Work;
  std::string Piped;
  // Drained before the child is waited for: a program that writes more than the pipe holds would
  // block, and waiting for it first would never end. A read of 0 means that the writers are gone.
  if (P.OutPipe >= 0) {
    char Buf[4096];
    for (ssize_t N; (N = ::read(P.OutPipe, Buf, sizeof Buf)) != 0;)
      if (N > 0)
        Piped.append(Buf, size_t(N));
      else if (errno != EINTR)
        break;
    ::close(P.OutPipe);
    P.OutPipe = -1;
  }
  int Status = 0;
  if (KillAfterMs >= 0) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(KillAfterMs);
    // With WNOHANG the call gives 0 while the child still runs, so this polls about once a
    // millisecond. After a kill the blocking call still reaps the child.
    while (::waitpid(P.Pid, &Status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= Until) {
        ::kill(P.Pid, SIGKILL);
        ::waitpid(P.Pid, &Status, 0);
        R.Killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    ::waitpid(P.Pid, &Status, 0);
  }
  // A second Wait on the same record returns an empty run.
  P.Pid = -1;
  R.Exited = WIFEXITED(Status);
  R.ExitCode = R.Exited ? WEXITSTATUS(Status) : -1;
  R.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  R.Out = P.Setup.Output == Stdout::Pipe ? Piped : testfiles::ReadText(Base / "stdout");
  R.Err = testfiles::ReadText(Base / "stderr");
  R.Lines = SplitLines(R.Out);
  std::error_code Ec; // the folder may be gone: the run removed it
  // The error codes keep a missing folder from throwing. Symbolic links are listed with size 0 and
  // not followed.
  for (fs::directory_iterator It(Work, Ec), End; !Ec && It != End; It.increment(Ec)) {
    std::error_code SizeEc;
    R.Files[It->path().filename().string()] =
        fs::is_symlink(It->symlink_status(SizeEc)) ? 0 : fs::file_size(It->path(), SizeEc);
  }
  for (const std::string& Name : P.Setup.KeepText)
    if (R.Files.count(Name)) R.Kept[Name] = testfiles::ReadText(Work / Name);
  // Removes the fresh working folder with it; a folder that the caller named in Setup is not
  // deleted by name.
  fs::remove_all(Base, Ec);
  return R;
}

ProgramRun Run(const std::string& Program, const RunSetup& S) {
  Started P = Start(Program, S);
  return Wait(P);
}

ProgramRun RunMerged(const std::string& Program, const std::string& Args) {
  RunSetup S;
  S.Args = Words(Args);
  S.MergeStderr = true;
  return Run(Program, S);
}

// "a\nb" and "a\nb\n" both give two lines, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> L;
  std::istringstream S(Text);
  for (std::string Line; std::getline(S, Line);)
    L.push_back(Line);
  return L;
}

std::vector<std::string> Words(const std::string& Args) {
  std::vector<std::string> W;
  std::istringstream S(Args);
  for (std::string Word; S >> Word;)
    W.push_back(Word);
  return W;
}

// The colon is optional: for the label "faults" both "faults: 12" and "faults 12" give 12. The
// label must hold no capturing group, since the first group is read as the number.
long long Figure(const std::vector<std::string>& Out, const std::string& Label) {
  const std::regex Re(Label + R"(:? (\d+))");
  for (const std::string& L : Out) {
    std::smatch M;
    if (std::regex_search(L, M, Re)) return std::stoll(M[1]);
  }
  return -1;
}

} // namespace testrun
