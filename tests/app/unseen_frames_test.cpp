// Frames while the window is minimised: the real window under a real window manager (openbox,
// started here when the display has none), the event loop's dispatch, the real scene.
#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/event_loop.h"
#include "base/state.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/scene/scene.h"
#include "preview/preview_state.h"
#include "tests/preview/preview_scene.h"

namespace {

using plat::Event;
using plat::EventKind;

QString RootProperty(const char* name) {
  QProcess p;
  p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
  p.waitForFinished(5000);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the toolkit until the condition has held for 300 ms on end (a window coming back may
// be exposed, hidden and exposed again within a few milliseconds).
bool SettleUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t, held;
  t.start();
  bool holding = false;
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) {
      holding = false;
    } else if (!holding) {
      holding = true;
      held.start();
    } else if (held.elapsed() >= 300) {
      return true;
    }
  }
  return false;
}

class UnseenFrames : public testing::Test {
 public:
  static void SetUpTestSuite() {
    if (!RootProperty("_NET_SUPPORTING_WM_CHECK").contains(QStringLiteral("window id"))) {
      wm_ = new QProcess;
      wm_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
      QElapsedTimer t;
      t.start();
      while (!RootProperty("_NET_SUPPORTING_WM_CHECK").contains(QStringLiteral("window id")) && t.elapsed() < 10000)
        QThread::msleep(50);
    }
    ready_ = RootProperty("_NET_SUPPORTING_WM_CHECK").contains(QStringLiteral("window id")) &&
             preview_testing::OpenPreviewCanvas();
    timer_ = plat::CreateTimer(1).release();
  }
  static void TearDownTestSuite() {
    preview_testing::ClosePreviewCanvas();
    if (wm_) {
      wm_->terminate();
      wm_->waitForFinished(5000);
      delete wm_;
      wm_ = nullptr;
    }
  }

 protected:
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no window manager or no GL canvas";
    Controls.FrameTimer = timer_;
    // Only the pointer and keys the test gives: none on the canvas, none held.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    plat::ResetScriptedInput();
    plat::ScriptKeyDown(plat::VK_Space, false);
    plat::ScriptMouseLeave();
    preview_testing::BuildPreview(8000, 6000, -500, 1500);
    ASSERT_TRUE(SettleUntil([] { return Controls.MainCanvas->Shown(); }, 5000)) << "the window shows";
  }
  void TearDown() override {
    if (Controls.MainWindow && Controls.MainWindow->IsMinimized()) Controls.MainWindow->Restore();
    preview_testing::DropPreview();
    plat::ResetScriptedInput();
  }

  // The angles a tick and a frame move, back at their start values; the orbit on.
  static void StartValues() {
    Animation.PulseAngle = Animation.WobbleAngle = Animation.ResetSpinAngle = 0.0f;
    PreviewInteraction.OrbitAngleX = PreviewInteraction.OrbitAngleZ = 0.0f;
    Settings.Rotation = 1;
    Settings.CameraMode = 0;
    PreviewInteraction.PreviewEnlarged = 0;
  }
  // One tick of FrameTimer through the dispatch, then the paint it asked for, as the loop
  // takes them; what else the toolkit queued meanwhile is dropped.
  static void Tick() {
    while (plat::PollEvent().kind != EventKind::None) {
    }
    DispatchEvent(Event{EventKind::TimerTick, Controls.FrameTimer, 0});
    for (Event e = plat::PollEvent(); e.kind != EventKind::None; e = plat::PollEvent())
      if (e.kind == EventKind::ControlPaint) DispatchEvent(e);
  }
  static QImage ScreenOfCanvas() {
    QWindow* canvas = nullptr;
    for (QWindow* w : QGuiApplication::allWindows())
      if (w->surfaceType() == QSurface::OpenGLSurface) canvas = w;
    if (!canvas) return {};
    const QPoint at = canvas->mapToGlobal(QPoint(0, 0));
    return canvas->screen()->grabWindow(0, at.x(), at.y(), canvas->width(), canvas->height()).toImage();
  }

  static QProcess* wm_;
  static bool ready_;
  static plat::Timer* timer_;
};

QProcess* UnseenFrames::wm_ = nullptr;
bool UnseenFrames::ready_ = false;
plat::Timer* UnseenFrames::timer_ = nullptr;

