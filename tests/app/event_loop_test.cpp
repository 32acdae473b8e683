// The event loop's dispatch, driven by queued events on the real window (run under Xvfb).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <vector>

#include "app/event_loop.h"
#include "app/startup.h"
#include "base/state.h"
#include "base/window.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/support/temp_folder.h"

#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/image/image.h"
#include "platform/process/child_process.h"
#include "platform/scene/scene.h"
#include "preview/preview_state.h"

namespace {

using plat::Event;
using plat::EventKind;

void Settle(int ms = 200) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    ResetBaseState();
    ResetCatalogueState();
    ResetPreviewState();
    CreateModuleState(plat::DesktopWidth(), plat::DesktopHeight());
    ApplicationTitle = QString::fromLatin1(kApplicationTitle);
    ViewWidth = 1024;
    ViewHeight = 810;
    BuildMainWindow();
    plat::SetDialogResponder([this](const plat::DialogRequest& r) {
      dialogs_.push_back(r);
      return answer_;
    });
    plat::SetExitCatching(true);
    plat::ResetScriptedInput();
    // Only the events a test queues are handled.
    plat::SetActiveWindowOverride([] { return quintptr(0); });
    while (plat::PollEvent().kind != EventKind::None) {
    }
  }
  void TearDown() override {
    plat::SetActiveWindowOverride({});
    plat::SetDialogResponder({});
    plat::SetExitCatching(false);
    plat::ResetScriptedInput();
    DestroyMainWindow();
    ResetCatalogueState();
  }
  // One pass of the loop with exactly this event queued.
  void Pass(const Event& e) {
    while (plat::PollEvent().kind != EventKind::None) {
    }
    plat::PostEvent(e);
    EventLoopPass();
  }
  void ActiveLauncher() {
    const quintptr handle = MainWindow->NativeHandle();
    plat::SetActiveWindowOverride([handle] { return handle; });
  }
  int Asked(const QString& text) const {
    int n = 0;
    for (const auto& d : dialogs_) n += d.text == text ? 1 : 0;
    return n;
  }
  std::vector<plat::DialogRequest> dialogs_;
  int answer_ = 0;
  testing_support::TempFolder game_{true};
};

const QString kExitText = "Are you sure you want to exit?";
const QString kCacheText = "Cache folder will be cleared!\nAre you sure?";

TEST_F(Dispatch, BotSliderSetsIndexLabelAndPicture) {
  for (int i = 0; i < 8; ++i) {
    BotPixmaps[size_t(i)] = plat::Image::Create(4, 1, plat::PF_RGBA8888);
    BotPixmaps[size_t(i)]->WritePixel(0, 0, 0xff000000u | uint32_t(i * 30));
  }
  const struct {
    int value;
    const char* label;
  } rows[] = {{0, " 8 Bots"}, {7, " 64 Bots"}, {3, " 32 Bots"}};
  for (const auto& r : rows) {
    Pass({EventKind::ControlAction, BotSlider, r.value});
    EXPECT_EQ(BotIndex, r.value);
    EXPECT_EQ(BotLabel->Text(), r.label);
    ASSERT_TRUE(BotPicture->HasPicture());
    EXPECT_EQ(qBlue(BotPicture->Picture().pixel(0, 0)), r.value * 30);
  }
  BotPixmaps.fill(nullptr);
  Pass({EventKind::ControlAction, BotSlider, 1});
  EXPECT_FALSE(BotPicture->HasPicture());
}

TEST_F(Dispatch, ResolutionBoxSetsTheGameSize) {
  ResolutionTexts[0] = "1280x720";
  ResolutionTexts[1] = "1024x768";
  ResolutionTexts[2] = "1366x768";
  while (ResolutionBox->Count() < 3) ResolutionBox->AddItem("item");
  for (const auto& [index, w, h] : {std::tuple{1, 1024, 768}, std::tuple{2, 1366, 768}, std::tuple{0, 1280, 720}}) {
    ResolutionBox->SelectItem(index);
    Pass({EventKind::ControlAction, ResolutionBox, index});
    EXPECT_EQ(GameWidth, w);
    EXPECT_EQ(GameHeight, h);
  }
}

