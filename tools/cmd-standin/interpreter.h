#pragma once
// How the Windows command interpreter reads a script line, as far as the launcher relies on
// it: percent expansion, quotes, carets, the operators, redirections, `cmd /c`, and the
// arguments that `copy`, `del` and a program see. It is a strict model: whatever it cannot
// read with certainty (a block in parentheses, delayed expansion, a syntax error, a quote
// right after /c, a control character) is refused and runs nothing. The stand-in runs the
// commands it yields; the launch-script fuzzer only records them.
#include <QString>
#include <QStringList>
#include <optional>

namespace cmdmodel {

// The world the interpreter acts on.
class Host {
 public:
  virtual ~Host() = default;
  // An environment variable's value; none when it is not set.
  virtual std::optional<QString> Variable(const QString& name) = 0;
  // %0 of a script.
  virtual QString ScriptName() = 0;
  // The built-in copy with its source and destination (switches taken out); confirm is
  // set when an existing destination would make copy ask before it overwrites.
  virtual int Copy(const QStringList& names, bool confirm) = 0;
  virtual int Del(const QStringList& names) = 0;
  virtual int Game(const QString& name, const QStringList& args) = 0;
  // One line of the record, its fields.
  virtual void Record(const QStringList& fields) = 0;
  // Whether a failed command ends an && chain. Wine's cmd runs the rest of the chain all
  // the same, as '&' would.
  virtual bool AndStopsAtFailure() { return true; }
};

// Runs a script's text (8-bit, one character per byte): each line is one command line.
// Returns the status of the command run last.
int RunScript(const QString& text, Host& host);
// Runs one command line, from a script or as the text after `cmd /c`.
int RunLine(const QString& line, bool fromScript, Host& host);

// Arguments as a program's C runtime parts its command line.
QStringList ProgramArgs(const QString& text);
// Arguments as the built-in commands see them.
QStringList BuiltinArgs(const QString& text);

}  // namespace cmdmodel
