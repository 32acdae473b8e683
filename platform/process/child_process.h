#pragma once
// Child processes started detached: own session, no terminal, standard streams on
// /dev/null, nothing read back. The only link back is asking whether the child still runs.
#include <QString>
#include <QStringList>
#include <memory>

namespace plat {

class ChildProcess {
 public:
  explicit ChildProcess(int pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Never blocks. Once it has reported false it keeps doing so.
  bool Running();
  int Pid() const { return pid_; }
  // The exit code once the child has ended (128 + signal number when a signal ended it);
  // -1 while it runs or when the status could not be learnt.
  int ExitStatus() const { return status_; }

 private:
  int pid_;
  bool ended_ = false;
  int status_ = -1;
};

// Blanks separate the words; double quotes group blanks into a word and are removed.
// No other character is special, and nothing is expanded.
QStringList SplitCommandLine(const QString& line);

// Runs argv[0] (searched on PATH when it has no '/') with the remaining words, in folder.
// None when argv is empty or the program cannot be started.
std::shared_ptr<ChildProcess> StartDetached(const QStringList& argv, const QString& folder);

// The interpreter's command line (for example "wine cmd /c") with scriptPath appended as
// one more word. None when the interpreter line is empty or cannot be started.
std::shared_ptr<ChildProcess> StartScript(const QString& interpreter, const QString& scriptPath, const QString& folder);

}  // namespace plat