TEST_F(Dispatch, ScreenModeButtons) {
  Pass({EventKind::ControlAction, WindowedButton, 1});
  EXPECT_EQ(GameFullscreen, 0);
  Pass({EventKind::ControlAction, FullscreenButton, 1});
  EXPECT_EQ(GameFullscreen, 1);
}

TEST_F(Dispatch, ClearCacheAsksFirst) {
  for (const int answer : {0, -1, 1}) {
    dialogs_.clear();
    answer_ = answer;
    ASSERT_TRUE(game_.Write("temp/oasis.arena", "x"));
    Pass({EventKind::ControlAction, ClearCacheButton, 0});
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, plat::DialogKind::Proceed);
    EXPECT_EQ(dialogs_[0].text, kCacheText);
    EXPECT_EQ(dialogs_[0].icon, plat::DialogIcon::Warning);
    EXPECT_EQ(plat::FileExists(game_.File("temp/oasis.arena")), answer != 1) << answer;
  }
}

TEST_F(Dispatch, UnknownSourcesAndKindsChangeNothing) {
  int other = 0;
  PulseAngle = 0;
  const int bots = BotIndex;
  const int fullscreen = GameFullscreen;
  Pass({EventKind::ControlAction, &other, 5});
  Pass({EventKind::ControlSelect, BotSlider, 2});
  Pass({EventKind::KeyDown, nullptr, 27});
  Pass({EventKind::Other, nullptr, 0});
  Pass({EventKind::TimerTick, &other, 0});
  EXPECT_EQ(BotIndex, bots);
  EXPECT_EQ(GameFullscreen, fullscreen);
  EXPECT_EQ(PulseAngle, 0.0f);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(Dispatch, TicksAdvanceTheAnglesAndRequestAPaint) {
  PulseAngle = WobbleAngle = 0;
  ResetSpinAngle = 360;
  for (int tick = 1; tick <= 56; ++tick) {
    Pass({EventKind::TimerTick, FrameTimer, 0});
    if (tick == 55) {
      EXPECT_GT(ResetSpinAngle, 0.0f);
    }
  }
  EXPECT_EQ(ResetSpinAngle, 0.0f);
  // Both kept within one turn: 448 and 280 degrees.
  EXPECT_EQ(PulseAngle, 56 * 8.0f - 360.0f);
  EXPECT_EQ(WobbleAngle, 56 * 5.0f);
  Pass({EventKind::TimerTick, FrameTimer, 0});
  EXPECT_EQ(ResetSpinAngle, 0.0f);
  // The redraw request comes back as a paint of the canvas.
  bool paint = false;
  for (Event e = plat::PollEvent(); e.kind != EventKind::None; e = plat::PollEvent())
    paint |= e.kind == EventKind::ControlPaint && e.source == static_cast<const void*>(MainCanvas);
  EXPECT_TRUE(paint);
}

TEST_F(Dispatch, TickGivesTheFocusBackFromTheCanvas) {
  MainCanvas->Focus();
  Settle();
  ASSERT_TRUE(MainCanvas->HasFocus());
  Pass({EventKind::TimerTick, FrameTimer, 0});
  Settle();
  EXPECT_TRUE(MapListBox->HasFocus());
  // Elsewhere the focus stays where it is.
  ClearCacheButton->Focus();
  Settle();
  Pass({EventKind::TimerTick, FrameTimer, 0});
  Settle();
  EXPECT_TRUE(ClearCacheButton->HasFocus());
}

TEST_F(Dispatch, ResumeFocusesTheMapList) {
  ClearCacheButton->Focus();
  Settle();
  Pass({EventKind::AppResume, nullptr, 0});
  Settle();
  EXPECT_TRUE(MapListBox->HasFocus());
}

TEST_F(Dispatch, SuspendDeletesTheScriptWithoutWaiting) {
  for (const int sleep : {0, 1}) {
    SleepET = sleep;
    GameProcess.reset();
    ASSERT_TRUE(game_.Write("Brakmoor.cmd", "ET.exe"));
    MainWindow->Minimize();
    Pass({EventKind::AppSuspend, nullptr, 0});
    EXPECT_FALSE(plat::FileExists(game_.File("Brakmoor.cmd")));
    EXPECT_TRUE(MainWindow->IsMinimized()) << "no restore without a game";
    MainWindow->Restore();
  }
  Pass({EventKind::AppSuspend, nullptr, 0});  // no script: nothing to delete, no error
}

TEST_F(Dispatch, SuspendWaitsForTheRunningGameThenRestores) {
  SleepET = 1;
  GameProcess = plat::StartDetached({"sleep", "0.4"}, game_.Path());
  ASSERT_TRUE(GameProcess);
  ASSERT_TRUE(game_.Write("Brakmoor.cmd", "ET.exe"));
  MainWindow->Minimize();
  QElapsedTimer t;
  t.start();
  Pass({EventKind::AppSuspend, nullptr, 0});
  EXPECT_GE(t.elapsed(), 300);
  EXPECT_FALSE(GameProcess->Running());
  EXPECT_FALSE(MainWindow->IsMinimized());
  EXPECT_FALSE(plat::FileExists(game_.File("Brakmoor.cmd")));

  // A game that has ended already: one pause, then the restore.
  MainWindow->Minimize();
  t.restart();
  Pass({EventKind::AppSuspend, nullptr, 0});
  EXPECT_LT(t.elapsed(), 200);
  EXPECT_FALSE(MainWindow->IsMinimized());
  GameProcess.reset();
  SleepET = 0;
}

TEST_F(Dispatch, AnEndedGameLeavesNoZombieWhileTheLoopRuns) {
  SleepET = 1;
  GameProcess = plat::StartDetached({"sh", "-c", "exit 0"}, game_.Path());
  ASSERT_TRUE(GameProcess);
  const int pid = GameProcess->Pid();
  const auto ourZombie = [pid] {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 && fields[0] == "Z" && fields[1].toInt() == getpid();
  };
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    Pass({EventKind::TimerTick, FrameTimer, 0});
    gone = !QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || !ourZombie();
    if (!gone) plat::Delay(5);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(ourZombie());
  // The loop learns of the end when the suspend handling asks: one pause, then the restore.
  EXPECT_EQ(GameProcess->ExitStatus(), -1);
  MainWindow->Minimize();
  Pass({EventKind::AppSuspend, nullptr, 0});
  EXPECT_FALSE(MainWindow->IsMinimized());
  EXPECT_EQ(GameProcess->ExitStatus(), 0);
  GameProcess.reset();
  SleepET = 0;
}

TEST_F(Dispatch, CloseAndTerminateAskToExit) {
  for (const EventKind kind : {EventKind::WindowClose, EventKind::AppTerminate}) {
    dialogs_.clear();
    answer_ = 0;
    Pass({kind, MainWindow, 0});
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, plat::DialogKind::Confirm);
    EXPECT_EQ(dialogs_[0].text, kExitText);
    EXPECT_EQ(dialogs_[0].icon, plat::DialogIcon::Information);
    answer_ = 1;
    try {
      Pass({kind, MainWindow, 0});
      ADD_FAILURE() << "the process did not end";
    } catch (const plat::ProcessExit& e) {
      EXPECT_EQ(e.code, 0);
    }
  }
}

