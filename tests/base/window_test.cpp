// The launcher's window and controls, built on real widgets (run under Xvfb).
#include <gtest/gtest.h>

#include <cmath>

#include "base/state.h"
#include "base/window.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "tests/support/temp_folder.h"

// In xft_dpi_env.cpp: the X server's size of the screen.
int ScreenPixelsWide();
// Both functions are declared by hand here, without a header, so a change of their signatures has
// to be made in both places.
int ScreenPixelsHigh();

namespace {

// Gives every test fresh global state and a known content size, 1199 by 927. The tests change
// Settings, Launch or the mode list first and then call BuildMainWindow, because the controls take
// their start state from these globals while they are built.
class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    ResetBaseState();
    Settings.ApplicationTitle = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]";
    Settings.ViewWidth = 1199;
    Settings.ViewHeight = 927;
    // With the game's size equal to the desktop's, the resolution box finds a matching entry to
    // select, unless a test overrides one or the other.
    Launch.GameWidth = plat::DesktopWidth();
    Launch.GameHeight = plat::DesktopHeight();
  }
  void TearDown() override {
    DestroyMainWindow();
    // The override is a pointer to a list that belongs to one test, so it is taken back before the
    // next test builds a window.
    plat::SetDisplayModesOverride(nullptr);
  }
};

void ExpectRect(const plat::Control* c, int left, int top, int width, int height, const char* what) {
  // A fatal assertion leaves only this helper: a missing control is reported without being
  // dereferenced, and the calling test goes on to its next check.
  ASSERT_NE(c, nullptr) << what;
  EXPECT_EQ(c->Left(), left) << what;
  EXPECT_EQ(c->Top(), top) << what;
  EXPECT_EQ(c->Width(), width) << what;
  EXPECT_EQ(c->Height(), height) << what;
}

// The canvas gets the content size less the log area, whatever frame the window manager
// adds (here none: the tests' display has no window manager); the client area is the canvas
// and the side column wide, and the log area reaches one pixel below it.
TEST_F(LauncherWindow, TheCanvasHasTheContentSizeLessTheLogArea) {
  // With a log area 128 high and a side column 256 wide, the canvas is 927 - 128 = 799 high and
  // the client area 1199 + 256 = 1455 wide. The log area covers rows 799 to 926, while the client
  // area ends after row 925.
  BuildMainWindow();
  ASSERT_NE(Controls.MainWindow, nullptr);
  EXPECT_EQ(Controls.MainWindow->Text(), Settings.ApplicationTitle);
  ExpectRect(Controls.MainCanvas, 0, 0, 1199, 799, "MainCanvas");
  EXPECT_EQ(Controls.MainWindow->Width(), 1199 + 256);
  EXPECT_EQ(Controls.MainWindow->Height(), 927 - 1);
  ExpectRect(Controls.LogArea, 0, 799, 1455, 128, "LogArea");
}

// The window is placed as a frame of 3 pixels and title and status bars of 50 pixels in all
// would centre it; its outer size is what it is with the frame it has.
TEST_F(LauncherWindow, PlacedAsTheContentSizeCentresIt) {
  BuildMainWindow();
  // 1461 is the client width 1455 plus 3 pixels of frame on both sides, and 977 is the content
  // height 927 plus 50. Work area and window are halved separately as integers, 1461 / 2 = 730 and
  // 977 / 2 = 488, so folding this into one division could move the expected place by a pixel.
  EXPECT_EQ(Controls.MainWindow->Left(), plat::WorkAreaWidth() / 2 - 1461 / 2);
  EXPECT_EQ(Controls.MainWindow->Top(), plat::WorkAreaHeight() / 2 - 977 / 2);
  EXPECT_EQ(Controls.MainWindow->OuterWidth(), 1455);
  // The status bar below the client area.
  EXPECT_GT(Controls.MainWindow->OuterHeight(), 926 + 10);
  EXPECT_LT(Controls.MainWindow->OuterHeight(), 926 + 60);
}

