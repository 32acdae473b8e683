// The catalogue's reset: the records, the counters, the connection, the rows read and the
// selection's own state back to what the process started with.
#include "catalogue/catalogue_state.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "catalogue/map_list.h"
#include "platform/db/database.h"
#include "tests/support/temp_folder.h"

namespace {

QStringList Snapshot() {
  return {
      QStringLiteral("counts=%1 %2 %3 %4")
          .arg(Catalogue.ListedCount)
          .arg(Catalogue.Pk3Count)
          .arg(Catalogue.ParsedCount)
          .arg(Catalogue.SkippedCount),
      QStringLiteral("MapList=%1").arg(MapList.Count()),
      QStringLiteral("catalogue=%1 rows=%2 busy=%3")
          .arg(Catalogue.CatalogueDb != nullptr)
          .arg(Catalogue.MapRows.size())
          .arg(Catalogue.CatalogueBusy),
      QStringLiteral("ScanTime=%1 FirstSelection=%2").arg(Catalogue.ScanTime).arg(Catalogue.FirstSelection),
  };
}

TEST(CatalogueState, ResetRestoresTheStartValuesAndLetsTheRecordsGo) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();
  testing_support::TempFolder game(true);

  std::weak_ptr<TMaps> record = TMaps::New();
  TMaps::New();
  Catalogue.ListedCount = Catalogue.Pk3Count = Catalogue.ParsedCount = Catalogue.SkippedCount = 2;
  Catalogue.CatalogueDb = plat::Database::Open(game.File(QStringLiteral("Brakmoor.db")));
  ASSERT_TRUE(Catalogue.CatalogueDb);
  std::weak_ptr<plat::Database> connection = Catalogue.CatalogueDb;
  Catalogue.MapRows.insert(QStringLiteral("m"), TMapRows{1, 2, 8, true});
  Catalogue.CatalogueBusy = true;
  Catalogue.ScanTime = 40;
  Catalogue.FirstSelection = 0;

  ASSERT_NE(Snapshot(), start);
  ResetCatalogueState();
  EXPECT_EQ(Snapshot(), start);
  EXPECT_TRUE(record.expired()) << "a record outlived the reset";
  EXPECT_TRUE(connection.expired()) << "the connection outlived the reset";
}

}  // namespace
