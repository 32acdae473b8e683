#pragma once
// The catalogue's own module state, shared by the scan, the arena parsing, the catalogue and
// the list refresh. The record and the list are in map_list.h.
#include <QString>
#include <array>
#include <memory>

#include "base/state.h"

class TMaps;

extern const std::array<QString, 4> BotSupportTexts;  // by bot-support level 0 to 3
extern std::array<QString, kCategoryCount + 1> CategorySplit;

extern std::shared_ptr<TMaps> CurrentMap;
extern int ListedCount;
extern int Pk3Count;
extern int ParsedCount;
extern int SkippedCount;

// Restores the variables above, MapList, the catalogue connection and the scan's and the
// selection's own state to their start values.
void ResetCatalogueState();
