/*
 * Checks ScanPK3, which walks the map folder and adds a record for each .pk3 it finds, and
 * ScanMaps, which runs the walk, the parsing, the sort and the refresh of the list. The tests lay
 * out real files under the game folder and compare records, log lines and counters.
 * LoaderFrameHook gives them a way into the running scan, used to note the progress, press a key
 * or advance a fake clock. Pressing Esc ends the program, which shows up here as a ProcessExit
 * exception.
 */
#include "catalogue/scan.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <functional>

#include "base/state.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/catalogue/catalogue_env.h"

namespace catalogue_testing {
namespace {

class ScanTest : public CatalogueTest {
 protected:
  // Joins folder and name in list order, which before any sort is the order of the walk.
  QStringList Found() const {
    QStringList out;
    for (const auto& r : MapList.Records()) out << r->mappath + "\\" + r->fileName;
    return out;
  }
  // The walk in the order the scan must take, over the same listings the scan sees.
  static void ReferenceWalk(const QString& folder, QStringList& out) {
    // The order of a folder listing belongs to the file system, so the expected order cannot be
    // written down as constants; it is read through the same FolderListing class.
    plat::FolderListing l;
    if (!l.Open(folder)) return;
    for (QString n = l.Next(); !n.isEmpty(); n = l.Next()) {
      if (n == "." || n == "..") continue;
      // There is no else: a folder whose name ends in .pk3 is first walked and then falls through
      // to the next line, which lists it as well. The ending is compared with case, so x.PK3 is
      // left out.
      if (plat::IsFolder(folder + "/" + n)) ReferenceWalk(folder + "/" + n, out);
      if (n.endsWith(".pk3")) out << QString(folder).replace('/', '\\') + "\\" + n;
    }
  }
  void Touch(const QString& relative) { ASSERT_TRUE(game->Write("maps/" + relative, "x")); }
};

TEST_F(ScanTest, NestedFoldersInWalkOrder) {
  for (const char* f : {"a.pk3", "sub/b.pk3", "sub/deeper/c.pk3", "sub/d.pk3", "z.pk3", "other/e.pk3", "x.PK3", "y.Pk3",
                        "notes.txt", ".pk3", "pk3", "sub/deeper/f.pk3.bak"})
    Touch(f);
  ASSERT_TRUE(QDir().mkpath(game->File("maps/folder.pk3/inner")));
  Touch("folder.pk3/inner/g.pk3");

  EXPECT_EQ(ScanPK3(Settings.MapFolder), 1);
  QStringList expected;
  ReferenceWalk(Settings.MapFolder, expected);
  EXPECT_EQ(Found(), expected);
  // Sorting makes the set of names comparable with a fixed list; the order itself was checked
  // against ReferenceWalk just above.
  QStringList sorted = Found();
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{"maps\\.pk3", "maps\\a.pk3", "maps\\folder.pk3", "maps\\folder.pk3\\inner\\g.pk3",
                                 "maps\\other\\e.pk3", "maps\\sub\\b.pk3", "maps\\sub\\d.pk3",
                                 "maps\\sub\\deeper\\c.pk3", "maps\\z.pk3"}));
  // Everything below a sub-folder comes right where the sub-folder stands.
  const QStringList found = Found();
  const qsizetype c = found.indexOf("maps\\sub\\deeper\\c.pk3");
  const qsizetype b = found.indexOf("maps\\sub\\b.pk3"), d = found.indexOf("maps\\sub\\d.pk3");
  const qsizetype first = std::min({b, c, d}), last = std::max({b, c, d});
  // Three records next to each other span exactly two positions, whichever of them comes first.
  EXPECT_EQ(last - first, 2) << "the sub-folder's records stand together";
  // The folder named folder.pk3 is walked first, then becomes a record itself.
  EXPECT_EQ(found.indexOf("maps\\folder.pk3\\inner\\g.pk3") + 1, found.indexOf("maps\\folder.pk3"));

  EXPECT_EQ(Catalogue.Pk3Count, 9);
  for (const QString& f : found) EXPECT_TRUE(LogHas("Found PK3: " + f)) << f.toStdString();
  EXPECT_EQ(Controls.MainWindow->StatusText(), "9 PK3s found.");
  for (const auto& r : MapList.Records()) {
    EXPECT_TRUE(r->pk3name.isEmpty()) << "the walk sets only the folder and the name";
  }
}

TEST_F(ScanTest, MissingFolderAndAbsolutePath) {
  // A folder that cannot be listed gives 0, not an error that ends the scan.
  EXPECT_EQ(ScanPK3("no-such-folder"), 0);
  EXPECT_EQ(Catalogue.Pk3Count, 0);
  Touch("deep/a.pk3");
  Settings.MapFolder = game->Path() + "/maps";
  EXPECT_EQ(ScanPK3(Settings.MapFolder), 1);
  // Records from an absolute folder carry the absolute path, with its slashes turned into
  // backslashes.
  EXPECT_EQ(Found(), QStringList{QString(game->Path() + "/maps/deep").replace('/', '\\') + "\\a.pk3"});
}

