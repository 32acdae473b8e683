// The category icon panel: colours and spin, filter clicks and clears with the list refresh
// they cause, Ctrl edits writing the catalogue row, the hover sound, and the loader switch.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/db/database.h"
#include "platform/gui/controls.h"
#include "platform/input/keys.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

namespace {

// One map as SetUp plants it: always a list record, and also a pk3 row when categories is set. The
// text in categories uses category numbers that start at 1, while the icons are numbered from 0,
// so "3,7" lights icons 2 and 6.
struct MapRow {
  const char* name;
  const char* title;
  const char* categories;  // nullptr: no catalogue row
};

// The expected list counts rest on these rows: category 3 is in two maps, 3 together with 7 in
// one, and no filter gives all three. old_mill has no row, so it is the map on which an edit has
// to insert.
const MapRow kMaps[] = {
    {"tallow_bridge", "Tallow Bridge", "3,7"},
    {"north_pass", "North Pass", "3"},
    {"old_mill", "Old Mill", nullptr},
};

}  // namespace

// Drives the icon panel through scripted pointer, buttons and Ctrl, then checks the scene, the
// selection, the log and the pk3 table. Two index bases meet here: CategoryFilter and
// CategorySprites are indexed by icon (0 to 19), the categories vectors by category number, which
// is the icon plus one.
class CategoriesTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    Catalogue.CatalogueDb = plat::Database::Open(folder_->File("Brakmoor.db"));
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test goes on
    // with a null CatalogueDb.
    ASSERT_TRUE(Catalogue.CatalogueDb);
    Exec("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)");
    // The column order matters: the INSERT below names no columns and fills id, mapfile,
    // categories and bots by position.
    Exec("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)");
    for (const MapRow& m : kMaps) {
      auto record = TMaps::New();
      record->pk3name = QString::fromLatin1(m.name);
      record->title = QString::fromLatin1(m.title);
      // 22 entries let a category number be used as the index directly, with no offset; the
      // highest one the tests read is 12.
      if (!record->categories) record->categories = std::make_shared<std::vector<int>>(22, 0);
      if (m.categories) {
        // The NULL id lets the database assign the key. The bots text is the same for both rows,
        // so an untouched row reads back with "|24" at its end.
        auto q = Catalogue.CatalogueDb->Prepare(QStringLiteral("INSERT INTO pk3 VALUES (NULL, ?, ?, '24')"));
        q->BindText(1, record->pk3name);
        q->BindText(2, QString::fromLatin1(m.categories));
        // Preparing and binding change nothing yet; this step runs the INSERT, though it yields no
        // row.
        q->NextRow();
      }
    }
    // Every test therefore starts with a selected map that has categories 3 and 7, until it
    // selects another.
    Select("tallow_bridge");
  }

  // The assertion returns from Exec alone, not from the caller, which is why the statement's text
  // goes into the message. SetUp goes on to its next line, but the failure still keeps the test
  // body from running.
  void Exec(const char* sql) {
    auto q = Catalogue.CatalogueDb->Prepare(QString::fromLatin1(sql));
    ASSERT_FALSE(q->Failed()) << sql;
    q->NextRow();
  }

  // Makes a record the selected map the way selection does (without loading anything).
  void Select(const char* name) {
    // A name that matches no record leaves the old selection in place without any failure, so a
    // test must add its record to the list before selecting it.
    for (const auto& r : MapList.Records()) {
      if (r->pk3name == QLatin1String(name)) {
        LoadMapFilter(*r, r->pk3name);
        Selection.SelectedMap.title = r->title;
        Selection.SelectedMap.mapfile = r->pk3name;
        Selection.SelectedMap.archiveFile = r->pk3name + QStringLiteral(".pk3");
        // The selection points at the record's own vector instead of a copy. That is how the tests
        // see, through Selection, what a refresh has read back into the record.
        Selection.SelectedMap.categories = r->categories;
      }
    }
  }

  // The categories column of a map's row, or "(none)" without a row.
  QString RowOf(const QString& name) {
    // Joins both columns with a bar, so one comparison checks categories and bots together:
    // tallow_bridge starts as "3,7|24".
    auto q = Catalogue.CatalogueDb->Prepare(QStringLiteral("SELECT categories, bots FROM pk3 WHERE mapfile = ?"));
    q->BindText(1, name);
    if (!q->NextRow()) return QStringLiteral("(none)");
    QString text = q->ColumnText(0) + QLatin1Char('|') + q->ColumnText(1);
    // A second row for the same map changes the text, so every exact comparison also proves that
    // an edit updated the row and did not insert a duplicate.
    if (q->NextRow()) text += QStringLiteral(" (more rows)");
    return text;
  }

  // Five icons to a row, 56 apart. Icon 11 has column 11 % 5 = 1 and row 11 / 5 = 2, so its centre
  // is at 1276, 838.
  static double IconX(int i) { return 1220 + 56 * (i % 5); }
  static double IconY(int i) {
    const int row = i / 5;
    return 730 + 54 * row;
  }
  void OnIcon(int i) { PointAt(IconX(i), IconY(i)); }
  // Pointer move and click are both queued before the single frame, so that frame sees the click
  // with the pointer already on the icon. The results can be checked as soon as this returns.
  void ClickIcon(int i, int button) {
    OnIcon(i);
    plat::ScriptMouseClick(button);
    Frames(1);
  }
  static bool IsColour(const plat::Sprite* s, const std::array<int, 3>& c) {
    return s->Red() == c[0] && s->Green() == c[1] && s->Blue() == c[2];
  }
};

