/*
 * Finds a bot count's position in BotCounts, stores it and refreshes the display.
 */
#include "catalogue/bot_count.h"

#include "base/state.h"
#include "base/window.h"

int SelectBotCount(int bots) {
  for (int i = 0; i < int(BotCounts.size()); ++i) {
    if (BotCounts[size_t(i)] != bots) continue;
    Launch.BotIndex = i;
    ShowBotIndex();
    return 1;
  }
  return 0;
}