TEST_F(ScanTest, LoaderFrameEvery25Archives) {
  std::vector<int> at;
  // Notes the archive count at each loader frame, which shows at which archives the frames are
  // drawn.
  LoaderFrameHook = [&] { at.push_back(Catalogue.Pk3Count); };
  for (int i = 0; i < 25; ++i) Touch(QString("m%1.pk3").arg(i));
  ScanPK3(Settings.MapFolder);
  // Frames come at archive 1 and then every 25, so 25 archives draw only the first and the next
  // would come at 26.
  EXPECT_EQ(at, std::vector<int>{1});
  for (int i = 25; i < 51; ++i) Touch(QString("sub/m%1.pk3").arg(i));
  // The counter has to start from 0 again, or the second walk would go on from 25 and draw its
  // frames at other numbers.
  ResetCatalogueState();
  at.clear();
  ScanPK3(Settings.MapFolder);
  EXPECT_EQ(at, (std::vector<int>{1, 26, 51}));
}

TEST_F(ScanTest, EscEndsTheWalk) {
  Touch("a.pk3");
  // Esc is tried both as a key held down and as a press already over when the walk begins; either
  // has to end it.
  for (const std::function<void()>& press : std::vector<std::function<void()>>{
           [] { plat::ScriptKeyDown(plat::VK_Escape, true); }, [] { plat::ScriptKeyPress(plat::VK_Escape); }}) {
    press();
    try {
      ScanPK3(Settings.MapFolder);
      ADD_FAILURE() << "Esc did not end the program";
    } catch (const plat::ProcessExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    // Without the release the key would still be down in the next pass and in the walk after the
    // loop.
    plat::ScriptKeyDown(plat::VK_Escape, false);
  }
  // After an exit caught mid-walk the next walk starts afresh.
  MapList.Clear();
  // The exit left the walk by exception, so this shows that no state of the broken-off walk
  // hinders a new one.
  EXPECT_EQ(ScanPK3(Settings.MapFolder), 1);
  EXPECT_EQ(MapList.Count(), 1);
}

TEST_F(ScanTest, EscDownInTheMiddleEndsTheWalkAtTheNextEntry) {
  for (int i = 0; i < 200; ++i) Touch(QString("m%1.pk3").arg(i));
  int atPress = -1;
  LoaderFrameHook = [&] {
    // The frame at archive 1 is let pass; the one at 26 is well inside the walk with many of the
    // 200 files still to come.
    if (Catalogue.Pk3Count != 26) return;
    plat::ScriptKeyDown(plat::VK_Escape, true);
    atPress = Catalogue.Pk3Count;
    // Longer than the key's polling interval: the very next look must see it.
    QThread::msleep(60);
  };
  try {
    ScanPK3(Settings.MapFolder);
    ADD_FAILURE() << "Esc did not end the program";
  } catch (const plat::ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(atPress, 26);
  // The count has not moved since the key went down, so not one more archive was taken.
  EXPECT_EQ(Catalogue.Pk3Count, 26);
  plat::ScriptKeyDown(plat::VK_Escape, false);
}

TEST_F(ScanTest, LinksBackDoNotLoop) {
  Touch("a.pk3");
  Touch("sub/b.pk3");
  // Both links lead back into folders already being walked: sub/up to maps, and self to maps
  // itself. Following them would list a.pk3 and b.pk3 again and again.
  ASSERT_EQ(symlink("..", QFile::encodeName(game->File("maps/sub/up")).constData()), 0);
  ASSERT_EQ(symlink(".", QFile::encodeName(game->File("maps/self")).constData()), 0);
  EXPECT_EQ(ScanPK3(Settings.MapFolder), 1);
  EXPECT_EQ(MapList.Count(), 2);
}

TEST_F(ScanTest, NameWithBackslashIsPassedOver) {
  // Linux allows a backslash inside a file name. Since records join their paths with backslashes,
  // this file would get the same path as ird.pk3 in the folder we, created next.
  Touch("we\\ird.pk3");
  ASSERT_TRUE(QDir().mkpath(game->File("maps/we")));
  Touch("we/ird.pk3");
  ScanPK3(Settings.MapFolder);
  EXPECT_EQ(Found(), QStringList{"maps\\we\\ird.pk3"});
  EXPECT_TRUE(LogHas("Warning! PK3 name contains a backslash, skipped: we\\ird.pk3 in maps"))
      << LogLines().join('|').toStdString();
  // A folder with such a name is not walked, and says nothing.
  ASSERT_TRUE(QDir().mkpath(game->File("maps/sub\\dir")));
  Touch("sub\\dir/inner.pk3");
  MapList.Clear();
  Catalogue.Pk3Count = 0;
  ClearLog();
  ScanPK3(Settings.MapFolder);
  EXPECT_EQ(Found(), QStringList{"maps\\we\\ird.pk3"});
  // The log was cleared, so the one line is from this walk and the folder sub\dir added none of
  // its own.
  EXPECT_EQ(LogCount("Warning! PK3 name contains a backslash, skipped: we\\ird.pk3 in maps"), 1);
  EXPECT_EQ(Catalogue.Pk3Count, 1);
}

TEST_F(ScanTest, EmptyGameFolderGivesStandardMaps) {
  QDir().mkpath(Settings.EtmainPath);
  std::vector<testing_support::ZipEntry> pak;
  for (const char* n : {"oasis", "goldrush", "battery", "radar", "railgun", "fueldump"})
    pak.push_back({QString("maps/") + n + ".bsp", "IBSP"}),
        pak.push_back({QString("scripts/") + n + ".arena", ArenaText(n)});
  ASSERT_TRUE(testing_support::WriteZip(Settings.EtmainPath + "/pak0.pk3", pak));
  // Queued before the scan, so the checks at the end can tell whether it throws away input that
  // arrived while it ran.
  plat::ScriptKeyPress(plat::VK_Enter);
  plat::ScriptMouseClick(1);
  Selection.SelectedMap.title = "\tET: Oasis";  // listed: the refresh keeps it and loads no map

  ScanMaps();

  EXPECT_TRUE(plat::IsFolder("maps"));
  EXPECT_TRUE(plat::IsFolder("temp"));
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "0 PK3s found.");
  EXPECT_EQ(lines[1], "") << "the line feed leaves an empty line";
  // The time is real here, so only its form can be checked. The six parsed maps all come from
  // pak0.pk3, which does not count as a found PK3.
  EXPECT_TRUE(
      QRegularExpression("^Result: 0 PK3 found\\. 6 parsed in \\d+ms, skipped 0$").match(lines.back()).hasMatch())
      << lines.back().toStdString();
  ASSERT_EQ(Controls.MapListBox->Count(), 6);
  EXPECT_EQ(Controls.MapListBox->ItemText(0), "\tET: Battery") << "sorted by title";
  EXPECT_EQ(Controls.MapListBox->ItemText(5), "\tET: Railgun");
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 0) << "the scan selects entry 0 again";
  EXPECT_EQ(Catalogue.ListedCount, 6);
  EXPECT_EQ(plat::KeyHits(plat::VK_Enter), 0) << "input gathered meanwhile is discarded";
  EXPECT_EQ(plat::MouseHits(1), 0);
}

