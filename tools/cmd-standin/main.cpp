// cmd-standin: runs a Windows command script the way the launcher relies on, on Linux,
// and records what it did. It knows three commands: `copy` (with a wildcard pattern),
// `del`, and the game `ET.exe`, which it records instead of starting; `cmd.exe /c` runs
// its rest as one more command line. Everything else is recorded as refused and never
// run, so that a name that escaped its quotes shows up in the record instead of doing harm.
//
//   cmd-standin [--record FILE] [--hold FILE] [--game-exit N] [--show] [/c] SCRIPT
//
// --record FILE  append the record to FILE (default: cmd-standin.log in the current folder)
// --hold FILE    the game "runs" while FILE exists (at most ten minutes)
// --game-exit N  the game's exit status (default 0)
// --show         show the game's command line in a dialog until it is closed
//
// Record lines, fields separated by tabs:
//   run <command> <argument>...   a command about to run, its arguments as it sees them
//   copied <from> <to>            deleted <path>
//   status <n>                    the status of the command run last
//   skipped <text>                a command of a chain that did not run
//   refused <why> <text>          something that was not run
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  QString record = QStringLiteral("cmd-standin.log");
  QString hold;
  int gameExit = 0;
  bool show = false;
  QString script;
};

Options Opts;

QString Escaped(const QString& field) {
  QString out;
  for (const QChar c : field) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

void Record(const QStringList& fields) {
  QStringList esc;
  for (const QString& f : fields) esc << Escaped(f);
  QFile f(Opts.record);
  if (f.open(QIODevice::Append)) {
    f.write((esc.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    f.close();
  }
}

fs::path LocalPath(const QString& windowsPath) {
  QString p = windowsPath;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return fs::path(QFile::encodeName(p).toStdString());
}

QString FromLocal(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
// Outside quotes the interpreter's built-in commands also part their arguments at these.
bool IsDelimiter(QChar c) {
  return IsBlank(c) || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('=');
}

// Percent expansion. In a script, %% is one %, %0 the script, %1..%9 and %* are empty
// (no arguments), and %NAME% is the variable's value or nothing; on a command line an
// unknown %NAME% stays as it is.
QString ExpandPercent(const QString& text, bool inScript) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (inScript && i + 1 < text.size()) {
      const QChar n = text[i + 1];
      if (n == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      if (n.isDigit()) {
        if (n == QLatin1Char('0')) out += Opts.script;
        ++i;
        continue;
      }
      if (n == QLatin1Char('*')) {
        ++i;
        continue;
      }
    }
    const int close = text.indexOf(QLatin1Char('%'), i + 1);
    if (close < 0) {
      if (!inScript) out += c;  // a lone % is dropped in a script
      continue;
    }
    const QString name = text.mid(i + 1, close - i - 1);
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    if (!value.isNull() && !name.isEmpty()) {
      out += QString::fromLocal8Bit(value);
      i = close;
    } else if (inScript) {
      i = close;
    } else {
      out += c;
    }
  }
  return out;
}

struct Piece {
  QString text;  // carets consumed, quotes kept
  QString op;    // the operator that follows: "&&", "||", "&", "|" or ""
};

// Parts a line at its operators outside quotes; a caret outside quotes takes the next
// character literally.
std::vector<Piece> SplitOperators(const QString& line) {
  std::vector<Piece> pieces;
  Piece cur;
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      cur.text += c;
    } else if (quoted) {
      cur.text += c;
    } else if (c == QLatin1Char('^')) {
      if (i + 1 < line.size()) cur.text += line[++i];
    } else if (c == QLatin1Char('&') || c == QLatin1Char('|')) {
      const bool twice = i + 1 < line.size() && line[i + 1] == c;
      cur.op = twice ? QString(2, c) : QString(c);
      if (twice) ++i;
      pieces.push_back(cur);
      cur = Piece{};
    } else {
      cur.text += c;
    }
  }
  pieces.push_back(cur);
  return pieces;
}

struct Redirect {
  QString how;
  QString target;
};

// Takes the redirections (outside quotes) out of a command's text.
QString TakeRedirects(const QString& text, std::vector<Redirect>& redirects) {
  QString rest;
  bool quoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (quoted || (c != QLatin1Char('>') && c != QLatin1Char('<'))) {
      rest += c;
      continue;
    }
    Redirect r;
    if (!rest.isEmpty() && rest.back().isDigit() && (rest.size() == 1 || IsBlank(rest[rest.size() - 2]))) {
      r.how += rest.back();
      rest.chop(1);
    }
    r.how += c;
    if (c == QLatin1Char('>') && i + 1 < text.size() && text[i + 1] == QLatin1Char('>')) r.how += text[++i];
    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) r.how += text[++i];
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool q = false;
    for (; i < text.size(); ++i) {
      const QChar t = text[i];
      if (t == QLatin1Char('"')) {
        q = !q;
        continue;
      }
      if (!q && (IsBlank(t) || t == QLatin1Char('>') || t == QLatin1Char('<'))) {
        --i;
        break;
      }
      r.target += t;
    }
    redirects.push_back(r);
    rest += QLatin1Char(' ');
  }
  return rest;
}

