/*
 * Checks how RefreshMapList turns MapList and the catalogue rows into the entries of the list box,
 * and how SelectBotCount sets the bot controls. Each test adds records and rows, sets the filter
 * and the selected title, runs a refresh and then compares items, icons, log lines and selection.
 * A refresh also writes back into the records: id becomes the list position or kUnlistedId, and
 * flags and bots are taken from the rows. Rows have to be in the database before the first refresh
 * of a test, because later changes made directly in the database are not seen.
 */
#include "catalogue/refresh.h"

#include <QImage>
#include <utility>

#include "base/state.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/gui/controls.h"
#include "platform/image/image.h"
#include "tests/catalogue/catalogue_env.h"

namespace catalogue_testing {
namespace {

const QString kNoFilter = "No Filter active. Showing all maps";

class RefreshTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // 48 by 12 pixels gives four square icons, enough for the support levels 0 to 3.
    Media.ListIcons = plat::LoadIconStrip(QImage(48, 12, QImage::Format_RGBA8888));
    WriteCatalogue({"CREATE TABLE categories (id INTEGER, name TEXT)",
                    "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)",
                    "INSERT INTO categories VALUES (2, 'Two'), (5, 'Five'), (9, 'Nine')"});
    LoadCatalogue();
    // Several tests compare the whole log, so lines written while loading must not remain in it.
    ClearLog();
  }
  void TearDown() override {
    Media.ListIcons.reset();
    Media.BotPixmaps.fill(nullptr);
    CatalogueTest::TearDown();
  }
  // A null categories string means no row at all, while an empty one adds a row without
  // categories. DatabaseMarkers relies on that difference, so keep the isNull test and do not
  // replace it with isEmpty.
  std::shared_ptr<TMaps> Map(const QString& pk3name, const QString& title, const QString& categories = {},
                             const std::array<QString, 3>& nav = {}) {
    auto r = TMaps::New();
    r->pk3name = pk3name;
    r->title = title;
    r->nav = nav;
    if (!categories.isNull()) Row(pk3name, categories);
    return r;
  }
  void Row(const QString& mapfile, const QString& categories, const QString& bots = "32") {
    // The NULL lets the database number the row itself.
    auto q = Catalogue.CatalogueDb->Prepare("INSERT INTO pk3 VALUES (NULL, ?, ?, ?)");
    q->BindText(1, mapfile);
    q->BindText(2, categories);
    q->BindText(3, bots);
    q->NextRow();
  }
  static QStringList Items() {
    QStringList out;
    for (int i = 0; i < Controls.MapListBox->Count(); ++i) out << Controls.MapListBox->ItemText(i);
    return out;
  }
};

TEST_F(RefreshTest, NoFilterListsAllWithLevels) {
  Map("plain", "Plain");
  Map("way", "Waypoints", {}, {"W", "", "G"});
  Map("script", "Scripted", {}, {"W", "S", ""});
  Map("full", "Full", {}, {"W", "S", "G"});
  Map("nowp", "No waypoints", {}, {"", "S", "G"});
  Map("oasis", "Custom oasis");  // an archive with a standard map's name
  Map("Oasis", "Not standard");  // the names are compared exactly
  // The title is one that gets listed, so the refresh keeps this selection; with an unlisted title
  // it would select entry 0 and load that map.
  Selection.SelectedMap.title = "Plain";
  RefreshMapList();

  ASSERT_EQ(Items(),
            (QStringList{"Plain", "Waypoints", "Scripted", "Full", "No waypoints", "Custom oasis", "Not standard"}));
  // Without the first nav entry the level is 0, whatever else is present. With it, the third entry
  // alone gives 1, the second alone 2 and both 3. The exact name "oasis" gives 3 with no nav
  // entries, "Oasis" gives 0.
  const int levels[] = {0, 1, 2, 3, 0, 3, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Controls.MapListBox->ItemIcon(i), levels[i]) << i;
    EXPECT_EQ(Controls.MapListBox->ItemTooltip(i), BotSupportTexts[size_t(levels[i])]) << i;
  }
  int i = 0;
  for (const auto& r : MapList.Records()) EXPECT_EQ(r->id, i++);
  EXPECT_EQ(Catalogue.ListedCount, 7);
  EXPECT_EQ(LogLines(), QStringList{kNoFilter});
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 0);
}

