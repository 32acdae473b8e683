// cmd-standin: runs a Windows command script the way the launcher relies on, on Linux,
// and records what it did. It knows three commands: `copy` (with a wildcard pattern),
// `del`, and the game `ET.exe`, which it records instead of starting; `cmd.exe /c` runs
// its rest as one more command line. Everything else is recorded as refused and never
// run, so that a name that escaped its quotes shows up in the record instead of doing harm.
// How a line is read lives in interpreter.h, which the launch-script fuzzer shares.
//
// Like the Windows file system, it matches a wildcard against a file's short 8.3 name as
// well as its long name, and a path holding a character no Windows path can hold is an
// invalid name: copy and del fail on it.
//
//   cmd-standin [--record FILE] [--hold FILE] [--game-exit N] [--and-as-amp] [--show] [/c] SCRIPT
//
// --record FILE  append the record to FILE (default: cmd-standin.log in the current folder)
// --hold FILE    the game "runs" while FILE exists (at most ten minutes)
// --game-exit N  the game's exit status (default 0)
// --and-as-amp   a failed command does not end an && chain: the rest runs, as Wine's cmd does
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
#include "tools/cmd-standin/interpreter.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  QString record = QStringLiteral("cmd-standin.log");
  QString hold;
  int gameExit = 0;
  bool andAsAmp = false;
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

// A character of a long name that a short name holds as it is; the others become '_'.
bool KeptInShortName(QChar c) {
  const ushort u = c.unicode();
  return u > 0x20 && u < 0x7f && !QStringLiteral("*?<>|\"+=,;[]/\\:.").contains(c);
}

// Whether a long name is a short name already: one to eight characters, then at most one
// dot and three characters, all of them characters a short name keeps.
bool IsShortName(const QString& name) {
  const int dot = int(name.indexOf(QLatin1Char('.')));
  const QString base = dot < 0 ? name : name.left(dot);
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
  if (base.isEmpty() || base.size() > 8 || ext.size() > 3 || (dot >= 0 && ext.isEmpty())) return false;
  for (const QChar c : base + ext)
    if (!KeptInShortName(c)) return false;
  return true;
}

// The short name Wine gives a long name that is not one itself: the first four characters
// of the part before the last dot, '~' up to five characters, three characters drawn from
// the whole name, then the first three characters of the last extension. Windows keeps six
// characters and numbers them instead; for a wildcard only the kept start and the cut
// extension matter.
QString ShortName(const QString& name) {
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  const bool hasExt = dot > 0 && dot + 1 < name.size();
  const QString base = hasExt ? name.left(dot) : name;
  QString out;
  for (int i = 0; i < base.size() && out.size() < 4; ++i)
    out += KeptInShortName(base[i]) ? base[i].toUpper() : QLatin1Char('_');
  while (out.size() < 5) out += QLatin1Char('~');
  static const char kDrawn[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  quint32 h = 2166136261u;
  for (const QChar c : name.toLower()) h = (h ^ c.unicode()) * 16777619u;
  for (int k = 0; k < 3; ++k) out += QLatin1Char(kDrawn[(h >> (5 * k)) & 31]);
  if (hasExt) {
    out += QLatin1Char('.');
    for (const QChar c : name.mid(dot + 1, 3)) out += KeptInShortName(c) ? c.toUpper() : QLatin1Char('_');
  }
  return out;
}

bool NameMatches(const QString& pattern, const QString& longName) {
  return WildMatch(pattern, longName) || (!IsShortName(longName) && WildMatch(pattern, ShortName(longName)));
}

// The first character of a path that no Windows path can hold, the wildcards of a pattern
// aside; a ':' only as the drive's.
std::optional<QChar> NotInAWindowsPath(const QString& path, bool pattern) {
  for (int i = 0; i < path.size(); ++i) {
    const QChar c = path[i];
    if (c == QLatin1Char(':') && i == 1 && path[0].isLetter()) continue;
    if (QStringLiteral("<>|\":").contains(c)) return c;
    if (!pattern && (c == QLatin1Char('*') || c == QLatin1Char('?'))) return c;
  }
  return std::nullopt;
}

// Copy and del answer "Invalid name." for such a path and fail.
bool InvalidName(const QString& path, bool pattern) {
  if (!NotInAWindowsPath(path, pattern)) return false;
  Record({QStringLiteral("refused"), QStringLiteral("invalid name"), path});
  return true;
}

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
    // Whatever is not a folder is listed as a file, a link that leads nowhere too: copying
    // it then fails.
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    if (NameMatches(pattern, FromLocal(it->path().filename()))) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

int RunCopy(const QStringList& names, bool confirm) {
  if (names.size() != 2) {
    Record({QStringLiteral("refused"), QStringLiteral("copy needs one source and one destination"), names.join(' ')});
    return 1;
  }
  if (InvalidName(names[0], true) || InvalidName(names[1], false)) return 1;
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
  // A wildcard onto one file makes copy join the files as text.
  if (!toFolder && HasWildcard(names[0])) {
    Record({QStringLiteral("refused"), QStringLiteral("several files onto one"), names.join(' ')});
    return 1;
  }
  std::vector<fs::path> targets;
  for (const fs::path& from : *sources) targets.push_back(toFolder ? dest / from.filename() : dest);
  // Asked whether to overwrite, with no console to answer, copy would stop there.
  if (confirm) {
    for (const fs::path& to : targets) {
      if (fs::exists(to, ec)) {
        Record({QStringLiteral("refused"), QStringLiteral("copy would ask before overwriting"), FromLocal(to)});
        return 1;
      }
    }
  }
  int copied = 0, failed = 0;
  for (std::size_t i = 0; i < sources->size(); ++i) {
    const fs::path& from = (*sources)[i];
    const fs::path& to = targets[i];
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

int RunDel(const QStringList& names) {
  if (names.isEmpty()) return 1;
  for (const QString& n : names) {
    if (InvalidName(n, true)) continue;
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

class StandInHost : public cmdmodel::Host {
 public:
  std::optional<QString> Variable(const QString& name) override {
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    if (value.isNull()) return std::nullopt;
    return QString::fromLocal8Bit(value);
  }
  QString ScriptName() override { return Opts.script; }
  int Copy(const QStringList& names, bool confirm) override { return RunCopy(names, confirm); }
  int Del(const QStringList& names) override { return RunDel(names); }
  int Game(const QString& name, const QStringList& args) override { return RunGame(name, args); }
  void Record(const QStringList& fields) override { ::Record(fields); }
  bool AndStopsAtFailure() override { return !Opts.andAsAmp; }
};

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
    else if (a == QLatin1String("--and-as-amp"))
      Opts.andAsAmp = true;
    else if (a == QLatin1String("--show"))
      Opts.show = true;
    else if (a.compare(QLatin1String("/c"), Qt::CaseInsensitive) == 0)
      continue;
    else
      Opts.script = a;
  }
  if (Opts.script.isEmpty()) {
    std::fprintf(stderr,
                 "usage: cmd-standin [--record FILE] [--hold FILE] [--game-exit N] [--and-as-amp] [--show] SCRIPT\n");
    return 2;
  }
  QFile f(Opts.script);
  if (!f.open(QIODevice::ReadOnly)) {
    Record({QStringLiteral("refused"), QStringLiteral("script not found"), Opts.script});
    return 1;
  }
  // The script is 8-bit text, one character per byte; each line is one command line.
  const QString all = QString::fromLatin1(f.readAll());
  StandInHost host;
  const int status = cmdmodel::RunScript(all, host);
  return status;
}