// Arguments as the built-in commands see them: parted at delimiters outside quotes,
// quotes removed, and a switch ('/' and what follows) parted from what stands before it.
QStringList BuiltinArgs(const QString& text) {
  QStringList args;
  QString cur;
  bool quoted = false, inArg = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && IsDelimiter(c)) {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
    } else if (!quoted && c == QLatin1Char('/') && inArg && !cur.isEmpty()) {
      args << cur;
      cur = QString(c);
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args << cur;
  return args;
}

// Arguments as a program's C runtime parts its command line.
QStringList ProgramArgs(const QString& text) {
  QStringList args;
  QString cur;
  bool quoted = false, inArg = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\')) {
      int n = 0;
      while (i < text.size() && text[i] == QLatin1Char('\\')) {
        ++n;
        ++i;
      }
      if (i < text.size() && text[i] == QLatin1Char('"')) {
        cur += QString(n / 2, QLatin1Char('\\'));
        if (n % 2 == 1) {
          cur += QLatin1Char('"');
        } else {
          quoted = !quoted;
        }
      } else {
        cur += QString(n, QLatin1Char('\\'));
        --i;
      }
      inArg = true;
    } else if (c == QLatin1Char('"')) {
      if (quoted && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
        cur += c;
        ++i;
      } else {
        quoted = !quoted;
      }
      inArg = true;
    } else if (!quoted && IsBlank(c)) {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args << cur;
  return args;
}

bool WildMatch(const QString& pattern, const QString& name) {
  const QString p = pattern.toLower(), n = name.toLower();
  // Iterative matcher with one back-tracking point for the last '*'.
  int pi = 0, ni = 0, star = -1, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
      star = pi++;
      mark = ni;
    } else if (star >= 0) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == QLatin1Char('*')) ++pi;
  return pi == p.size();
}