// Nothing is filtered and Ctrl is up, so lit and dim come from the selected map's categories
// alone, and the active colour from the hover.
TEST_F(CategoriesTest, IconsShowLitDimAndHovered) {
  Frames(1);
  // the selected map has categories 3 and 7 (icons 2 and 6)
  for (int i = 0; i < 20; ++i) {
    const bool lit = i == 2 || i == 6;
    EXPECT_TRUE(IsColour(PreviewScene.CategorySprites[i], lit ? IconLitColour : IconDimColour)) << i;
  }
  OnIcon(11);
  Frames(1);
  EXPECT_TRUE(IsColour(PreviewScene.CategorySprites[11], IconActiveColour));
  EXPECT_EQ(PreviewInteraction.HoverClaimed, 1);
  // Hovering alone arms no edit; that takes Ctrl as well, as the edit test below shows.
  EXPECT_EQ(PreviewInteraction.EditArmed, 0);
  // the pulse of category 12 at wobble 0: 20 x (1 + (1 + cos 120) / 4)
  EXPECT_NEAR(PreviewScene.CategorySprites[11]->SpriteScaleX(), 20 * 1.125, 1e-4);
  // Moving to another icon must put the scale of the one just left back to 20 within the same
  // frame, or it would stay stuck at some point of its pulse.
  OnIcon(0);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[11]->SpriteScaleX(), 20.0f);
}

// Flags combine with "and": category 3 lists two maps, adding 7 narrows them to tallow_bridge, and
// clicking 7 again brings back both.
TEST_F(CategoriesTest, FilterClicksRefreshTheList) {
  EXPECT_EQ(PreviewInteraction.LoaderActive, 0);
  ClickIcon(2, 1);  // category 3
  EXPECT_EQ(Selection.CategoryFilter[2], 1);
  EXPECT_EQ(TestListBox()->Count(), 2);
  EXPECT_EQ(Catalogue.ListedCount, 2);
  EXPECT_EQ(PreviewInteraction.LoaderActive, 1) << "switched on after the first filter refresh";
  EXPECT_TRUE(LogText().contains("Filter active: Category 3 (2 maps found)")) << LogText();
  // the flagged icon turns green and wobbles from the next render on
  Animation.WobbleAngle = 30;
  // The pointer leaves the icons so that the green seen next can only come from the filter flag
  // and not from the hover.
  PointAt(150, 900);
  Frames(1);
  EXPECT_TRUE(IsColour(PreviewScene.CategorySprites[2], IconActiveColour));
  EXPECT_NEAR(PreviewScene.CategorySprites[2]->Rotation().z, 5.0f, 1e-4);

  ClickIcon(6, 1);  // and category 7: only the selected map has both
  EXPECT_EQ(TestListBox()->Count(), 1);
  EXPECT_TRUE(LogText().contains("Filter active: Category 3 + Category 7 (1 maps found)")) << LogText();
  ClickIcon(6, 1);  // a second click clears the flag
  EXPECT_EQ(Selection.CategoryFilter[6], 0);
  EXPECT_EQ(TestListBox()->Count(), 2);
}

TEST_F(CategoriesTest, RightClickClearsTheFilterAndSpins) {
  ClickIcon(2, 1);
  ClickIcon(6, 1);
  ASSERT_EQ(TestListBox()->Count(), 1);
  // Icon 15 carries no flag itself, which shows that a right click clears the whole filter and not
  // just the icon under the pointer.
  ClickIcon(15, 2);  // any icon
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Selection.CategoryFilter[i], 0) << i;
  EXPECT_FLOAT_EQ(Animation.ResetSpinAngle, 360.0f);
  EXPECT_EQ(TestListBox()->Count(), 3);
  EXPECT_TRUE(LogText().endsWith("No Filter active. Showing all maps")) << LogText();
  // The click's own frame still draws the icons upright; the spin it started reaches them one
  // frame later.
  for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[i]->Rotation().z, 0.0f) << i;
  // from the next frame on the unlit icons roll by the reset spin
  Animation.ResetSpinAngle = 324.0f;
  PointAt(150, 900);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[0]->Rotation().z, 324.0f);
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[2]->Rotation().z, 0.0f) << "a lit icon stays upright";
  // a right click outside the icons does nothing here
  ClickIcon(6, 1);
  // Icon 6 has just been flagged, so a right click that wrongly cleared the filter from out here
  // would show as 0 below.
  PointAt(1100, 600);
  plat::ScriptMouseClick(2);
  Frames(1);
  EXPECT_EQ(Selection.CategoryFilter[6], 1);
}

