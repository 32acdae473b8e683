#include "launch/launch.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "launch/launch_script.h"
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
const QString kEtmain = QStringLiteral("etmain");

void Refuse(const QString& archiveFile, const QString& reason) {
  const QString text = QStringLiteral("The map \"") + archiveFile + QStringLiteral("\" can't be started: ") + reason;
  // A name's control characters would break the log line.
  QString line = text;
  for (QChar& c : line)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  LogLine(QStringLiteral("Error! ") + line);
  plat::Notify(text, plat::DialogIcon::Warning);
}

// The folder to list for an archive folder text; the root stays the root.
QString ListFolder(const QString& folder) { return folder.isEmpty() ? QStringLiteral("/") : folder; }

QString InFolder(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The files of the folder whose names begin with the map name and end in ".pk3", compared
// without regard to case: what "<map>*.pk3" makes the copy place into etmain.
QStringList MatchingArchives(const QString& folder, const QString& mapName) {
  QStringList names;
  plat::FolderListing listing;
  if (!listing.Open(folder)) return names;
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next()) {
    if (n.size() < mapName.size() + kPk3.size()) continue;
    if (!n.startsWith(mapName, Qt::CaseInsensitive) || !n.endsWith(kPk3, Qt::CaseInsensitive)) continue;
    if (plat::IsFolder(InFolder(folder, n))) continue;
    names.append(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

QStringList FolderNames(const QString& folder) {
  QStringList names;
  plat::FolderListing listing;
  if (!listing.Open(folder)) return names;
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next())
    if (n != QLatin1String(".") && n != QLatin1String("..")) names.append(n);
  return names;
}

bool SameBytes(const QString& a, const QString& b) {
  const qint64 size = plat::FileSize(a);
  if (size < 0 || size != plat::FileSize(b)) return false;
  auto fa = plat::OpenFile(a, plat::OpenMode::Read);
  auto fb = plat::OpenFile(b, plat::OpenMode::Read);
  if (!fa || !fb) return false;
  constexpr qint64 kChunk = qint64(1) << 20;
  for (qint64 done = 0; done < size;) {
    const QByteArray ca = fa->Read(kChunk);
    if (ca.isEmpty() || ca != fb->Read(kChunk)) return false;
    done += ca.size();
  }
  return true;
}

LaunchPlan PlanFromSelection() {
  LaunchPlan plan;
  plan.archiveFile = Selection.SelectedMap.archiveFile;
  plan.mapName = plan.archiveFile;
  if (plan.mapName.endsWith(kPk3, Qt::CaseInsensitive)) plan.mapName.chop(kPk3.size());
  plan.standard = Selection.SelectedMap.isStandard != 0;
  // A trailing '\' would double the separator before the map name.
  plan.folder = Selection.SelectedMap.archiveFolder;
  while (plan.folder.endsWith(QLatin1Char('\\'))) plan.folder.chop(1);
  if (!plan.mapName.isEmpty()) plan.archives = MatchingArchives(ListFolder(plan.folder), plan.mapName);
  plan.width = Launch.GameWidth;
  plan.height = Launch.GameHeight;
  plan.fullscreen = Launch.GameFullscreen;
  plan.bots = BotCounts[std::clamp(Launch.BotIndex, 0, int(BotCounts.size()) - 1)];
  return plan;
}

// A file in etmain under a name the copy would use: byte for byte the archive it would
// be copied from, it is what an earlier launch copied there and the removal did not get
// to (the game ended with a failure); anything else is the user's and must survive, so
// the launch is not made. The map's own archive kept in etmain is never removed.
std::optional<QString> CheckEtmain(const LaunchPlan& plan, QStringList& earlierCopies) {
  const QStringList present = FolderNames(kEtmain);
  for (const QString& a : plan.archives) {
    const QString source = InFolder(ListFolder(plan.folder), a);
    for (const QString& p : present) {
      if (p.compare(a, Qt::CaseInsensitive) != 0) continue;
      const QString path = InFolder(kEtmain, p);
      if (!plat::SameFile(source, path) && !plat::IsFolder(path) && SameBytes(source, path)) {
        earlierCopies << path;
        continue;
      }
      return QStringLiteral("etmain already holds \"") + p +
             QStringLiteral(
                 "\", which the launch would overwrite and delete afterwards.\n"
                 "Move that file out of etmain to start the map.");
    }
  }
  return std::nullopt;
}

// Everything that decides whether the launch is made, before anything is changed.
std::optional<QString> ValidateLaunch(const LaunchPlan& plan, QStringList& earlierCopies) {
  if (auto reason = CheckLaunchNames(plan)) return reason;
  if (plan.standard) return std::nullopt;
  return CheckEtmain(plan, earlierCopies);
}

// The copy would have to overwrite them, which the interpreter asks about outside a
// script; they are the same bytes as their sources, so nothing is lost.
std::optional<QString> RemoveEarlierCopies(const QStringList& paths) {
  for (const QString& path : paths) {
    if (!plat::DeleteFile(path))
      return QStringLiteral("etmain holds \"") + path.mid(kEtmain.size() + 1) +
             QStringLiteral(
                 "\" from an earlier launch, which can't be removed.\n"
                 "Delete that file to start the map.");
    LogLine(path + QStringLiteral(" was left by an earlier launch and makes way for a fresh copy"));
  }
  return std::nullopt;
}

void PlayLaunchVoice() {
  const int voice = plat::Rand(0, int(VoiceSoundNames.size()) - 1);
  if (VoiceChannel) VoiceChannel->Stop();
  if (Media.VoiceSounds[voice]) {
    VoiceChannel = plat::CueSound(Media.VoiceSounds[voice]);
    VoiceChannel->Resume();
  }
}

bool WriteLaunchScript(const LaunchScript& script) { return plat::WriteWholeFile(kScriptName, script.text.toLatin1()); }

std::shared_ptr<plat::ChildProcess> StartLaunchScript() {
  return plat::StartScript(Settings.CommandInterpreter, kScriptName, plat::CurrentDir());
}

}  // namespace

LaunchOutcome StartSelectedMap() {
  if (Launch.GameProcess && Launch.GameProcess->Running()) {
    plat::Notify(QStringLiteral(
        "A session of Wolfenstein: Enemy Territory is already running.\nClose it first before you start another map!"));
    return LaunchOutcome::GameRunning;
  }
  if (Selection.SelectedMap.archiveFile.isEmpty()) {
    plat::Notify(QStringLiteral("No map is selected yet. Select a map in the list first."));
    return LaunchOutcome::NoMap;
  }

  const LaunchPlan plan = PlanFromSelection();
  QStringList earlierCopies;
  std::optional<QString> refusal = ValidateLaunch(plan, earlierCopies);
  if (!refusal) refusal = RemoveEarlierCopies(earlierCopies);
  if (refusal) {
    Refuse(plan.archiveFile, *refusal);
    return LaunchOutcome::Refused;
  }

  PlayLaunchVoice();
  LogLine(QStringLiteral("Launching ") + plan.archiveFile + QStringLiteral(" with ") + QString::number(plan.bots) +
          QStringLiteral(" Bots..."));
  const LaunchScript script = BuildLaunchScript(plan);
  LogLine(QStringLiteral("Executing commandlines:"));
  LogLine(script.copyLine);
  LogLine(script.gameLine);
  LogLine(script.removalLine);

  if (!WriteLaunchScript(script)) {
    const QString text = QStringLiteral("Brakmoor.cmd can't be written. Please check file permissions in folder!");
    LogLine(QStringLiteral("Error! ") + text);
    plat::Notify(text, plat::DialogIcon::Warning);
    return LaunchOutcome::ScriptNotWritten;
  }

  Launch.GameProcess = StartLaunchScript();
  if (!Launch.GameProcess) {
    // Nothing runs, so the window stays as it is.
    LogLine(Settings.CommandInterpreter.trimmed().isEmpty()
                ? QStringLiteral("Error! Brakmoor.cmd not started: no command interpreter is set.")
                : QStringLiteral("Error! Brakmoor.cmd not started: the command interpreter \"") +
                      Settings.CommandInterpreter + QStringLiteral("\" can't be run."));
    return LaunchOutcome::NotStarted;
  }
  if (Settings.Minimize != 0 && Controls.MainWindow) Controls.MainWindow->Minimize();
  return LaunchOutcome::Started;
}

void LaunchGame() { StartSelectedMap(); }
