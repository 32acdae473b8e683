#include "launch/launch.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "platform/audio/audio.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/process/child_process.h"
#include "platform/system/files.h"
#include "platform/system/random.h"

ChannelPtr VoiceChannel;

namespace {

const QString kScriptName = QStringLiteral("Brakmoor.cmd");
const QString kPk3 = QStringLiteral(".pk3");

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

// Inside double quotes the interpreter still acts on '"', '%' and '!'; the rest of the list
// stands for characters that end or start a command once a quote is lost, wildcards that
// would widen the copy, and every byte whose meaning depends on the interpreter's code page.
// Printable ASCII apart from these reaches copy and del unchanged.
std::optional<QChar> UnsafeInQuotes(const QString& text) {
  static const QString bad = QStringLiteral("\"%!^&|<>*?");
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e || bad.contains(c)) return c;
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

void Refuse(const QString& reason) {
  const QString text =
      QStringLiteral("The map \"") + SelectedMap.archiveFile + QStringLiteral("\" can't be started: ") + reason;
  LogLine(QStringLiteral("Error! ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  plat::Notify(text, plat::DialogIcon::Warning);
}

// The files of the folder whose names begin with the map name and end in ".pk3", compared
// without regard to case: what "<map>*.pk3" makes the copy place into etmain.
QStringList MatchingArchives(const QString& folder, const QString& mapName) {
  QStringList names;
  plat::FolderListing listing;
  if (!listing.Open(folder)) return names;
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next()) {
    if (n.size() < mapName.size() + kPk3.size()) continue;
    if (!n.startsWith(mapName, Qt::CaseInsensitive) || !n.endsWith(kPk3, Qt::CaseInsensitive)) continue;
    if (plat::IsFolder(base + n)) continue;
    names.append(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

QStringList FolderNamesLower(const QString& folder) {
  QStringList names;
  plat::FolderListing listing;
  if (!listing.Open(folder)) return names;
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next()) names.append(n.toLower());
  return names;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

void LaunchGame() {
  if (GameProcess && GameProcess->Running()) {
    plat::Notify(QStringLiteral(
        "A session of Wolfenstein: Enemy Territory is already running.\nClose it first before you start another map!"));
    return;
  }
  if (SelectedMap.archiveFile.isEmpty()) {
    plat::Notify(QStringLiteral("No map is selected yet. Select a map in the list first."));
    return;
  }

  QString mapName = SelectedMap.archiveFile;
  if (mapName.endsWith(kPk3, Qt::CaseInsensitive)) mapName.chop(kPk3.size());
  const bool standard = SelectedMap.isStandard != 0;

  // A trailing '\' would double the separator before the map name; the root stays the root.
  QString folder = SelectedMap.archiveFolder;
  while (folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
  const QString listFolder = folder.isEmpty() ? QStringLiteral("/") : folder;

  if (mapName.isEmpty()) {
    Refuse(QStringLiteral("its name is empty."));
    return;
  }
  if (const auto c = UnsafeMapName(mapName)) {
    Refuse(QStringLiteral("its name holds ") + Describe(*c) +
           QStringLiteral(
               ", which can't be passed safely to the game.\n"
               "Map names may hold only letters, digits, \"_\", \"-\" and \".\"; rename the archive to start it."));
    return;
  }
  const QStringList archives = MatchingArchives(listFolder, mapName);
  if (!standard) {
    if (SelectedMap.archiveFolder.isEmpty()) {
      Refuse(QStringLiteral("the folder of its archive is not known."));
      return;
    }
    if (const auto c = UnsafeInQuotes(folder)) {
      Refuse(QStringLiteral("its folder \"") + folder + QStringLiteral("\" holds ") + Describe(*c) +
             QStringLiteral(", which can't be passed safely to the command interpreter.\n"
                            "Move the archive to another folder to start it."));
      return;
    }
    for (const QString& a : archives) {
      if (const auto c = UnsafeInQuotes(a)) {
        Refuse(QStringLiteral("the archive \"") + a +
               QStringLiteral("\" beside it, which the launch copies too, holds ") + Describe(*c) +
               QStringLiteral(", which can't be passed safely to the command interpreter.\n"
                              "Rename or move that archive to start the map."));
        return;
      }
    }
    // The copy would overwrite a file that lay in etmain before, and the removal would then
    // delete it: the user's file must survive, so such a launch is not made.
    const QStringList present = FolderNamesLower(QStringLiteral("etmain"));
    for (const QString& a : archives) {
      if (present.contains(a.toLower())) {
        Refuse(QStringLiteral("etmain already holds \"") + a +
               QStringLiteral("\", which the launch would overwrite and delete afterwards.\n"
                              "Move that file out of etmain to start the map."));
        return;
      }
    }
  }

  const int bots = BotCounts[std::clamp(BotIndex, 0, int(BotCounts.size()) - 1)];

  const int voice = plat::Rand(0, int(VoiceSoundNames.size()) - 1);
  if (VoiceChannel) VoiceChannel->Stop();
  if (VoiceSounds[voice]) {
    VoiceChannel = plat::CueSound(VoiceSounds[voice]);
    VoiceChannel->Resume();
  }

  LogLine(QStringLiteral("Launching ") + SelectedMap.archiveFile + QStringLiteral(" with ") + QString::number(bots) +
          QStringLiteral(" Bots..."));

  const QString copyLine = QStringLiteral("cmd.exe /c copy ") +
                           Quoted(folder + QLatin1Char('\\') + mapName + QStringLiteral("*.pk3")) + QLatin1Char(' ') +
                           Quoted(QStringLiteral(".\\etmain\\")) + QStringLiteral(" > NUL:");
  const QString gameLine = QStringLiteral("ET.exe +set fs_game nq +map ") + mapName +
                           QStringLiteral(" +set r_customwidth ") + Quoted(QString::number(GameWidth)) +
                           QStringLiteral(" +set r_customheight ") + Quoted(QString::number(GameHeight)) +
                           QStringLiteral(" +set r_fullscreen ") + Quoted(QString::number(GameFullscreen)) +
                           QStringLiteral(" +exec server.cfg +exec addbots") + QString::number(bots) +
                           QStringLiteral(".cfg");
  QString removalLine = QStringLiteral("del");
  for (const QString& a : archives) removalLine += QLatin1Char(' ') + Quoted(QStringLiteral("etmain\\") + a);

  LogLine(QStringLiteral("Executing commandlines:"));
  LogLine(copyLine);
  LogLine(gameLine);
  LogLine(removalLine);

  const QString script =
      standard ? gameLine : copyLine + QStringLiteral(" && ") + gameLine + QStringLiteral(" && ") + removalLine;
  if (!plat::WriteWholeFile(kScriptName, script.toLatin1())) {
    const QString text = QStringLiteral("Brakmoor.cmd can't be written. Please check file permissions in folder!");
    LogLine(QStringLiteral("Error! ") + text);
    plat::Notify(text, plat::DialogIcon::Warning);
    return;
  }

  GameProcess = plat::StartScript(CommandInterpreter, kScriptName, plat::CurrentDir());
  if (!GameProcess) {
    // Nothing runs, so the window stays as it is.
    LogLine(CommandInterpreter.trimmed().isEmpty()
                ? QStringLiteral("Error! Brakmoor.cmd not started: no command interpreter is set.")
                : QStringLiteral("Error! Brakmoor.cmd not started: the command interpreter \"") + CommandInterpreter +
                      QStringLiteral("\" can't be run."));
    return;
  }
  if (Minimize != 0 && MainWindow) MainWindow->Minimize();
}
