#include "catalogue/scan.h"

#include <QFileInfo>
#include <QSet>

#include "base/log.h"
#include "base/state.h"
#include "catalogue/arena.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "catalogue/refresh.h"
#include "catalogue/scan_names.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"

int ScanTime = 0;

namespace {

// Folders already walked in this scan, by their real path: a link back to a parent
// folder must not send the walk round forever.
QSet<QString> WalkedFolders;
int WalkDepth = 0;
// Asked at most every 50 ms: every query is a round trip to the display server.
plat::KeyPoll EscPoll(plat::VK_Escape, 50);

bool FirstVisit(const QString& folder) {
  const QString real = QFileInfo(plat::LocalPath(folder)).canonicalFilePath();
  if (real.isEmpty()) return true;  // the listing itself will tell
  if (WalkedFolders.contains(real)) return false;
  WalkedFolders.insert(real);
  return true;
}

struct DepthGuard {
  DepthGuard() {
    if (WalkDepth++ != 0) return;
    WalkedFolders.clear();
    EscPoll.Restart();
  }
  ~DepthGuard() {
    if (--WalkDepth == 0) WalkedFolders.clear();
  }
};

}  // namespace

int ScanPK3(const QString& folder) {
  DepthGuard depth;
  plat::FolderListing listing;
  if (!FirstVisit(folder) || !listing.Open(folder)) return 0;
  for (;;) {
    if (EscPoll.Poll() != 0) plat::EndProcess(0);
    const QString name = listing.Next();
    if (name.isEmpty()) break;
    const ScanEntryNames names = ScanNamesOf(folder, name);
    if (names.skipped) {
      // A backslash is a separator in every path the program builds, so such a name
      // would address another file than the one listed.
      if (names.archive)
        LogLine(QStringLiteral("Warning! PK3 name contains a backslash, skipped: ") + name + QStringLiteral(" in ") +
                names.mappath);
      continue;
    }
    const QString path = folder + QStringLiteral("/") + name;
    if (plat::IsFolder(path)) ScanPK3(path);
    if (names.archive) {
      std::shared_ptr<TMaps> record = TMaps::New();
      CurrentMap = record;
      record->mappath = names.mappath;
      record->fileName = name;
      Pk3Count += 1;
      LogLine(QStringLiteral("Found PK3: ") + record->mappath + QStringLiteral("\\") + record->fileName);
      if (Controls.MainWindow)
        Controls.MainWindow->SetStatusText(QString::number(Pk3Count) + QStringLiteral(" PK3s found."));
      if (Pk3Count % 25 == 1) LoaderFrame();
    }
  }
  listing.Close();
  return 1;
}

void ScanMaps() {
  const QString here = plat::CurrentDir();
  plat::CreateFolder(here + QStringLiteral("/maps"));
  plat::CreateFolder(here + QStringLiteral("/temp"));
  ScanTime = plat::MilliSecs();
  if (Controls.MapListBox) Controls.MapListBox->Clear();
  ScanPK3(Settings.MapFolder);
  LogLine(QString::number(Pk3Count) + QStringLiteral(" PK3s found.\n"));
  ParseMaps();
  ScanTime = plat::MilliSecs() - ScanTime;
  MapList.Sort();
  RefreshMapList();
  LogLine(QStringLiteral("Result: ") + QString::number(Pk3Count) + QStringLiteral(" PK3 found. ") +
          QString::number(ParsedCount) + QStringLiteral(" parsed in ") + QString::number(ScanTime) +
          QStringLiteral("ms, skipped ") + QString::number(SkippedCount));
  if (ListedCount > 0 && Controls.MapListBox) {
    Controls.MapListBox->SelectItem(0);
    Controls.MapListBox->Focus();
  }
  plat::FlushKeys();
  plat::FlushMouse();
}
