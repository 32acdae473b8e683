#pragma once

// Moves the bot-count slider, label and picture to a count of BotCounts: 1 when the count
// is one of them, else 0 with nothing changed.
int SelectBotCount(int bots);
