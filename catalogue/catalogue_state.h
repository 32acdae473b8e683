#pragma once
// The catalogue's own module state, shared by the scan, the arena parsing, the catalogue, the
// list refresh and the selection. The record and the list are in map_list.h.
#include <QHash>
#include <QString>
#include <array>
#include <memory>

#include "base/state.h"
#include "platform/input/keys.h"

namespace plat {
class Database;
}

extern const std::array<QString, 4> BotSupportTexts;  // by bot-support level 0 to 3

// What the catalogue rows of one map name give, as the row look-up reads them.
struct TMapRows {
  int rows = 0;       // rows found, at most the look-up's limit
  quint32 flags = 0;  // bit n set for category n (1 to kCategoryCount) named by any row
  int bots = 0;       // the last positive bot count of the rows, 0 when none
  bool read = false;  // false: the catalogue was busy and could not say
};

struct TCatalogue {
  // The open catalogue connection, or null when it could not be opened.
  std::shared_ptr<plat::Database> CatalogueDb;
  // The rows of the map names the start-up read, by lower-cased name; a row written through
  // WriteMapRow is kept here too. The file is read once per run.
  QHash<QString, TMapRows> MapRows;
  // Another program held the catalogue locked at start-up: its rows were not read.
  bool CatalogueBusy = false;

  int ListedCount = 0;     // entries of the last list refresh
  int Pk3Count = 0;        // archives found by the scan
  int ParsedCount = 0;     // maps whose arena text was found
  int SkippedCount = 0;    // maps whose arena text was not found
  int ScanTime = 0;        // milliseconds of the scan's walk and parsing
  int FirstSelection = 1;  // 1 until the first selection of the run, which plays no sound
  // The scan's and the parsing's Esc test, asked at most every 50 ms: every query is a round
  // trip to the display server.
  plat::KeyPoll EscPoll{plat::VK_Escape, 50};
};
extern TCatalogue Catalogue;

// Restores Catalogue and MapList to their start values.
void ResetCatalogueState();