TEST_F(UnseenFrames, MinimisedTicksDrawNothingAndTheFrameAfterIsTheSame) {
  constexpr int kTicks = 40;
  // Every tick seen: the frame after the last one, and the angles one tick before it.
  StartValues();
  Tick();
  for (int i = 1; i < kTicks; ++i) Tick();
  const float pulse = Animation.PulseAngle, wobble = Animation.WobbleAngle, orbit = PreviewInteraction.OrbitAngleZ;
  Tick();
  Settle(100);
  const QImage seen = ScreenOfCanvas();
  ASSERT_FALSE(seen.isNull());
  EXPECT_NE(seen.pixel(seen.width() / 2, seen.height() / 2), seen.pixel(5, 5)) << "the frame shows something";

  // The same ticks with all but the last one minimised.
  StartValues();
  Tick();
  Controls.MainWindow->Minimize();
  ASSERT_TRUE(SettleUntil([] { return !Controls.MainCanvas->Shown(); }, 5000))
      << "the window manager minimised the window";
  const int renders = plat::RenderCount();
  for (int i = 1; i < kTicks; ++i) Tick();
  EXPECT_EQ(plat::RenderCount(), renders) << "no scene rendered while minimised";
  EXPECT_EQ(Animation.PulseAngle, pulse);
  EXPECT_EQ(Animation.WobbleAngle, wobble);
  EXPECT_EQ(PreviewInteraction.OrbitAngleZ, orbit) << "the orbit went on";
  EXPECT_EQ(PreviewInteraction.OrbitAngleZ, 0.25f * kTicks);
  Controls.MainWindow->Restore();
  ASSERT_TRUE(SettleUntil([] { return Controls.MainCanvas->Shown(); }, 5000)) << "the window came back";
  Tick();
  EXPECT_GT(plat::RenderCount(), renders);
  Settle(100);
  const QImage back = ScreenOfCanvas();
  ASSERT_EQ(back.size(), seen.size());
  int differing = 0;
  for (int y = 0; y < back.height(); ++y)
    for (int x = 0; x < back.width(); ++x) differing += back.pixel(x, y) != seen.pixel(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0) << "the first frame after the restore is the one drawn without the minimising";
  preview_testing::SaveShot(seen, QStringLiteral("unseen-frames-seen"));
  preview_testing::SaveShot(back, QStringLiteral("unseen-frames-after-restore"));
}

TEST_F(UnseenFrames, APaintWhileMinimisedDrawsNothingButAdvancesTheOrbit) {
  StartValues();
  Tick();
  Controls.MainWindow->Minimize();
  ASSERT_TRUE(SettleUntil([] { return !Controls.MainCanvas->Shown(); }, 5000));
  const int renders = plat::RenderCount();
  const float orbit = PreviewInteraction.OrbitAngleZ;
  DispatchEvent(Event{EventKind::ControlPaint, Controls.MainCanvas, 0});
  EXPECT_EQ(plat::RenderCount(), renders);
  EXPECT_EQ(PreviewInteraction.OrbitAngleZ, orbit + 0.25f);
}

// Keys pressed on the X server through XTEST, released again when the test ends.
class HeldKey {
 public:
  explicit HeldKey(std::string key) : key_(std::move(key)) { down_ = Xdotool("keydown " + key_); }
  ~HeldKey() { Release(); }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  bool Down() const { return down_; }
  void Release() {
    if (down_) Xdotool("keyup " + key_);
    down_ = false;
  }

 private:
  static bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string key_;
  bool down_ = false;
};

TEST_F(UnseenFrames, ASpaceHeldWhileMinimisedTurnsTheRotationOnce) {
  StartValues();
  Tick();
  Controls.MainWindow->Minimize();
  ASSERT_TRUE(SettleUntil([] { return !Controls.MainCanvas->Shown(); }, 5000));
  plat::ResetScriptedInput();  // the server's key state from here on
  plat::ScriptMouseLeave();
  const float orbit = PreviewInteraction.OrbitAngleZ;
  {
    HeldKey space("space");
    ASSERT_TRUE(space.Down());
    Tick();
    EXPECT_EQ(Settings.Rotation, 0) << "the press is seen at the next tick, with another window focused";
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Settings.Rotation, 0) << "holding it toggles nothing more";
    EXPECT_EQ(PreviewInteraction.OrbitAngleZ, orbit) << "the orbit stopped";
    space.Release();
    Tick();
  }
  {
    HeldKey space("space");
    Tick();
    EXPECT_EQ(Settings.Rotation, 1) << "a second press turns it back on";
  }
  Tick();
  EXPECT_EQ(PreviewInteraction.OrbitAngleZ, orbit + 0.5f);
}

}  // namespace
