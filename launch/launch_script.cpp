#include "launch/launch_script.h"

namespace {

QString Describe(QChar c) {
  const ushort u = c.unicode();
  if (u == ' ') return QStringLiteral("a blank");
  if (u == '"') return QStringLiteral("a double quote");
  if (u < 0x20 || (u >= 0x7f && u < 0xa0))
    return QStringLiteral("the control character 0x%1").arg(u, 2, 16, QLatin1Char('0'));
  if (u > 0x7e)
    return QStringLiteral("the character \"%1\" (U+%2)")
        .arg(c)
        .arg(QString::number(u, 16).toUpper().rightJustified(4, '0'));
  return QStringLiteral("the character \"%1\"").arg(c);
}

// Inside double quotes the interpreter takes & | < > ^ ( ) literally, but it still acts on
// '"' (which ends the quotes), '%' (expanded in every case) and '!' (expanded when delayed
// expansion is on). No Windows path holds < > | : " * or ?: copy answers "Invalid name."
// ('*' and '?' would widen the copy instead), '/' could be read as a switch, and every
// byte outside printable ASCII depends on the interpreter's code page.
std::optional<QChar> UnsafeInQuotes(const QString& text) {
  static const QString bad = QStringLiteral("\"%!*?/<>|:");
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e || bad.contains(c)) return c;
  return std::nullopt;
}

// A file name of the listing becomes "etmain\<name>" in the removal: a '\' there would
// reach into a folder of etmain.
std::optional<QChar> UnsafeArchiveName(const QString& name) {
  if (const auto c = UnsafeInQuotes(name)) return c;
  for (const QChar c : name)
    if (c == QLatin1Char('\\')) return c;
  return std::nullopt;
}

// The map name also stands unquoted on the game's command line, where a blank ends the
// value, '+' starts a command and ';' separates commands: only these characters pass.
std::optional<QChar> UnsafeMapName(const QString& name) {
  for (const QChar c : name) {
    const ushort u = c.unicode();
    const bool ok =
        (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
    if (!ok) return c;
  }
  return std::nullopt;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

std::optional<QString> CheckLaunchNames(const LaunchPlan& plan) {
  if (plan.mapName.isEmpty()) return QStringLiteral("its name is empty.");
  if (const auto c = UnsafeMapName(plan.mapName))
    return QStringLiteral("its name holds ") + Describe(*c) +
           QStringLiteral(
               ", which can't be passed safely to the game.\n"
               "Map names may hold only letters, digits, \"_\", \"-\" and \".\"; rename the archive to start it.");
  if (plan.standard) return std::nullopt;
  if (plan.folder.isEmpty()) return QStringLiteral("the folder of its archive is not known.");
  if (const auto c = UnsafeInQuotes(plan.folder))
    return QStringLiteral("its folder \"") + plan.folder + QStringLiteral("\" holds ") + Describe(*c) +
           QStringLiteral(
               ", which can't be passed safely to the command interpreter.\n"
               "Move the archive to another folder to start it.");
  for (const QString& a : plan.archives) {
    if (const auto c = UnsafeArchiveName(a))
      return QStringLiteral("the archive \"") + a +
             QStringLiteral("\" beside it, which the launch copies too, holds ") + Describe(*c) +
             QStringLiteral(
                 ", which can't be passed safely to the command interpreter.\n"
                 "Rename or move that archive to start the map.");
  }
  return std::nullopt;
}

LaunchScript BuildLaunchScript(const LaunchPlan& plan) {
  LaunchScript s;
  s.copyLine = QStringLiteral("cmd.exe /c copy ") +
               Quoted(plan.folder + QLatin1Char('\\') + plan.mapName + QStringLiteral("*.pk3")) + QLatin1Char(' ') +
               Quoted(QStringLiteral(".\\etmain\\")) + QStringLiteral(" > NUL:");
  s.gameLine = QStringLiteral("ET.exe +set fs_game nq +map ") + plan.mapName + QStringLiteral(" +set r_customwidth ") +
               Quoted(QString::number(plan.width)) + QStringLiteral(" +set r_customheight ") +
               Quoted(QString::number(plan.height)) + QStringLiteral(" +set r_fullscreen ") +
               Quoted(QString::number(plan.fullscreen)) + QStringLiteral(" +exec server.cfg +exec addbots") +
               QString::number(plan.bots) + QStringLiteral(".cfg");
  s.removalLine = QStringLiteral("del");
  for (const QString& a : plan.archives) s.removalLine += QLatin1Char(' ') + Quoted(QStringLiteral("etmain\\") + a);
  s.text = plan.standard ? s.gameLine
                         : s.copyLine + QStringLiteral(" && ") + s.gameLine + QStringLiteral(" && ") + s.removalLine;
  return s;
}
