#include "launch/launch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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
// The names of the files in etmain that launches of this program copied there and whose
// removal it has not seen: one name a line, UTF-8. It lies in the cache folder, so that
// clearing the cache forgets them, and a file left under such a name then counts as the
// user's.
const QString kCopyRecord = QStringLiteral("temp/Brakmoor.copies");

// The latest launch's script and the names its copy places into etmain.
struct {
  std::weak_ptr<plat::ChildProcess> process;
  QStringList copies;
} LastLaunch;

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

bool SameBytes(plat::Stream& a, plat::Stream& b) {
  const qint64 size = a.Size();
  if (size != b.Size()) return false;
  constexpr qint64 kChunk = qint64(1) << 20;
  for (qint64 done = 0; done < size;) {
    const QByteArray ca = a.Read(kChunk);
    if (ca.isEmpty() || ca != b.Read(kChunk)) return false;
    done += ca.size();
  }
  return true;
}

QStringList ReadCopyRecord() {
  QStringList names;
  if (const auto bytes = plat::ReadWholeFile(kCopyRecord, qint64(1) << 20))
    for (const QString& n : QString::fromUtf8(*bytes).split(QLatin1Char('\n')))
      if (!n.isEmpty() && !names.contains(n)) names.append(n);
  return names;
}

void WriteCopyRecord(QStringList names) {
  names.removeDuplicates();
  names.sort();
  if (names.isEmpty()) {
    plat::DeleteFile(kCopyRecord);
    return;
  }
  if (!plat::IsFolder(QStringLiteral("temp"))) plat::CreateFolder(QStringLiteral("temp"));
  // Without the record a copy left by this launch counts as the user's later: the launch
  // that meets it is refused, and nothing is lost.
  plat::WriteWholeFile(kCopyRecord, (names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// A script that ended with success ran its removal: the copies of that launch are gone,
// and a file under one of their names from now on is the user's.
void ForgetRemovedCopies() {
  if (!Launch.GameProcess || Launch.GameProcess != LastLaunch.process.lock() || Launch.GameProcess->ExitStatus() != 0)
    return;
  const QStringList removed = LastLaunch.copies;
  LastLaunch = {};
  if (removed.isEmpty()) return;
  QStringList names = ReadCopyRecord();
  for (const QString& n : removed) names.removeAll(n);
  WriteCopyRecord(names);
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

QString ArchivePath(const LaunchPlan& plan, const QString& name) { return plan.folder + QLatin1Char('\\') + name; }

// Not every interpreter ends an && chain at a failed copy: Wine's cmd starts the game
// without its map all the same. So whatever the copy needs must be there before the
// script is written: the map's archive, every archive the pattern copies, and etmain.
std::optional<QString> CheckCopySources(const LaunchPlan& plan) {
  const auto own = std::find_if(plan.archives.begin(), plan.archives.end(), [&plan](const QString& a) {
    return a.compare(plan.archiveFile, Qt::CaseInsensitive) == 0;
  });
  if (own == plan.archives.end())
    return QStringLiteral("its archive \"") + ArchivePath(plan, plan.archiveFile) + QStringLiteral("\" is missing.");
  for (const QString& a : plan.archives) {
    if (plat::OpenRegularFile(InFolder(ListFolder(plan.folder), a), true)) continue;
    if (a == *own) return QStringLiteral("its archive \"") + ArchivePath(plan, a) + QStringLiteral("\" can't be read.");
    return QStringLiteral("the archive \"") + ArchivePath(plan, a) +
           QStringLiteral("\" beside it, which the launch copies too, can't be read.");
  }
  if (!plat::IsFolder(kEtmain))
    return QStringLiteral("the folder \"etmain\", where the archives are copied to, is missing.");
  return std::nullopt;
}

// The interpreter matches the copy's pattern against short 8.3 names too, where an
// extension is cut to three characters: "bk*.pk3" then copies bk.pk3~ and bk.pk3_old,
// which the removal, naming what ends in .pk3, leaves in etmain.
std::optional<QString> CheckLookAlikes(const LaunchPlan& plan) {
  const QString folder = ListFolder(plan.folder);
  for (const QString& n : FolderNames(folder)) {
    const QString ext = plat::ExtractExt(n);
    if (!n.startsWith(plan.mapName, Qt::CaseInsensitive) || ext.size() <= 3 ||
        !ext.startsWith(QLatin1String("pk3"), Qt::CaseInsensitive) || plat::IsFolder(InFolder(folder, n)))
      continue;
    return QStringLiteral("the file \"") + n +
           QStringLiteral(
               "\" beside it would be copied into etmain too, and stay there after the game.\n"
               "Rename or move that file to start the map.");
  }
  return std::nullopt;
}

// A file in etmain that a launch of ours copied there and whose removal did not run (the
// game ended with a failure), as found before the launch.
struct Leftover {
  QString path;
  plat::FileIdentity identity;  // of the file that was compared
};

// Byte for byte the archive: what the copy placed there. Compared through the file opened
// here, which a link never is, so that the identity names the file whose bytes were read.
std::optional<plat::FileIdentity> UnchangedCopy(const QString& source, const QString& path) {
  plat::FileIdentity identity;
  auto copy = plat::OpenRegularFile(path, false, &identity);
  auto original = plat::OpenRegularFile(source, true);
  if (!copy || !original || !SameBytes(*copy, *original)) return std::nullopt;
  return identity;
}

QString HeldInEtmain(const QString& name) {
  return QStringLiteral("etmain already holds \"") + name +
         QStringLiteral(
             "\", which the launch would overwrite and delete afterwards.\n"
             "Move that file out of etmain to start the map.");
}

// A file in etmain under a name the copy would use is a leftover of ours only when the
// record names it and it is still the archive's bytes; anything else is the user's and
// must survive, so the launch is not made. The map's own archive kept in etmain is never
// removed.
std::optional<QString> CheckEtmain(const LaunchPlan& plan, const QStringList& present, const QStringList& recorded,
                                   std::vector<Leftover>& leftovers) {
  for (const QString& a : plan.archives) {
    const QString source = InFolder(ListFolder(plan.folder), a);
    for (const QString& p : present) {
      if (p.compare(a, Qt::CaseInsensitive) != 0) continue;
      const QString path = InFolder(kEtmain, p);
      if (recorded.contains(p) && !plat::SameFile(source, path)) {
        if (const auto identity = UnchangedCopy(source, path)) {
          leftovers.push_back({path, *identity});
          continue;
        }
      }
      return HeldInEtmain(p);
    }
  }
  return std::nullopt;
}

// Everything that decides whether the launch is made, before anything is changed.
std::optional<QString> ValidateLaunch(const LaunchPlan& plan, const QStringList& present,
                                      std::vector<Leftover>& leftovers) {
  if (auto reason = CheckLaunchNames(plan)) return reason;
  if (plan.standard) return std::nullopt;
  if (auto reason = CheckCopySources(plan)) return reason;
  if (auto reason = CheckLookAlikes(plan)) return reason;
  return CheckEtmain(plan, present, ReadCopyRecord(), leftovers);
}

// The copy would have to overwrite them, which the interpreter asks about outside a
// script; they are the same bytes as their sources, so nothing is lost. Each must still
// be the file that was compared; one put in its place since is the user's.
std::optional<QString> RemoveLeftovers(const std::vector<Leftover>& leftovers) {
  for (const Leftover& l : leftovers)
    if (plat::IdentifyEntry(l.path) != l.identity) return HeldInEtmain(l.path.mid(kEtmain.size() + 1));
  for (const Leftover& l : leftovers) {
    if (!plat::DeleteFile(l.path))
      return QStringLiteral("etmain holds \"") + l.path.mid(kEtmain.size() + 1) +
             QStringLiteral(
                 "\" from an earlier launch, which can't be removed.\n"
                 "Delete that file to start the map.");
    LogLine(l.path + QStringLiteral(" was left by an earlier launch and makes way for a fresh copy"));
  }
  return std::nullopt;
}

// The names still recorded that lie in etmain, and the copies this launch makes.
QStringList CopiesAfterLaunch(const LaunchPlan& plan, const QStringList& present) {
  QStringList names;
  for (const QString& n : ReadCopyRecord())
    if (present.contains(n)) names.append(n);
  return names + plan.archives;
}

void LogNotStarted() {
  LogLine(Settings.CommandInterpreter.trimmed().isEmpty()
              ? QStringLiteral("Error! Brakmoor.cmd not started: no command interpreter is set.")
              : QStringLiteral("Error! Brakmoor.cmd not started: the command interpreter \"") +
                    Settings.CommandInterpreter + QStringLiteral("\" can't be run."));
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
  ForgetRemovedCopies();
  if (Selection.SelectedMap.archiveFile.isEmpty()) {
    plat::Notify(QStringLiteral("No map is selected yet. Select a map in the list first."));
    return LaunchOutcome::NoMap;
  }

  const LaunchPlan plan = PlanFromSelection();
  const QStringList present = plan.standard ? QStringList() : FolderNames(kEtmain);
  std::vector<Leftover> leftovers;
  if (const auto refusal = ValidateLaunch(plan, present, leftovers)) {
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

  // Nothing in etmain changes unless the script can start; nothing runs on a refusal
  // or a failed start, so the window stays as it is.
  if (!plat::CanStart(plat::SplitCommandLine(Settings.CommandInterpreter), plat::CurrentDir())) {
    Launch.GameProcess.reset();
    LogNotStarted();
    return LaunchOutcome::NotStarted;
  }
  if (!plan.standard) {
    if (const auto refusal = RemoveLeftovers(leftovers)) {
      plat::DeleteFile(kScriptName);
      Refuse(plan.archiveFile, *refusal);
      return LaunchOutcome::Refused;
    }
    WriteCopyRecord(CopiesAfterLaunch(plan, present));
  }

  Launch.GameProcess = StartLaunchScript();
  LastLaunch = {Launch.GameProcess, plan.standard ? QStringList() : plan.archives};
  if (!Launch.GameProcess) {
    LogNotStarted();
    return LaunchOutcome::NotStarted;
  }
  if (Settings.Minimize != 0 && Controls.MainWindow) Controls.MainWindow->Minimize();
  return LaunchOutcome::Started;
}

void LaunchGame() { StartSelectedMap(); }
