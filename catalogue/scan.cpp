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

namespace {

// Walks one folder. `walked` holds the folders already walked, by their real path: a link
// back to a parent folder must not send the walk round forever.
int Walk(const QString& folder, QSet<QString>& walked) {
  const QString real = QFileInfo(plat::LocalPath(folder)).canonicalFilePath();
  if (!real.isEmpty()) {  // else the listing itself will tell
    if (walked.contains(real)) return 0;
    walked.insert(real);
  }
  plat::FolderListing listing;
  if (!listing.Open(folder)) return 0;
  // One text for all the records of the folder.
  const QString mappath = ScanNamesOf(folder, QString()).mappath;
  for (;;) {
    if (Catalogue.EscPoll.Poll() != 0) plat::EndProcess(0);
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
    if (listing.EntryIsFolder()) Walk(folder + QStringLiteral("/") + name, walked);
    if (names.archive) {
      std::shared_ptr<TMaps> record = TMaps::New();
      record->mappath = mappath;
      record->fileName = name;
      Catalogue.Pk3Count += 1;
      LogLine(QStringLiteral("Found PK3: ") + record->mappath + QStringLiteral("\\") + record->fileName);
      if (Controls.MainWindow)
        Controls.MainWindow->SetStatusText(QString::number(Catalogue.Pk3Count) + QStringLiteral(" PK3s found."));
      if (Catalogue.Pk3Count % 25 == 1) LoaderFrame();
    }
  }
  listing.Close();
  return 1;
}

}  // namespace

int ScanPK3(const QString& folder) {
  QSet<QString> walked;
  Catalogue.EscPoll.Restart();
  return Walk(folder, walked);
}

void ScanMaps() {
  const QString here = plat::CurrentDir();
  plat::CreateFolder(here + QStringLiteral("/maps"));
  plat::CreateFolder(here + QStringLiteral("/temp"));
  Catalogue.ScanTime = plat::MilliSecs();
  if (Controls.MapListBox) Controls.MapListBox->Clear();
  ScanPK3(Settings.MapFolder);
  LogLine(QString::number(Catalogue.Pk3Count) + QStringLiteral(" PK3s found.\n"));
  ParseMaps();
  Catalogue.ScanTime = plat::MilliSecs() - Catalogue.ScanTime;
  MapList.Sort();
  RefreshMapList();
  LogLine(QStringLiteral("Result: ") + QString::number(Catalogue.Pk3Count) + QStringLiteral(" PK3 found. ") +
          QString::number(Catalogue.ParsedCount) + QStringLiteral(" parsed in ") + QString::number(Catalogue.ScanTime) +
          QStringLiteral("ms, skipped ") + QString::number(Catalogue.SkippedCount));
  if (Catalogue.ListedCount > 0 && Controls.MapListBox) {
    Controls.MapListBox->SelectItem(0);
    Controls.MapListBox->Focus();
  }
  plat::FlushKeys();
  plat::FlushMouse();
}