TEST_F(ScanTest, NothingListedMovesNothing) {
  // An entry left from before must disappear even though nothing takes its place.
  Controls.MapListBox->AddItem("old", -1, "");
  plat::ScriptKeyPress(plat::VK_Enter);
  ScanMaps();
  EXPECT_EQ(Catalogue.ListedCount, 0);
  EXPECT_EQ(Controls.MapListBox->Count(), 0);
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), -1);
  EXPECT_TRUE(LogHas("0 PK3s found."));
  EXPECT_TRUE(LogHas("Error: no maps found with these filter settings! Check maps folder!"));
  EXPECT_EQ(plat::KeyHits(plat::VK_Enter), 0);
}

TEST_F(ScanTest, ScanSortsAndCountsTime) {
  int now = 1000;
  plat::SetClockOverride([&] { return now; });
  // The fake clock moves only in this hook, 7 ms a frame, so any measured time is a multiple of 7.
  LoaderFrameHook = [&] { now += 7; };  // the walk and the parsing take time
  QDir().mkpath(game->File("temp"));
  WriteMap("b.pk3", "b", ArenaText("beta"));
  WriteMap("a.pk3", "a", ArenaText("Alpha"));
  WriteMap("c.pk3", "c", ArenaText("ALPHA"));
  WriteArchive("broken.pk3", {{"readme", "x"}});
  Selection.SelectedMap.title = "Beta";
  ScanMaps();
  // The clock override is global, so it is taken off before the checks, where an ASSERT could
  // leave the test early.
  plat::SetClockOverride({});
  EXPECT_GT(Catalogue.ScanTime, 0);
  EXPECT_EQ(Catalogue.ScanTime % 7, 0) << "the clock is read before the walk and after the parsing";
  // Four archives are found, but broken.pk3 holds only a readme and is the one skipped.
  EXPECT_TRUE(LogHas(QString("Result: 4 PK3 found. 3 parsed in %1ms, skipped 1").arg(Catalogue.ScanTime)));
  QStringList titles;
  for (const auto& r : MapList.Records()) titles << r->title;
  ASSERT_EQ(titles.size(), 3);
  // The two titles compare equal and so stay in walk order, which depends on the file system;
  // hence a set for the first two places.
  EXPECT_EQ(QSet<QString>(titles.begin(), titles.begin() + 2), (QSet<QString>{"Alpha", "ALPHA"}));
  EXPECT_EQ(titles[2], "Beta");
  EXPECT_TRUE(LogHas("4 PK3s found."));
}

}  // namespace
}  // namespace catalogue_testing
