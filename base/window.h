#pragma once
// The launcher's one window and its controls.
#include <QString>

namespace plat {
class Window;
}

// Reads the settings file, then builds MainWindow and every control from the content size.
void SetupSettingsAndGUI();
// The window half of SetupSettingsAndGUI, on ViewWidth and ViewHeight as they stand.
void BuildMainWindow();
// Fills ResolutionBox and ResolutionTexts from the display's modes (720 lines or more, each
// size once) and selects the desktop's size, which then becomes GameWidth x GameHeight.
void FillResolutionBox();
// Gives the window the program's icon. There are no icon resources in a Linux program file:
// the icon is the image embedded in the program, whatever the path names.
void SetWindowIcon(const QString& programFile, plat::Window* window);
// Shows entry BotIndex of BotCounts on the bot-count controls that exist: the label's text,
// the picture from BotPixmaps (none while it is not loaded) and, unless the slider itself was
// moved, the slider's position.
void ShowBotIndex(bool moveSlider = true);
// Destroys the window and its controls and clears their globals (tests build it again).
void DestroyMainWindow();
