// The catalogue's reset: the records, the counters, the connection and the scan's and the
// selection's own state back to what the process started with.
#include "catalogue/catalogue_state.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "catalogue/catalogue_db.h"
#include "catalogue/map_list.h"
#include "catalogue/scan.h"
#include "catalogue/selection.h"
#include "tests/support/temp_folder.h"

namespace {

QStringList Snapshot() {
  return {
      QStringLiteral("CategorySplit=") + QStringList(CategorySplit.begin(), CategorySplit.end()).join(','),
      QStringLiteral("CurrentMap=%1").arg(CurrentMap != nullptr),
      QStringLiteral("counts=%1 %2 %3 %4").arg(ListedCount).arg(Pk3Count).arg(ParsedCount).arg(SkippedCount),
      QStringLiteral("MapList=%1").arg(MapList.Count()),
      QStringLiteral("catalogue=%1 %2").arg(CatalogueDb != nullptr).arg(CatalogueQuery != nullptr),
      QStringLiteral("ScanTime=%1 FirstSelection=%2").arg(ScanTime).arg(FirstSelection),
  };
}

TEST(CatalogueState, ResetRestoresTheStartValuesAndLetsTheRecordsGo) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();
  testing_support::TempFolder game(true);

  CategorySplit[kCategoryCount] = QStringLiteral("20");
  std::weak_ptr<TMaps> record = CurrentMap = TMaps::New();
  TMaps::New();
  ListedCount = Pk3Count = ParsedCount = SkippedCount = 2;
  CatalogueDb = plat::Database::Open(game.File(QStringLiteral("Brakmoor.db")));
  ASSERT_TRUE(CatalogueDb);
  CatalogueQuery = CatalogueDb->Prepare(QStringLiteral("SELECT 1"));
  ScanTime = 40;
  FirstSelection = 0;

  ASSERT_NE(Snapshot(), start);
  ResetCatalogueState();
  EXPECT_EQ(Snapshot(), start);
  EXPECT_TRUE(record.expired()) << "a record outlived the reset";
}

}  // namespace
