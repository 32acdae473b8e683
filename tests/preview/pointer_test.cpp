// The real pointer, moved on the X server, leaving the canvas in one jump. Runs alone: the
// pointer is the display's, shared by every window on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

namespace {

void Xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Lets the toolkit deliver the pointer's events for a while, or until the condition holds.
void Deliver(const std::function<bool()>& until, int ms = 1500) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    plat::PollEvent();
    if (until()) return;
    QThread::msleep(5);
  }
}

class PointerTest : public PreviewTest {};

TEST_F(PointerTest, JumpingFromTheEnlargedCommandMapOutOfTheWindowShrinksItAndUnblocksTheLaunch) {
  plat::ResetScriptedInput();
  // The test window stands at the screen's top left, its canvas at the window's.
  const int x = CanvasX(860), y = CanvasY(160);
  Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
  Deliver([&] { return plat::MouseX() == x && plat::MouseY() == y; });
  ASSERT_EQ(plat::MouseX(), x);
  Frames(2);
  ASSERT_EQ(PreviewInteraction.LaunchBlocked, 1) << "the command map is enlarged";
  ASSERT_TRUE(PreviewScene.TargetSprite->Hidden());

  Xdotool("mousemove 1910 1070");
  Deliver([] { return false; }, 300);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 0);
  EXPECT_FALSE(PreviewScene.TargetSprite->Hidden());
  EXPECT_EQ(PreviewInteraction.CommandmapHalfSize, int(128 / PreviewScene.OverlayScaleX)) << "the tile is small again";
}

}  // namespace