TEST_F(RefreshTest, FilterNeedsEveryFlaggedCategory) {
  Map("all", "All", "2,5,9");
  Map("two", "Only two", "2");
  Map("five", "Only five", "5");
  Map("twofive", "Two five", "5,2");
  Selection.SelectedMap.title = "Two five";
  // The filter is indexed by category number minus one, whereas a record's flag array is indexed
  // by the number itself, as in (*r->categories)[9] for category 9.
  Selection.CategoryFilter[1] = 1;  // category 2
  Selection.CategoryFilter[4] = 1;  // category 5
  RefreshMapList();

  // "2" and "5" each satisfy only half of the filter and drop out; "5,2" passes, so the order in
  // the row does not matter.
  EXPECT_EQ(Items(), (QStringList{"All", "Two five"}));
  EXPECT_EQ(LogLines(), QStringList{"Filter active: Two + Five (2 maps found)"});
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 1) << "the selected map is selected again where it now stands";
  // List index n reaches only the map listed at n; an emptied selection (-1) reaches none.
  std::map<int, QString> byId;
  for (const auto& r : MapList.Records()) {
    EXPECT_NE(r->id, -1);
    // Records that are filtered out stay in MapList and share kUnlistedId, so only the others must
    // have distinct ids. emplace reports a duplicate by returning false.
    if (r->id != kUnlistedId) {
      EXPECT_TRUE(byId.emplace(r->id, r->title).second);
    }
  }
  EXPECT_EQ(byId, (std::map<int, QString>{{0, "All"}, {1, "Two five"}}));
}

TEST_F(RefreshTest, EveryRefreshAppliesTheRowsOfTheRun) {
  auto r = Map("m", "M", "2");
  Selection.SelectedMap.title = "M";
  Selection.CategoryFilter[8] = 1;  // category 9
  RefreshMapList();
  EXPECT_TRUE(Items().isEmpty());
  // The catalogue is read once a run: a change behind the program's back shows at the next start.
  auto q = Catalogue.CatalogueDb->Prepare("UPDATE pk3 SET categories = ? WHERE mapfile = ?");
  q->BindText(1, "2,5");
  q->BindText(2, "m");
  q->NextRow();
  (*r->categories)[9] = 1;
  RefreshMapList();
  EXPECT_TRUE(Items().isEmpty()) << "every refresh sets the flags from the rows again";
  // The flag set by hand above is gone again: flags changed only in the record do not outlast a
  // refresh.
  EXPECT_EQ((*r->categories)[9], 0);
  // A row the program writes is seen by the next refresh.
  ASSERT_EQ(WriteMapRow("m", "2,9", "16"), RowWrite::Updated);
  ClearLog();
  RefreshMapList();
  EXPECT_EQ(Items(), QStringList{"M"});
  EXPECT_EQ((*r->categories)[9], 1);
  EXPECT_EQ(r->bots, 16);
}

TEST_F(RefreshTest, NothingListedLeavesSelectionAlone) {
  Map("a", "A", "2");
  Selection.SelectedMap.title = "A";
  Selection.SelectedMap.id = 0;
  // Given with backslashes, but the error line shows the folder with forward slashes.
  Settings.MapFolder = "C:\\Games\\ET\\maps";
  Selection.CategoryFilter[4] = 1;
  Selection.CategoryFilter[8] = 1;
  RefreshMapList();
  EXPECT_EQ(LogLines(),
            (QStringList{"Filter active: Five + Nine (0 maps found)",
                         "Error: no maps found with these filter settings! Check C:/Games/ET/maps folder!"}));
  EXPECT_EQ(Controls.MapListBox->Count(), 0);
  EXPECT_EQ(Catalogue.ListedCount, 0);
  EXPECT_EQ(Selection.SelectedMap.title, "A");
  EXPECT_EQ(MapList.First()->id, kUnlistedId);
}