// Both clicks wait for the same frame, and the left one must be handled first. In the other order
// the clear would come too early, leaving flag 2 set and two maps listed instead of three.
TEST_F(CategoriesTest, LeftAndRightInOneFrame) {
  OnIcon(2);
  plat::ScriptMouseClick(1);
  plat::ScriptMouseClick(2);
  Frames(1);
  EXPECT_EQ(Selection.CategoryFilter[2], 0) << "switched on by the left click, then cleared";
  EXPECT_FLOAT_EQ(Animation.ResetSpinAngle, 360.0f);
  EXPECT_EQ(TestListBox()->Count(), 3);
}

TEST_F(CategoriesTest, CtrlEditInsertsThenUpdatesTheRow) {
  // The only planted map without a row, so the first edit takes the insert path and the following
  // ones the update path.
  Select("old_mill");
  Launch.BotIndex = 5;  // 48 bots on the slider
  // Ctrl is not released again in this test, so all clicks below are edits and none touches the
  // filter.
  plat::ScriptKeyDown(plat::VK_Control, true);
  OnIcon(6);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.EditArmed, 1);
  ClickIcon(6, 1);  // category 7
  // Icon 6 edits category 7, hence index 7 here and index 6 in CategoryFilter below.
  EXPECT_EQ((*Selection.SelectedMap.categories)[7], 1);
  EXPECT_EQ(Sounds().change, 1);
  EXPECT_EQ(Selection.CategoryFilter[6], 0) << "an edit leaves the filter alone";
  EXPECT_EQ(PreviewInteraction.LoaderActive, 0) << "an edit's refresh leaves the loader switch";
  EXPECT_EQ(RowOf("old_mill"), "7|48");
  EXPECT_TRUE(LogText().contains("Created new filter for map old_mill in local database")) << LogText();

  ClickIcon(11, 1);  // category 12
  // The same row now holds both numbers, in ascending order and separated by a comma; RowOf would
  // have marked a second row.
  EXPECT_EQ(RowOf("old_mill"), "7,12|48");
  EXPECT_TRUE(LogText().contains("Filter and bots in local database updated: Category 12")) << LogText();
  // the refresh re-read the row into the record
  EXPECT_EQ((*Selection.SelectedMap.categories)[12], 1);

  // Each click toggles, so these two take 7 and 12 out again. The row itself stays, with an empty
  // categories text and its bots.
  ClickIcon(6, 1);
  ClickIcon(11, 1);
  EXPECT_EQ(RowOf("old_mill"), "|48") << "removing the last category writes an empty text";
  EXPECT_EQ((*Selection.SelectedMap.categories)[12], 0);
}

TEST_F(CategoriesTest, KeyIsABoundParameter) {
  // a key that would end the statement if it were pasted into the text
  auto record = TMaps::New();
  record->pk3name = QStringLiteral("x'); DROP TABLE pk3; --");
  record->title = QStringLiteral("Quote Map");
  record->categories = std::make_shared<std::vector<int>>(22, 0);
  Select("x'); DROP TABLE pk3; --");
  plat::ScriptKeyDown(plat::VK_Control, true);
  ClickIcon(0, 1);
  // The key is found again letter for letter, and its quote and dashes stayed plain data. The edit
  // took the bots from the slider's setting, which this test leaves alone, and not the 24 of the
  // planted rows.
  EXPECT_EQ(RowOf("x'); DROP TABLE pk3; --"), "1|32");
  // The table still exists and the other map's row is unchanged.
  EXPECT_EQ(RowOf("tallow_bridge"), "3,7|24");
}

TEST_F(CategoriesTest, EditThatCannotBeWrittenSaysSo) {
  // No journal can be made beside the catalogue, so no statement can change it.
  ASSERT_TRUE(QDir().mkdir(folder_->File("Brakmoor.db-journal")));
  plat::ScriptKeyDown(plat::VK_Control, true);
  // Remembers where the log ends now, so the checks below read only what this edit added.
  const int before = int(LogText().size());
  ClickIcon(0, 1);  // category 1 for tallow_bridge
  EXPECT_EQ(Sounds().change, 1);
  const QString log = LogText().mid(before);
  EXPECT_TRUE(log.contains("Error! Filter for map tallow_bridge can't be written to local database.")) << log;
  EXPECT_FALSE(log.contains("updated")) << log;
  // The click had switched category 1 on in memory; after the failed write the value read back
  // from the row stands again.
  EXPECT_EQ((*Selection.SelectedMap.categories)[1], 0) << "the list shows what the catalogue holds";
  ASSERT_TRUE(QDir().rmdir(folder_->File("Brakmoor.db-journal")));
  EXPECT_EQ(RowOf("tallow_bridge"), "3,7|24");
}