TEST_F(Dispatch, ExitConfirmReturnsZeroWhenDeclined) {
  answer_ = 0;
  EXPECT_EQ(ExitConfirm(), 0);
  EXPECT_EQ(Asked(kExitText), 1);
}

TEST_F(Dispatch, EscIsPolledOnlyWhileTheLauncherIsActive) {
  plat::ScriptKeyPress(plat::VK_Escape);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 0);
  // Another program was active: the press is still pending for the next query.
  ActiveLauncher();
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 1);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 1);
  // Held down, it asks on every pass.
  plat::ScriptKeyDown(plat::VK_Escape, true);
  Pass({EventKind::Other, nullptr, 0});
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 3);
}

TEST_F(Dispatch, EnterIsAskedOnlyWhileTheListHasTheFocus) {
  ActiveLauncher();
  for (plat::Control* focus : std::initializer_list<plat::Control*>{MainCanvas, ClearCacheButton, ResolutionBox}) {
    focus->Focus();
    Settle();
    plat::ScriptKeyPress(plat::VK_Enter);
    Pass({EventKind::Other, nullptr, 0});
    // Not even asked: the press is still there.
    EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0x0001);
  }
  MapListBox->Focus();
  Settle();
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
}

TEST_F(Dispatch, EnterIsPolledAfterACancelledExit) {
  ActiveLauncher();
  MapListBox->Focus();
  Settle();
  answer_ = 0;
  plat::ScriptKeyPress(plat::VK_Escape);
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 1);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
}

