#pragma once
#include "catalogue/bot_count.h"

// Refills MapListBox from MapList: every map's catalogue row read again, only the maps with
// every flagged category listed, ids set (kUnlistedId for the others), the selection kept.
void RefreshMapList();

// The bot-support level 0 to 3 of a map's navigation flags and name.
class TMaps;
int BotSupportLevel(const TMaps& map);