bool HasWildcard(const QString& s) { return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?')); }

// The files a source path names: its folder must be plain, its last part may hold
// wildcards. Sorted by name so that the record is the same on every file system.
std::optional<std::vector<fs::path>> Matches(const QString& source) {
  QString s = source;
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const int slash = s.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : s.left(slash));
  const QString pattern = s.mid(slash + 1);
  if (HasWildcard(folder)) return std::nullopt;
  std::vector<fs::path> found;
  std::error_code ec;
  const fs::path dir = LocalPath(folder);
  if (!HasWildcard(pattern)) {
    const fs::path one = dir / LocalPath(pattern);
    if (fs::is_regular_file(one, ec)) found.push_back(one);
    return found;
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (WildMatch(pattern, FromLocal(it->path().filename()))) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

int RunCopy(const QStringList& args) {
  QStringList names;
  for (const QString& a : args)
    if (!a.startsWith(QLatin1Char('/'))) names << a;
  if (names.size() != 2) {
    Record({QStringLiteral("refused"), QStringLiteral("copy needs one source and one destination"), args.join(' ')});
    return 1;
  }
  const auto sources = Matches(names[0]);
  if (!sources) {
    Record({QStringLiteral("refused"), QStringLiteral("wildcard in a folder"), names[0]});
    return 1;
  }
  std::error_code ec;
  const fs::path dest = LocalPath(names[1]);
  const bool toFolder =
      names[1].endsWith(QLatin1Char('\\')) || names[1].endsWith(QLatin1Char('/')) || fs::is_directory(dest, ec);
  if (toFolder && !fs::is_directory(dest, ec)) return 1;
  if (!toFolder && sources->size() > 1) {
    Record({QStringLiteral("refused"), QStringLiteral("several files onto one"), names.join(' ')});
    return 1;
  }
  int copied = 0, failed = 0;
  for (const fs::path& from : *sources) {
    const fs::path to = toFolder ? dest / from.filename() : dest;
    if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) {
      ++failed;  // a file cannot be copied onto itself
      continue;
    }
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
      Record({QStringLiteral("copied"), FromLocal(from), FromLocal(to)});
      ++copied;
    } else {
      ++failed;
    }
  }
  return copied > 0 && failed == 0 ? 0 : 1;
}

int RunDel(const QStringList& args) {
  QStringList names;
  for (const QString& a : args)
    if (!a.startsWith(QLatin1Char('/'))) names << a;
  if (names.isEmpty()) return 1;
  for (const QString& n : names) {
    const auto files = Matches(n);
    if (!files) {
      Record({QStringLiteral("refused"), QStringLiteral("wildcard in a folder"), n});
      continue;
    }
    for (const fs::path& p : *files) {
      std::error_code ec;
      if (fs::remove(p, ec)) Record({QStringLiteral("deleted"), FromLocal(p)});
    }
  }
  return 0;
}

int RunGame(const QString& name, const QStringList& args) {
  if (Opts.show) {
    static bool started = false;
    if (!started) {
      plat::StartGui();
      plat::SetApplicationTitle(QStringLiteral("ET.exe (stand-in)"));
      started = true;
    }
    plat::Notify(QStringLiteral("The game would now start with:\n\n") + name + QLatin1Char(' ') + args.join(' ') +
                 QStringLiteral("\n\nClose this window to end the game."));
  }
  if (!Opts.hold.isEmpty()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (QFile::exists(Opts.hold) && std::chrono::steady_clock::now() < until) QThread::msleep(10);
  }
  return Opts.gameExit;
}

int RunLine(const QString& line, bool inScript);