TEST_F(LauncherWindow, ControlsSitAtTheirRectangles) {
  BuildMainWindow();
  const int cw = Controls.MainWindow->Width();
  // This is the top of the log area, from which the lower controls are measured upwards. The 1
  // makes up for the client area being one pixel shorter than the content: 926 + 1 - 128 = 799.
  const int t = Controls.MainWindow->Height() + 1 - 128;
  ExpectRect(Controls.LogArea, 0, t, cw, 128, "LogArea");
  ExpectRect(Controls.BotSlider, cw - 256, 68, 192, 28, "BotSlider");
  ExpectRect(Controls.BotLabel, cw - 56, 72, 56, 24, "BotLabel");
  ExpectRect(Controls.BotPicture, cw - 256, 0, 256, 64, "BotPicture");
  ExpectRect(Controls.FullscreenButton, cw - 246, t - 85, 128, 24, "FullscreenButton");
  ExpectRect(Controls.WindowedButton, cw - 118, t - 85, 128, 24, "WindowedButton");
  ExpectRect(Controls.ResolutionBox, cw - 118, t - 119, 108, 24, "ResolutionBox");
  // The list takes the height that is left between the controls above and below it: for t = 799 it
  // is 531 high and ends at 651, 29 pixels above the resolution box at 680.
  ExpectRect(Controls.MapListBox, cw - 256, 120, 256, t - 268, "MapListBox");
  ExpectRect(Controls.MainCanvas, 0, 0, cw - 256, t, "MainCanvas");
  ExpectRect(Controls.ClearCacheButton, cw - 256, t - 24, 256, 24, "ClearCacheButton");
  ExpectRect(Controls.NewEtkeyButton, cw - 256, t - 48, 256, 24, "NewEtkeyButton");
}

TEST_F(LauncherWindow, StartStateOfTheControls) {
  BuildMainWindow();
  EXPECT_EQ(Launch.BotIndex, 3);
  EXPECT_EQ(Controls.BotSlider->Value(), 3);
  // The label's text begins with a blank, which belongs to the expected value.
  EXPECT_EQ(Controls.BotLabel->Text(), " 32 Bots");
  EXPECT_FALSE(Controls.BotPicture->HasPicture());
  EXPECT_TRUE(Controls.FullscreenButton->IsChecked());
  EXPECT_FALSE(Controls.WindowedButton->IsChecked());
  EXPECT_EQ(Controls.FullscreenButton->Text(), "Fullscreen");
  EXPECT_EQ(Controls.WindowedButton->Text(), "Windowed");
  EXPECT_EQ(Controls.ClearCacheButton->Text(), "Clear Cache Folder");
  EXPECT_EQ(Controls.NewEtkeyButton->Text(), "Create new etkey");
  EXPECT_EQ(Controls.MapListBox->Count(), 0);
  EXPECT_EQ(Controls.LogArea->Text(), "");
  EXPECT_EQ(Controls.MainWindow->StatusText(), "");
}

TEST_F(LauncherWindow, WindowedWhenTheGameRunsInAWindow) {
  // Set before the window is built, since the two buttons take their state from it at that time.
  Launch.GameFullscreen = 0;
  BuildMainWindow();
  EXPECT_FALSE(Controls.FullscreenButton->IsChecked());
  EXPECT_TRUE(Controls.WindowedButton->IsChecked());
}

// Positions outside the table are clamped to its ends, so the index is from 0 to 7 whatever is
// asked for.
TEST_F(LauncherWindow, TheSliderRangeIsTheBotCountTable) {
  BuildMainWindow();
  Controls.BotSlider->SetValue(99);
  EXPECT_EQ(Controls.BotSlider->Value(), 7);
  Controls.BotSlider->SetValue(-5);
  EXPECT_EQ(Controls.BotSlider->Value(), 0);
}

