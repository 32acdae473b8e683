/*
 * Holds the one definition of each shared global and restores four of them by assigning fresh
 * structs.
 */
#include "base/state.h"

const std::array<int, 8> BotCounts{8, 16, 24, 32, 40, 48, 56, 64};
const std::array<QString, 8> VoiceSoundNames{
    QStringLiteral("32a1.ogg"), QStringLiteral("32a2.ogg"), QStringLiteral("32b1.ogg"), QStringLiteral("32b2.ogg"),
    QStringLiteral("57b1.ogg"), QStringLiteral("57b2.ogg"), QStringLiteral("57e.ogg"),  QStringLiteral("57h.ogg"),
};

TSettings Settings;
TControls Controls;
TLaunch Launch;
TAnimation Animation;
TSelection Selection;
TScene Scene;
TMedia Media;

std::function<void()> LoaderFrameHook;

void ResetBaseState() {
  Settings = {};
  // Lets go of the game process too; BotIndex returns to 0, not to the window's 3.
  Launch = {};
  Animation = {};
  Selection = {};
}