int RunCommand(const QString& rawText) {
  std::vector<Redirect> redirects;
  const QString text = TakeRedirects(rawText, redirects).trimmed();
  for (const Redirect& r : redirects) {
    const QString t = r.target.toUpper();
    if (!r.how.contains(QLatin1Char('>')) || (t != QLatin1String("NUL") && t != QLatin1String("NUL:"))) {
      Record({QStringLiteral("refused"), QStringLiteral("redirection ") + r.how, r.target});
      return 1;
    }
  }
  if (text.isEmpty()) return 0;
  // The command's name: up to the first delimiter, quotes removed.
  int end = 0;
  bool quoted = false;
  QString name;
  for (; end < text.size(); ++end) {
    const QChar c = text[end];
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (IsDelimiter(c) || (c == QLatin1Char('/') && !name.isEmpty()))) break;
    name += c;
  }
  const QString rest = text.mid(end);
  const QString key = name.toLower();
  if (key == QLatin1String("cmd") || key == QLatin1String("cmd.exe")) {
    QString r = rest.trimmed();
    while (r.startsWith(QLatin1Char('/')) && r.size() >= 2 && r[1].toLower() != QLatin1Char('c')) {
      const int sp = r.indexOf(QLatin1Char(' '));
      r = sp < 0 ? QString() : r.mid(sp + 1).trimmed();
    }
    if (!r.startsWith(QLatin1String("/c"), Qt::CaseInsensitive)) {
      Record({QStringLiteral("refused"), QStringLiteral("cmd without /c"), text});
      return 1;
    }
    return RunLine(r.mid(2), false);
  }
  if (key == QLatin1String("copy")) {
    const QStringList args = BuiltinArgs(rest);
    Record(QStringList{QStringLiteral("run"), QStringLiteral("copy")} + args);
    const int s = RunCopy(args);
    Record({QStringLiteral("status"), QString::number(s)});
    return s;
  }
  if (key == QLatin1String("del") || key == QLatin1String("erase")) {
    const QStringList args = BuiltinArgs(rest);
    Record(QStringList{QStringLiteral("run"), QStringLiteral("del")} + args);
    const int s = RunDel(args);
    Record({QStringLiteral("status"), QString::number(s)});
    return s;
  }
  if (key == QLatin1String("et.exe") || key == QLatin1String("et")) {
    const QStringList args = ProgramArgs(rest);
    Record(QStringList{QStringLiteral("run"), name} + args);
    const int s = RunGame(name, args);
    Record({QStringLiteral("status"), QString::number(s)});
    return s;
  }
  Record({QStringLiteral("refused"), QStringLiteral("unknown command"), text});
  return 9009;
}

int RunLine(const QString& line, bool inScript) {
  const std::vector<Piece> pieces = SplitOperators(ExpandPercent(line, inScript));
  int status = 0;
  bool run = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    const QString prevOp = i == 0 ? QString() : pieces[i - 1].op;
    if (prevOp == QLatin1String("&&"))
      run = status == 0;
    else if (prevOp == QLatin1String("||"))
      run = status != 0;
    else
      run = true;
    if (p.op == QLatin1String("|") || prevOp == QLatin1String("|")) {
      Record({QStringLiteral("refused"), QStringLiteral("pipe"), p.text.trimmed()});
      status = 255;
      continue;
    }
    if (!run) {
      Record({QStringLiteral("skipped"), p.text.trimmed()});
      continue;
    }
    if (p.text.trimmed().isEmpty() && !p.op.isEmpty()) {
      Record({QStringLiteral("refused"), QStringLiteral("empty command before ") + p.op, QString()});
      status = 255;
      continue;
    }
    status = RunCommand(p.text);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QString a = QFile::decodeName(argv[i]);
    if (a == QLatin1String("--record") && i + 1 < argc)
      Opts.record = QFile::decodeName(argv[++i]);
    else if (a == QLatin1String("--hold") && i + 1 < argc)
      Opts.hold = QFile::decodeName(argv[++i]);
    else if (a == QLatin1String("--game-exit") && i + 1 < argc)
      Opts.gameExit = std::atoi(argv[++i]);
    else if (a == QLatin1String("--show"))
      Opts.show = true;
    else if (a.compare(QLatin1String("/c"), Qt::CaseInsensitive) == 0)
      continue;
    else
      Opts.script = a;
  }
  if (Opts.script.isEmpty()) {
    std::fprintf(stderr, "usage: cmd-standin [--record FILE] [--hold FILE] [--game-exit N] [--show] SCRIPT\n");
    return 2;
  }
  QFile f(Opts.script);
  if (!f.open(QIODevice::ReadOnly)) {
    Record({QStringLiteral("refused"), QStringLiteral("script not found"), Opts.script});
    return 1;
  }
  // The script is 8-bit text, one character per byte; each line is one command line.
  const QString all = QString::fromLatin1(f.readAll());
  int status = 0;
  for (QString line : all.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    status = RunLine(line, true);
  }
  return status;
}
