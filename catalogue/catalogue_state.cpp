/*
 * Holds the counters and the current record that the scan and the arena parsing share, with one
 * function that returns them and related state elsewhere to their start values.
 */
#include "catalogue/catalogue_state.h"

#include "catalogue/catalogue_db.h"
#include "catalogue/map_list.h"
#include "catalogue/scan.h"
#include "catalogue/selection.h"

const std::array<QString, 4> BotSupportTexts{
    QStringLiteral("Map has no Bot support yet"),
    QStringLiteral("Limited Bot support: Waypoints only"),
    QStringLiteral("Basic Bot support: Waypoints and Script"),
    QStringLiteral("Extended Bot Support: Waypoints, Script and Goals"),
};
std::array<QString, kCategoryCount + 1> CategorySplit;

std::shared_ptr<TMaps> CurrentMap;
int ListedCount = 0;
int Pk3Count = 0;
int ParsedCount = 0;
int SkippedCount = 0;

void ResetCatalogueState() {
  CategorySplit.fill(QString());
  CurrentMap.reset();
  ListedCount = 0;
  Pk3Count = 0;
  ParsedCount = 0;
  SkippedCount = 0;
  MapList.Clear();
  // The statement is released before the connection it was prepared on.
  CatalogueQuery.reset();
  CatalogueDb.reset();
  ScanTime = 0;
  FirstSelection = 1;
}
