// Asynchronous key state and polled input: scripted, and from the real X server (Xvfb).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <cstdlib>

#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "tests/platform/input/x11_requests.h"

namespace {

// The scripted keys and mouse are reached through free functions and so are shared between tests.
// Clearing them on both sides keeps a held key or an unread hit from reaching the next test.
class Scripted : public ::testing::Test {
 protected:
  void SetUp() override { plat::ResetScriptedInput(); }
  void TearDown() override { plat::ResetScriptedInput(); }
};

// The high bit, 0x8000, says the key is down now; the low bit, 0x0001, says it was pressed since
// the last query, and the query clears it. So one held key reads 0x8001, then 0x8000, then 0 after
// the release.
TEST_F(Scripted, HeldKeyIsPressedOnceThenDown) {
  plat::ScriptKeyDown(plat::VK_Escape, true);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0x8001);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0x8000);
  plat::ScriptKeyDown(plat::VK_Escape, false);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0);
  // Other keys are untouched.
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
}

TEST_F(Scripted, PressSinceTheLastQueryIsReportedOnce) {
  plat::ScriptKeyPress(plat::VK_Enter);
  // The key is already up again, so the low bit stands alone.
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0x0001);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
  // The bit belongs to each key on its own.
  plat::ScriptKeyPress(plat::VK_Escape);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0x0001);
}

TEST_F(Scripted, KeyPollAsksAtMostOncePerInterval) {
  plat::KeyPoll esc(plat::VK_Escape, 50);
  plat::ScriptKeyDown(plat::VK_Escape, true);
  EXPECT_EQ(esc.Poll(), 0x8001) << "the first poll asks at once";
  // The key is still held here, so 0 from Poll does not mean that the key is up.
  EXPECT_EQ(esc.Poll(), 0) << "too soon: not asked";
  plat::ScriptKeyDown(plat::VK_Escape, false);
  plat::ScriptKeyPress(plat::VK_Escape);
  // 60 ms is longer than the poll's 50 ms interval, so the next poll asks again. By then the key
  // is up, which leaves only the press bit.
  QThread::msleep(60);
  EXPECT_EQ(esc.Poll(), 0x0001) << "a press in between is still reported";
  plat::ScriptKeyDown(plat::VK_Escape, true);
  // Without the restart this poll would fall within 50 ms of the previous one and give 0 although
  // the key is held.
  esc.Restart();
  EXPECT_EQ(esc.Poll(), 0x8001) << "after a restart it asks at once";
}

// Numbers above the table and below zero both read as 0, and scripting such a key has no effect
// that a query can see.
TEST_F(Scripted, KeysOutsideTheTableAreNeverDown) {
  plat::ScriptKeyDown(300, true);
  EXPECT_EQ(plat::GetAsyncKeyState(300), 0);
  EXPECT_EQ(plat::GetAsyncKeyState(-1), 0);
  EXPECT_EQ(plat::KeyHits(9999), 0);
  EXPECT_EQ(plat::MouseHits(7), 0);
}

TEST_F(Scripted, HitsAreCountedUntilRead) {
  plat::EnablePolledInput();
  plat::ScriptKeyPress(plat::VK_1 + 2);
  plat::ScriptKeyPress(plat::VK_1 + 2);
  EXPECT_EQ(plat::KeyHits(plat::VK_1 + 2), 2);
  EXPECT_EQ(plat::KeyHits(plat::VK_1 + 2), 0);
  plat::ScriptMouseMove(120, 45);
  plat::ScriptMouseClick(1);
  plat::ScriptMouseClick(1);
  // Holding a button counts as one hit as well as setting its down state, which is why
  // MouseHits(2) gives 1 further down.
  plat::ScriptMouseHeld(2, true);
  EXPECT_EQ(plat::MouseX(), 120);
  EXPECT_EQ(plat::MouseY(), 45);
  EXPECT_EQ(plat::MouseHits(1), 2);
  EXPECT_EQ(plat::MouseHits(1), 0);
  EXPECT_TRUE(plat::MouseDown(2));
  EXPECT_FALSE(plat::MouseDown(1));
  EXPECT_EQ(plat::MouseHits(2), 1);
  plat::ScriptKeyPress(plat::VK_Space);
  plat::ScriptMouseClick(3);
  // A flush drops what has not been read yet. For the mouse it also drops the held state: button 2
  // was never released, yet it reads as up afterwards.
  plat::FlushKeys();
  plat::FlushMouse();
  EXPECT_EQ(plat::KeyHits(plat::VK_Space), 0);
  EXPECT_EQ(plat::MouseHits(3), 0);
  EXPECT_FALSE(plat::MouseDown(2));
}