TEST_F(LauncherWindow, ResolutionBoxListsEachTallEnoughSizeOnce) {
  const int dw = plat::DesktopWidth(), dh = plat::DesktopHeight();
  // Six modes give three entries: 800x600 is too low, and the second 1280x720 and the second
  // desktop mode differ from the first only in colour depth or refresh rate, which play no part in
  // the comparison. The entries keep the order in which their sizes first appear.
  const QVector<plat::DisplayMode> modes{{800, 600, 32, 60},  {1280, 720, 32, 60}, {1024, 768, 32, 60},
                                         {1280, 720, 16, 60}, {dw, dh, 32, 60},    {dw, dh, 32, 75}};
  plat::SetDisplayModesOverride(&modes);
  BuildMainWindow();
  const QString desktop = QString("%1x%2").arg(dw).arg(dh);
  ASSERT_EQ(Controls.ResolutionBox->Count(), 3);
  EXPECT_EQ(Controls.ResolutionBox->ItemText(0), "1280x720");
  EXPECT_EQ(Controls.ResolutionBox->ItemText(1), "1024x768");
  EXPECT_EQ(Controls.ResolutionBox->ItemText(2), desktop);
  EXPECT_EQ(Controls.ResolutionBox->SelectedIndex(), 2);
  EXPECT_EQ(Launch.ResolutionTexts[0], "1280x720");
  EXPECT_EQ(Launch.ResolutionTexts[1], "1024x768");
  EXPECT_EQ(Launch.ResolutionTexts[2], desktop);
  // The texts are stored under the same index as in the box, and the slot behind the last entry
  // stays empty.
  EXPECT_EQ(Launch.ResolutionTexts[3], "");
  EXPECT_EQ(Launch.GameWidth, dw);
  EXPECT_EQ(Launch.GameHeight, dh);
}

TEST_F(LauncherWindow, WithoutTheDesktopsSizeNothingIsSelected) {
  const QVector<plat::DisplayMode> modes{{1024, 768, 32, 60}, {1280, 1024, 32, 60}};
  plat::SetDisplayModesOverride(&modes);
  // A size that is in neither mode, so no entry matches. The game's size must then survive as it
  // was set and not be replaced by one from the list.
  Launch.GameWidth = 1111;
  Launch.GameHeight = 777;
  BuildMainWindow();
  EXPECT_EQ(Controls.ResolutionBox->Count(), 2);
  EXPECT_EQ(Controls.ResolutionBox->SelectedIndex(), -1);
  EXPECT_EQ(Launch.GameWidth, 1111);
  EXPECT_EQ(Launch.GameHeight, 777);
}

TEST_F(LauncherWindow, EmptyModeListLeavesTheBoxEmpty) {
  const QVector<plat::DisplayMode> none;
  // An empty list is not the same as no override: a null pointer brings back the display's own
  // modes, while this pointer says that there are none.
  plat::SetDisplayModesOverride(&none);
  BuildMainWindow();
  EXPECT_EQ(Controls.ResolutionBox->Count(), 0);
}

TEST_F(LauncherWindow, AtMost999Sizes) {
  QVector<plat::DisplayMode> many;
  // The widths all differ and the height is one that the box accepts, so only the limit can drop
  // entries. The first 999 are kept, and the last of them, at index 998, is 1000 + 998 = 1998
  // wide.
  for (int i = 0; i < 1200; ++i) many.push_back({1000 + i, 720, 32, 60});
  plat::SetDisplayModesOverride(&many);
  BuildMainWindow();
  EXPECT_EQ(Controls.ResolutionBox->Count(), 999);
  EXPECT_EQ(Launch.ResolutionTexts[998], "1998x720");
}

// No override is set here, so the modes come from the display itself, and its current size has to
// be among them.
TEST_F(LauncherWindow, TheRealDisplayListsTheDesktop) {
  BuildMainWindow();
  ASSERT_GE(Controls.ResolutionBox->SelectedIndex(), 0);
  EXPECT_EQ(Controls.ResolutionBox->ItemText(Controls.ResolutionBox->SelectedIndex()),
            QString("%1x%2").arg(plat::DesktopWidth()).arg(plat::DesktopHeight()));
}