TEST_F(RefreshTest, DatabaseMarkers) {
  Map("with", "With", "9");
  // A row with empty categories gets the same marker as a map with no row.
  Map("without", "Without", "");
  Map("norow", "No row");
  Selection.SelectedMap.title = "With";
  Settings.ShowDatabase = 1;
  RefreshMapList();
  EXPECT_EQ(Items(), (QStringList{QString::fromUtf8("[☺] With"), QString::fromUtf8("[●] Without"),
                                  QString::fromUtf8("[●] No row")}));
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 0) << "the title is compared without the marker";
}

TEST_F(RefreshTest, LastOfEqualTitlesIsSelected) {
  Map("a", "Same");
  Map("b", "Other");
  Map("c", "Same");
  Selection.SelectedMap.title = "Same";
  RefreshMapList();
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 2);
  EXPECT_TRUE(Controls.MapListBox->HasFocus());
}

TEST_F(RefreshTest, WithoutCatalogueFlagsStay) {
  // With no database there are no rows to apply, so the flag set by hand survives and passes the
  // filter for category 3. The bot count does not survive: 8 becomes 32.
  Catalogue.CatalogueDb.reset();
  auto r = Map("a", "A");
  (*r->categories)[3] = 1;
  r->bots = 8;
  Selection.SelectedMap.title = "A";
  // The names were loaded in SetUp and must be emptied, or the filter line could show one instead
  // of the two spaces expected below.
  Selection.CategoryNames.fill(QString());
  Selection.CategoryFilter[2] = 1;
  RefreshMapList();
  EXPECT_EQ(Items(), QStringList{"A"});
  EXPECT_EQ(r->bots, 32);
  EXPECT_EQ(LogLines(), QStringList{"Filter active:  (1 maps found)"}) << "a category without a name";
}

TEST_F(RefreshTest, SelectionNotListedSelectsFirstEntry) {
  Map("a", "A", "2");
  Map("b", "B", "2,5");
  Selection.SelectedMap.title = "Gone";
  RefreshMapList();
  EXPECT_EQ(Controls.MapListBox->SelectedIndex(), 0);
  EXPECT_EQ(Selection.SelectedMap.title, "A") << "map selection ran for entry 0";
}

TEST_F(RefreshTest, SelectBotCount) {
  Media.BotPixmaps[7] = plat::Image::Create(256, 64, plat::PF_RGBA8888);
  Media.BotPixmaps[7]->WritePixel(3, 4, 0xff102030);
  Launch.BotIndex = 3;
  Controls.BotSlider->SetValue(3);
  Controls.BotLabel->SetText(" 32 Bots");
  // Values for index 3 are put in place first, so that a rejected count can be seen to leave them
  // all alone.
  EXPECT_EQ(SelectBotCount(20), 0);
  EXPECT_EQ(Launch.BotIndex, 3);
  EXPECT_EQ(Controls.BotSlider->Value(), 3);
  EXPECT_EQ(Controls.BotLabel->Text(), " 32 Bots");
  EXPECT_FALSE(Controls.BotPicture->HasPicture());

  // The slider moves in steps of 8 bots and the index is count / 8 - 1: 64 gives 7 and 8 gives 0.
  // 20 is not a multiple of 8, so it returns 0 and changes nothing.
  EXPECT_EQ(SelectBotCount(64), 1);
  EXPECT_EQ(Launch.BotIndex, 7);
  EXPECT_EQ(Controls.BotSlider->Value(), 7);
  EXPECT_EQ(Controls.BotLabel->Text(), " 64 Bots");
  ASSERT_TRUE(Controls.BotPicture->HasPicture());
  EXPECT_EQ(Controls.BotPicture->Picture().pixel(3, 4), 0xff102030u);

  EXPECT_EQ(SelectBotCount(8), 1);
  EXPECT_EQ(Launch.BotIndex, 0);
  EXPECT_EQ(Controls.BotLabel->Text(), " 8 Bots");
  EXPECT_FALSE(Controls.BotPicture->HasPicture()) << "an empty picture slot shows no picture";
}

}  // namespace
}  // namespace catalogue_testing