TEST_F(CategoriesTest, EditWithoutCatalogueStaysInMemory) {
  // With no database there is nothing to read back, so here the edit stays at 1, unlike after the
  // failed write above.
  Catalogue.CatalogueDb.reset();
  plat::ScriptKeyDown(plat::VK_Control, true);
  const int before = int(LogText().size());
  ClickIcon(0, 1);
  EXPECT_EQ((*Selection.SelectedMap.categories)[1], 1);
  EXPECT_EQ(Sounds().change, 1);
  EXPECT_FALSE(LogText().mid(before).contains("local database")) << LogText().mid(before);
}

TEST_F(CategoriesTest, EditBeforeAnyMapWasSelectedWritesNoRow) {
  // An empty list: no map was ever selected, so there is no key to write a row for.
  MapList.Clear();
  Selection.SelectedMap = TSelectedMap{};
  // count(*) gives one row even for an empty table, so -1 can only mean that the query itself did
  // not run.
  auto rows = [this] {
    auto q = Catalogue.CatalogueDb->Prepare(QStringLiteral("SELECT count(*) FROM pk3"));
    return q->NextRow() ? q->ColumnInt(0) : -1;
  };
  const qint64 before = rows();
  const int logBefore = int(LogText().size());
  plat::ScriptKeyDown(plat::VK_Control, true);
  ClickIcon(4, 1);
  // The total catches a row written under whatever key, which a lookup by one name could miss.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(RowOf(QString()), "(none)");
  EXPECT_FALSE(LogText().mid(logBefore).contains("local database")) << LogText().mid(logBefore);
  EXPECT_EQ(Sounds().change, 1) << "the edit itself is made, as without a catalogue";
  EXPECT_EQ(Selection.CategoryFilter[4], 0);
}

TEST_F(CategoriesTest, NoHoverWhilePreviewEnlarged) {
  BuildPreview(2000, 2000, 0, 400);
  Selection.CategoryFilter[0] = 1;
  PreviewInteraction.PreviewEnlarged = 1;
  // A recognisable angle: icon 0 is flagged yet must roll by exactly this, because filter flags do
  // not count while the preview is enlarged.
  Animation.ResetSpinAngle = 100;
  Settings.CameraMode = 0;
  ClickIcon(0, 2);  // the right click cycles the render mode instead
  EXPECT_EQ(Settings.CameraMode, 1);
  // The same right click on an icon would clear the filter on the normal view; here the flag
  // survives because the enlarged preview took the click.
  EXPECT_EQ(Selection.CategoryFilter[0], 1);
  EXPECT_EQ(PreviewInteraction.HoverClaimed, 0);
  EXPECT_TRUE(IsColour(PreviewScene.CategorySprites[0], IconDimColour)) << "no hover and no filter colour";
  EXPECT_TRUE(IsColour(PreviewScene.CategorySprites[2], IconLitColour));
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[0]->Rotation().z, 100.0f) << "the spin, not the wobble";
  // PreviewInteraction is global, so the flag would outlast this test body if it were left set.
  PreviewInteraction.PreviewEnlarged = 0;
}

TEST_F(CategoriesTest, HoverSoundOncePerIconUntilAnotherSounds) {
  // Polls for at most 500 x 10 ms = 5 s and gives up quietly; a null channel counts as silent.
  const auto waitSilent = [] {
    for (int i = 0; i < 500 && PreviewMedia.FilterChannel && PreviewMedia.FilterChannel->Playing(); ++i)
      QThread::msleep(10);
  };
  OnIcon(0);
  Frames(1);
  // Sounds() reports what has started since it was last asked, so each check covers just the steps
  // after the previous one.
  EXPECT_EQ(Sounds().filter, 1);
  EXPECT_EQ(PreviewInteraction.LastSoundedIcon, PreviewScene.CategorySprites[0]);
  PointAt(150, 900);
  Frames(1);
  // The channel has to be silent first: only then does the missing sound below come from the
  // remembered icon and not from a busy channel.
  waitSilent();
  OnIcon(0);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 0) << "back on the same icon: no sound";
  OnIcon(1);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1);
  waitSilent();
  // Icon 1 has sounded in between and replaced icon 0 as the remembered one, so icon 0 may sound
  // again.
  OnIcon(0);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1);
}