// The live state comes from the X server: keys pressed there through XTEST.
void Xdotool(const char* args) {
  const std::string cmd = std::string("xdotool ") + args + " >/dev/null 2>&1";
  // A missing xdotool fails here too, as the shell then returns a non-zero status. A fatal
  // assertion leaves only this helper, so the calling test still runs on.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(LiveKeys, DownNowIsReadFromTheServer) {
  plat::ResetScriptedInput();
  plat::StartGui();
  Xdotool("keydown Escape");
  // Only the down bit is compared, so this check does not depend on whether a press was noted.
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape) & 0x8000, 0x8000);
  Xdotool("keyup Escape");
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape) & 0x8000, 0);
  Xdotool("keydown ctrl");
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Control) & 0x8000, 0x8000);
  Xdotool("keyup ctrl");
  // The whole value is compared this time: the query above has already used up any press bit.
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Control), 0);
}

// A reply on the toolkit's connection wakes the toolkit's event reader thread too; the key
// state is asked once a tick, also while the window is minimised.
TEST(LiveKeys, QueriesLeaveTheToolkitsConnectionAlone) {
  plat::ResetScriptedInput();
  plat::StartGui();
  // One query goes first, so that anything done only on first use is over before the counter is
  // read.
  plat::GetAsyncKeyState(plat::VK_Space);
  const unsigned long next = input_testing::NextRequestOfSharedConnection();
  ASSERT_NE(next, 0u);
  for (int i = 0; i < 10; ++i) plat::GetAsyncKeyState(plat::VK_Space);
  // Each request sent on an Xlib connection raises its sequence number, so an equal number after
  // ten queries means that none was sent there.
  EXPECT_EQ(input_testing::NextRequestOfSharedConnection(), next) << "no request went over the toolkit's connection";
  // The server's key state all the same.
  Xdotool("keydown space");
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Space), 0x8001);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Space), 0x8000);
  Xdotool("keyup space");
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Space), 0);
}

TEST(LiveKeys, APressDeliveredToOurWindowIsRemembered) {
  plat::ResetScriptedInput();
  plat::Canvas* canvas = nullptr;
  auto window = plat::MakeTestWindowWithCanvas(200, 150, &canvas);
  plat::EnablePolledInput();
  // A press noted before the test would otherwise show up in the query after the click.
  plat::GetAsyncKeyState(plat::VK_Escape);
  // A quick press and release, over before anyone asks: only the event tells of it.
  QWindow* top = QGuiApplication::topLevelWindows().isEmpty() ? nullptr : QGuiApplication::focusWindow();
  ASSERT_NE(top, nullptr);
  QTest::keyClick(top, Qt::Key_Escape);
  QTest::keyClick(top, Qt::Key_5);
  QTest::keyClick(top, Qt::Key_5);
  // The key is up again by now, so the server's state alone would give 0; the low bit comes from
  // the delivered event.
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0x0001);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Escape), 0);
  EXPECT_EQ(plat::KeyHits('5'), 2);
  bool keyDownQueued = false;
  // Empties the queue up to the None event. The key press must be in it even though the polled
  // state has already reported it: reading one does not use up the other.
  for (plat::Event e = plat::PollEvent(); e.kind != plat::EventKind::None; e = plat::PollEvent())
    keyDownQueued |= e.kind == plat::EventKind::KeyDown && e.data == plat::VK_Escape;
  EXPECT_TRUE(keyDownQueued);
}

TEST(LiveMouse, CanvasEventsMoveThePointerAndCountClicks) {
  plat::ResetScriptedInput();
  plat::Canvas* canvas = nullptr;
  auto window = plat::MakeTestWindowWithCanvas(200, 150, &canvas);
  plat::EnablePolledInput();
  QWindow* canvasWindow = nullptr;
  // The canvas is recognised by its OpenGL surface; if several exposed windows have one, the last
  // is taken.
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->surfaceType() == QSurface::OpenGLSurface && w->isExposed()) canvasWindow = w;
  ASSERT_NE(canvasWindow, nullptr);
  QTest::mouseMove(canvasWindow, QPoint(30, 40));
  QTest::mouseClick(canvasWindow, Qt::LeftButton, {}, QPoint(31, 41));
  QTest::mousePress(canvasWindow, Qt::RightButton, {}, QPoint(60, 70));
  // The last event sets the position: the press at 60, 70 replaces the click's 31, 41.
  EXPECT_EQ(plat::MouseX(), 60);
  EXPECT_EQ(plat::MouseY(), 70);
  EXPECT_EQ(plat::MouseHits(1), 1);
  EXPECT_TRUE(plat::MouseDown(2));
  QTest::mouseRelease(canvasWindow, Qt::RightButton, {}, QPoint(60, 70));
  EXPECT_FALSE(plat::MouseDown(2));
  // The hit was counted at the press and is still there after the release, which adds none.
  EXPECT_EQ(plat::MouseHits(2), 1);
}

}  // namespace
