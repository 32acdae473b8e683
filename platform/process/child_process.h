#pragma once
// Child processes started detached: own session, no terminal, standard streams on
// /dev/null, nothing read back. The only link back is asking whether the child still runs.
// A child that ends is reaped at once, by a thread that waits for it, so that it leaves no
// zombie behind; what Running and ExitStatus report changes only when Running is asked.
#include <QString>
#include <QStringList>
#include <memory>

namespace plat {

class ChildProcess {
 public:
  // Takes over the child of that pid, which must be a child of this process.
  explicit ChildProcess(int pid);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Never blocks. Once it has reported false it keeps doing so.
  bool Running();
  int Pid() const { return pid_; }
  // The exit code once Running has reported the end (128 + signal number when a signal
  // ended it); -1 before that or when the status could not be learnt.
  int ExitStatus() const { return status_; }

 private:
  struct Reaper;
  int pid_;
  std::shared_ptr<Reaper> reaper_;  // shared with the waiting thread; none when it could not start
  bool ended_ = false;
  int status_ = -1;
};

// Blanks separate the words; double quotes group blanks into a word and are removed.
// No other character is special, and nothing is expanded.
QStringList SplitCommandLine(const QString& line);

// Runs argv[0] (searched on PATH when it has no '/') with the remaining words, in folder.
// None when argv is empty or the program cannot be started.
std::shared_ptr<ChildProcess> StartDetached(const QStringList& argv, const QString& folder);

// Whether the program that argv[0] names would be found and may be run, as StartDetached
// looks for it from folder: a file with an execute permission, on PATH when it has no '/'.
bool CanStart(const QStringList& argv, const QString& folder);

// The interpreter's command line (for example "wine cmd /c") with scriptPath appended as
// one more word. None when the interpreter line is empty or cannot be started.
std::shared_ptr<ChildProcess> StartScript(const QString& interpreter, const QString& scriptPath, const QString& folder);

}  // namespace plat