TEST_F(Dispatch, ListActivationAndEnterStartTheGame) {
  // With no map selected the launch refuses with a message: proof that it ran.
  SelectedMap = TSelectedMap{};
  Pass({EventKind::ControlAction, MapListBox, 0});
  const size_t afterActivation = dialogs_.size();
  EXPECT_GE(afterActivation, 1u);
  ActiveLauncher();
  MapListBox->Focus();
  Settle();
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_GT(dialogs_.size(), afterActivation);
}

TEST_F(Dispatch, SelectionDropsTheCachedImagesOnlyInCacheMode0) {
  MapList.Clear();
  auto a = TMaps::New();
  auto b = TMaps::New();
  for (const auto& m : {a, b}) {
    m->image = plat::Image::Create(2, 2, plat::PF_RGB888);
    m->commandmap = plat::Image::Create(2, 2, plat::PF_RGB888);
  }
  CacheMode = 1;
  Pass({EventKind::ControlSelect, MapListBox, 1});
  EXPECT_TRUE(a->image && b->commandmap);
  CacheMode = 0;
  Pass({EventKind::ControlSelect, MapListBox, -1});
  EXPECT_FALSE(a->image || a->commandmap || b->image || b->commandmap);
  MapList.Clear();
}

// The share of the canvas's pixels on the screen that have one colour.
double ScreenShareOf(QRgb colour) {
  QWindow* canvas = nullptr;
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (w->surfaceType() == QSurface::OpenGLSurface && w->isExposed()) canvas = w;
  }
  if (!canvas) return -1;
  const QPoint at = canvas->mapToGlobal(QPoint(0, 0));
  const QImage shot = canvas->screen()->grabWindow(0, at.x(), at.y(), canvas->width(), canvas->height()).toImage();
  int same = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) same += (shot.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu) ? 1 : 0;
  const int sampled = ((shot.width() + 3) / 4) * ((shot.height() + 3) / 4);
  return shot.isNull() ? -1 : same / double(sampled);
}

TEST_F(Dispatch, PaintPresentsTheCanvas) {
  Settle();
  MainCanvas->MakeCurrent();
  plat::SetGraphicsSize(MainCanvas->Width(), MainCanvas->Height());
  ASSERT_TRUE(plat::InitRenderer());
  plat::Camera* camera = plat::CreateCamera();
  const struct { int r, g, b; } colours[] = {{20, 200, 60}, {200, 40, 120}};
  for (const auto& c : colours) {
    camera->SetClearColour(c.r, c.g, c.b);
    Pass({EventKind::ControlPaint, MainCanvas, 0});
    Settle(100);
    EXPECT_GT(ScreenShareOf(qRgb(c.r, c.g, c.b)), 0.5) << "the frame cleared to " << c.r << "," << c.g << "," << c.b;
  }
  // There is one canvas: a paint event that names no control draws and presents it too.
  camera->SetClearColour(0, 0, 255);
  Pass({EventKind::ControlPaint, nullptr, 0});
  Settle(100);
  EXPECT_GT(ScreenShareOf(qRgb(0, 0, 255)), 0.5);
  plat::FreeEntity(camera);
}

TEST_F(Dispatch, WaitingDoesNotSpin) {
  // Between ticks the pass sleeps in the toolkit: about two passes (tick, paint) per tick.
  QElapsedTimer t;
  t.start();
  int passes = 0;
  while (t.elapsed() < 320) {
    EventLoopPass();
    ++passes;
  }
  EXPECT_GT(passes, 5);
  EXPECT_LT(passes, 120);
}

}  // namespace
