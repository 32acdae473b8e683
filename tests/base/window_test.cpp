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
int ScreenPixelsHigh();

namespace {

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    ResetBaseState();
    ApplicationTitle = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]";
    ViewWidth = 1199;
    ViewHeight = 927;
    GameWidth = plat::DesktopWidth();
    GameHeight = plat::DesktopHeight();
  }
  void TearDown() override {
    DestroyMainWindow();
    plat::SetDisplayModesOverride(nullptr);
  }
};

void ExpectRect(const plat::Control* c, int left, int top, int width, int height, const char* what) {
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
  BuildMainWindow();
  ASSERT_NE(MainWindow, nullptr);
  EXPECT_EQ(MainWindow->Text(), ApplicationTitle);
  ExpectRect(MainCanvas, 0, 0, 1199, 799, "MainCanvas");
  EXPECT_EQ(MainWindow->Width(), 1199 + 256);
  EXPECT_EQ(MainWindow->Height(), 927 - 1);
  ExpectRect(LogArea, 0, 799, 1455, 128, "LogArea");
}

// The window is placed as a frame of 3 pixels and title and status bars of 50 pixels in all
// would centre it; its outer size is what it is with the frame it has.
TEST_F(LauncherWindow, PlacedAsTheContentSizeCentresIt) {
  BuildMainWindow();
  EXPECT_EQ(MainWindow->Left(), plat::WorkAreaWidth() / 2 - 1461 / 2);
  EXPECT_EQ(MainWindow->Top(), plat::WorkAreaHeight() / 2 - 977 / 2);
  EXPECT_EQ(MainWindow->OuterWidth(), 1455);
  // The status bar below the client area.
  EXPECT_GT(MainWindow->OuterHeight(), 926 + 10);
  EXPECT_LT(MainWindow->OuterHeight(), 926 + 60);
}

TEST_F(LauncherWindow, ControlsSitAtTheirRectangles) {
  BuildMainWindow();
  const int cw = MainWindow->Width();
  const int t = MainWindow->Height() + 1 - 128;
  ExpectRect(LogArea, 0, t, cw, 128, "LogArea");
  ExpectRect(BotSlider, cw - 256, 68, 192, 28, "BotSlider");
  ExpectRect(BotLabel, cw - 56, 72, 56, 24, "BotLabel");
  ExpectRect(BotPicture, cw - 256, 0, 256, 64, "BotPicture");
  ExpectRect(FullscreenButton, cw - 246, t - 85, 128, 24, "FullscreenButton");
  ExpectRect(WindowedButton, cw - 118, t - 85, 128, 24, "WindowedButton");
  ExpectRect(ResolutionBox, cw - 118, t - 119, 108, 24, "ResolutionBox");
  ExpectRect(MapListBox, cw - 256, 120, 256, t - 268, "MapListBox");
  ExpectRect(MainCanvas, 0, 0, cw - 256, t, "MainCanvas");
  ExpectRect(ClearCacheButton, cw - 256, t - 24, 256, 24, "ClearCacheButton");
  ExpectRect(NewEtkeyButton, cw - 256, t - 48, 256, 24, "NewEtkeyButton");
}

TEST_F(LauncherWindow, StartStateOfTheControls) {
  BuildMainWindow();
  EXPECT_EQ(BotIndex, 3);
  EXPECT_EQ(BotSlider->Value(), 3);
  EXPECT_EQ(BotLabel->Text(), " 32 Bots");
  EXPECT_FALSE(BotPicture->HasPicture());
  EXPECT_TRUE(FullscreenButton->IsChecked());
  EXPECT_FALSE(WindowedButton->IsChecked());
  EXPECT_EQ(FullscreenButton->Text(), "Fullscreen");
  EXPECT_EQ(WindowedButton->Text(), "Windowed");
  EXPECT_EQ(ClearCacheButton->Text(), "Clear Cache Folder");
  EXPECT_EQ(NewEtkeyButton->Text(), "Create new etkey");
  EXPECT_EQ(MapListBox->Count(), 0);
  EXPECT_EQ(LogArea->Text(), "");
  EXPECT_EQ(MainWindow->StatusText(), "");
}

TEST_F(LauncherWindow, WindowedWhenTheGameRunsInAWindow) {
  GameFullscreen = 0;
  BuildMainWindow();
  EXPECT_FALSE(FullscreenButton->IsChecked());
  EXPECT_TRUE(WindowedButton->IsChecked());
}

TEST_F(LauncherWindow, TheSliderRangeIsTheBotCountTable) {
  BuildMainWindow();
  BotSlider->SetValue(99);
  EXPECT_EQ(BotSlider->Value(), 7);
  BotSlider->SetValue(-5);
  EXPECT_EQ(BotSlider->Value(), 0);
}

TEST_F(LauncherWindow, ResolutionBoxListsEachTallEnoughSizeOnce) {
  const int dw = plat::DesktopWidth(), dh = plat::DesktopHeight();
  const QVector<plat::DisplayMode> modes{{800, 600, 32, 60},  {1280, 720, 32, 60}, {1024, 768, 32, 60},
                                         {1280, 720, 16, 60}, {dw, dh, 32, 60},    {dw, dh, 32, 75}};
  plat::SetDisplayModesOverride(&modes);
  BuildMainWindow();
  const QString desktop = QString("%1x%2").arg(dw).arg(dh);
  ASSERT_EQ(ResolutionBox->Count(), 3);
  EXPECT_EQ(ResolutionBox->ItemText(0), "1280x720");
  EXPECT_EQ(ResolutionBox->ItemText(1), "1024x768");
  EXPECT_EQ(ResolutionBox->ItemText(2), desktop);
  EXPECT_EQ(ResolutionBox->SelectedIndex(), 2);
  EXPECT_EQ(ResolutionTexts[0], "1280x720");
  EXPECT_EQ(ResolutionTexts[1], "1024x768");
  EXPECT_EQ(ResolutionTexts[2], desktop);
  EXPECT_EQ(ResolutionTexts[3], "");
  EXPECT_EQ(GameWidth, dw);
  EXPECT_EQ(GameHeight, dh);
}