// Also run on a desktop scaled 2x (see CMakeLists.txt): the layout stays in device pixels.
TEST_F(LauncherWindow, TheDesktopIsMeasuredInDevicePixelsAndTheWindowFitsOnIt) {
  // The expected size comes straight from the X server, past the toolkit and any scaling it
  // applies. It is 0 if the display can't be opened, which the assertion below catches before the
  // value is used.
  const int dw = ScreenPixelsWide(), dh = ScreenPixelsHigh();
  ASSERT_GT(dw, 0);
  EXPECT_EQ(plat::DesktopWidth(), dw);
  EXPECT_EQ(plat::DesktopHeight(), dh);
  // The default content size, from the desktop's width.
  Settings.ViewWidth = int(std::trunc(double(dw) / double(1.6f)));
  // On a desktop 1920 wide this gives the fixture's numbers. The float 1.6f is slightly more than
  // 1.6, so the quotient falls just short of 1200 and is cut to 1199, and 1199 / 1.5 + 128 =
  // 927.33 is cut to 927. Dividing by the double 1.6 would give 1200.
  Settings.ViewHeight = int(std::trunc(double(Settings.ViewWidth) / 1.5 + 128.0));
  Launch.GameWidth = plat::DesktopWidth();
  Launch.GameHeight = plat::DesktopHeight();
  BuildMainWindow();
  ASSERT_GE(Controls.ResolutionBox->SelectedIndex(), 0) << "the desktop's mode is selected";
  EXPECT_EQ(Controls.ResolutionBox->ItemText(Controls.ResolutionBox->SelectedIndex()),
            QString("%1x%2").arg(dw).arg(dh));
  EXPECT_EQ(Launch.GameWidth, dw);
  EXPECT_EQ(Launch.GameHeight, dh);
  EXPECT_EQ(Controls.MainCanvas->Width(), Settings.ViewWidth);
  EXPECT_EQ(Controls.MainCanvas->Height(), Settings.ViewHeight - 128);
  EXPECT_GE(Controls.MainWindow->Left(), 0);
  EXPECT_GE(Controls.MainWindow->Top(), 0);
  EXPECT_LE(Controls.MainWindow->Left() + Controls.MainWindow->OuterWidth(), dw);
  EXPECT_LE(Controls.MainWindow->Top() + Controls.MainWindow->OuterHeight(), dh);
}

// A Resolution as large as the desktop makes a window larger than the desktop: it keeps its
// size, and its negative left and top are used as they are.
TEST_F(LauncherWindow, AResolutionOfTheDesktopsSizeGivesALargerWindowPlacedAsComputed) {
  testing_support::TempFolder game(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "Resolution=1920x1080\r\n"));
  SetupSettingsAndGUI();
  EXPECT_EQ(Settings.ViewWidth, 1920);
  // The content height follows from the width alone, 1920 / 1.5 + 128 = 1408, and the 1080 of the
  // setting has no part in it.
  EXPECT_EQ(Settings.ViewHeight, 1408);
  ExpectRect(Controls.MainCanvas, 0, 0, 1920, 1280, "MainCanvas");
  EXPECT_EQ(Controls.MainWindow->Width(), 2176);
  // 2182 is 2176 + 6 and 1458 is 1408 + 50, the same allowances for the frame and bars as at the
  // default size. In a work area 1920 wide the left edge is 960 - 1091 = -131.
  EXPECT_EQ(Controls.MainWindow->Left(), plat::WorkAreaWidth() / 2 - 2182 / 2);
  EXPECT_EQ(Controls.MainWindow->Top(), plat::WorkAreaHeight() / 2 - 1458 / 2);
  EXPECT_LT(Controls.MainWindow->Left(), 0);
  EXPECT_LT(Controls.MainWindow->Top(), 0);
  EXPECT_EQ(Controls.LogArea->Text(), "");
}

TEST_F(LauncherWindow, AResolutionNoGraphicsCanShowIsAutoWithALogLine) {
  testing_support::TempFolder game(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "Resolution=16385x1080\r\n"));
  SetupSettingsAndGUI();
  // Width and height both fall back to the automatic size, so nothing of the refused setting is
  // kept.
  EXPECT_EQ(Settings.ViewWidth, 1199);
  EXPECT_EQ(Settings.ViewHeight, 927);
  ExpectRect(Controls.MainCanvas, 0, 0, 1199, 799, "MainCanvas");
  // Only the start of the line is compared, up to the bracket; what follows it is left open.
  EXPECT_TRUE(
      Controls.LogArea->Text().startsWith("Warning! Resolution 16385x1080 is larger than the graphics can show ("))
      << Controls.LogArea->Text().toStdString();
}

}  // namespace