TEST_F(LauncherWindow, WithoutTheDesktopsSizeNothingIsSelected) {
  const QVector<plat::DisplayMode> modes{{1024, 768, 32, 60}, {1280, 1024, 32, 60}};
  plat::SetDisplayModesOverride(&modes);
  GameWidth = 1111;
  GameHeight = 777;
  BuildMainWindow();
  EXPECT_EQ(ResolutionBox->Count(), 2);
  EXPECT_EQ(ResolutionBox->SelectedIndex(), -1);
  EXPECT_EQ(GameWidth, 1111);
  EXPECT_EQ(GameHeight, 777);
}

TEST_F(LauncherWindow, EmptyModeListLeavesTheBoxEmpty) {
  const QVector<plat::DisplayMode> none;
  plat::SetDisplayModesOverride(&none);
  BuildMainWindow();
  EXPECT_EQ(ResolutionBox->Count(), 0);
}

TEST_F(LauncherWindow, AtMost999Sizes) {
  QVector<plat::DisplayMode> many;
  for (int i = 0; i < 1200; ++i) many.push_back({1000 + i, 720, 32, 60});
  plat::SetDisplayModesOverride(&many);
  BuildMainWindow();
  EXPECT_EQ(ResolutionBox->Count(), 999);
  EXPECT_EQ(ResolutionTexts[998], "1998x720");
}

TEST_F(LauncherWindow, TheRealDisplayListsTheDesktop) {
  BuildMainWindow();
  ASSERT_GE(ResolutionBox->SelectedIndex(), 0);
  EXPECT_EQ(ResolutionBox->ItemText(ResolutionBox->SelectedIndex()),
            QString("%1x%2").arg(plat::DesktopWidth()).arg(plat::DesktopHeight()));
}

// Also run on a desktop scaled 2x (see CMakeLists.txt): the layout stays in device pixels.
TEST_F(LauncherWindow, TheDesktopIsMeasuredInDevicePixelsAndTheWindowFitsOnIt) {
  const int dw = ScreenPixelsWide(), dh = ScreenPixelsHigh();
  ASSERT_GT(dw, 0);
  EXPECT_EQ(plat::DesktopWidth(), dw);
  EXPECT_EQ(plat::DesktopHeight(), dh);
  // The default content size, from the desktop's width.
  ViewWidth = int(std::trunc(double(dw) / double(1.6f)));
  ViewHeight = int(std::trunc(double(ViewWidth) / 1.5 + 128.0));
  GameWidth = plat::DesktopWidth();
  GameHeight = plat::DesktopHeight();
  BuildMainWindow();
  ASSERT_GE(ResolutionBox->SelectedIndex(), 0) << "the desktop's mode is selected";
  EXPECT_EQ(ResolutionBox->ItemText(ResolutionBox->SelectedIndex()), QString("%1x%2").arg(dw).arg(dh));
  EXPECT_EQ(GameWidth, dw);
  EXPECT_EQ(GameHeight, dh);
  EXPECT_EQ(MainCanvas->Width(), ViewWidth);
  EXPECT_EQ(MainCanvas->Height(), ViewHeight - 128);
  EXPECT_GE(MainWindow->Left(), 0);
  EXPECT_GE(MainWindow->Top(), 0);
  EXPECT_LE(MainWindow->Left() + MainWindow->OuterWidth(), dw);
  EXPECT_LE(MainWindow->Top() + MainWindow->OuterHeight(), dh);
}

// A Resolution as large as the desktop makes a window larger than the desktop: it keeps its
// size, and its negative left and top are used as they are.
TEST_F(LauncherWindow, AResolutionOfTheDesktopsSizeGivesALargerWindowPlacedAsComputed) {
  testing_support::TempFolder game(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "Resolution=1920x1080\r\n"));
  SetupSettingsAndGUI();
  EXPECT_EQ(ViewWidth, 1920);
  EXPECT_EQ(ViewHeight, 1408);
  ExpectRect(MainCanvas, 0, 0, 1920, 1280, "MainCanvas");
  EXPECT_EQ(MainWindow->Width(), 2176);
  EXPECT_EQ(MainWindow->Left(), plat::WorkAreaWidth() / 2 - 2182 / 2);
  EXPECT_EQ(MainWindow->Top(), plat::WorkAreaHeight() / 2 - 1458 / 2);
  EXPECT_LT(MainWindow->Left(), 0);
  EXPECT_LT(MainWindow->Top(), 0);
  EXPECT_EQ(LogArea->Text(), "");
}

TEST_F(LauncherWindow, AResolutionNoGraphicsCanShowIsAutoWithALogLine) {
  testing_support::TempFolder game(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "Resolution=16385x1080\r\n"));
  SetupSettingsAndGUI();
  EXPECT_EQ(ViewWidth, 1199);
  EXPECT_EQ(ViewHeight, 927);
  ExpectRect(MainCanvas, 0, 0, 1199, 799, "MainCanvas");
  EXPECT_TRUE(LogArea->Text().startsWith("Warning! Resolution 16385x1080 is larger than the graphics can show ("))
      << LogArea->Text().toStdString();
}

}  // namespace
