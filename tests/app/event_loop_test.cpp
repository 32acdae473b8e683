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

// Keeps Qt's events running until at least ms milliseconds have passed, even if nothing arrives.
// Focus changes and newly shown frames go through the window system, so a test has to wait here
// before it checks them.
void Settle(int ms = 200) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Builds the real main window on fresh state for each test and replaces what a test must control:
// dialogs are recorded and answered with answer_, keys are scripted, and the end of the process
// becomes a catchable exception. A test sends an event through Pass and then looks at the global
// state, the controls or dialogs_.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    ResetBaseState();
    ResetCatalogueState();
    ResetPreviewState();
    CreateModuleState(plat::DesktopWidth(), plat::DesktopHeight());
    Settings.ApplicationTitle = QString::fromLatin1(kApplicationTitle);
    Settings.ViewWidth = 1024;
    Settings.ViewHeight = 810;
    BuildMainWindow();
    plat::SetDialogResponder([this](const plat::DialogRequest& r) {
      dialogs_.push_back(r);
      return answer_;
    });
    // With this on, the end of the process arrives as a plat::ProcessExit exception, which the
    // exit test catches; otherwise an accepted exit would end the whole test run.
    plat::SetExitCatching(true);
    plat::ResetScriptedInput();
    // Only the events a test queues are handled.
    plat::SetActiveWindowOverride([] { return quintptr(0); });
    // Throws away what building the window has queued, so that a test starts with an empty queue.
    while (plat::PollEvent().kind != EventKind::None) {
    }
  }
  void TearDown() override {
    plat::SetActiveWindowOverride({});
    // The responder captures this fixture, so it must be gone before the fixture is destroyed.
    plat::SetDialogResponder({});
    plat::SetExitCatching(false);
    plat::ResetScriptedInput();
    DestroyMainWindow();
    ResetCatalogueState();
  }
  // One pass of the loop with exactly this event queued.
  void Pass(const Event& e) {
    // Leftovers of earlier passes, such as the paint that a tick requests, are dropped here. A
    // test that wants to see such a follow-up event has to poll for it before its next Pass.
    while (plat::PollEvent().kind != EventKind::None) {
    }
    plat::PostEvent(e);
    EventLoopPass();
  }
  // Makes the launcher count as the active window, which the polling of Esc and Enter depends on.
  // It stays in force until TearDown.
  void ActiveLauncher() {
    const quintptr handle = Controls.MainWindow->NativeHandle();
    plat::SetActiveWindowOverride([handle] { return handle; });
  }
  // Counts exact matches over everything recorded so far. The count grows through a test unless
  // the test clears dialogs_ itself.
  int Asked(const QString& text) const {
    int n = 0;
    for (const auto& d : dialogs_) n += d.text == text ? 1 : 0;
    return n;
  }
  std::vector<plat::DialogRequest> dialogs_;
  // Returned for every dialog: 1 accepts, 0 declines. The cache test also tries -1, which must not
  // count as acceptance.
  int answer_ = 0;
  testing_support::TempFolder game_{true};
};

// Compared with the dialog texts character by character, so a change of wording in the launcher
// has to be made here too.
const QString kExitText = "Are you sure you want to exit?";
const QString kCacheText = "Cache folder will be cleared!\nAre you sure?";

TEST_F(Dispatch, BotSliderSetsIndexLabelAndPicture) {
  for (int i = 0; i < 8; ++i) {
    Media.BotPixmaps[size_t(i)] = plat::Image::Create(4, 1, plat::PF_RGBA8888);
    // Each picture carries its index in the blue byte of its first pixel: index 3 gives 90, index
    // 7 gives 210, still within one byte. Reading that pixel back from the control shows which
    // picture was set.
    Media.BotPixmaps[size_t(i)]->WritePixel(0, 0, 0xff000000u | uint32_t(i * 30));
  }
  // The label counts in steps of eight starting from 8, so value 3 gives (3 + 1) * 8 = 32 bots.
  const struct {
    int value;
    const char* label;
  } rows[] = {{0, " 8 Bots"}, {7, " 64 Bots"}, {3, " 32 Bots"}};
  for (const auto& r : rows) {
    Pass({EventKind::ControlAction, Controls.BotSlider, r.value});
    EXPECT_EQ(Launch.BotIndex, r.value);
    EXPECT_EQ(Controls.BotLabel->Text(), r.label);
    ASSERT_TRUE(Controls.BotPicture->HasPicture());
    EXPECT_EQ(qBlue(Controls.BotPicture->Picture().pixel(0, 0)), r.value * 30);
  }
  // With no pixmap for the chosen index the control must end up empty, not go on showing the
  // picture of the last row.
  Media.BotPixmaps.fill(nullptr);
  Pass({EventKind::ControlAction, Controls.BotSlider, 1});
  EXPECT_FALSE(Controls.BotPicture->HasPicture());
}

TEST_F(Dispatch, ResolutionBoxSetsTheGameSize) {
  Launch.ResolutionTexts[0] = "1280x720";
  Launch.ResolutionTexts[1] = "1024x768";
  Launch.ResolutionTexts[2] = "1366x768";
  while (Controls.ResolutionBox->Count() < 3) Controls.ResolutionBox->AddItem("item");
  for (const auto& [index, w, h] : {std::tuple{1, 1024, 768}, std::tuple{2, 1366, 768}, std::tuple{0, 1280, 720}}) {
    // The index is both selected in the box and sent as the event's value, so the handler may read
    // either. The expected size comes from ResolutionTexts at that index, not from the placeholder
    // text of added items.
    Controls.ResolutionBox->SelectItem(index);
    Pass({EventKind::ControlAction, Controls.ResolutionBox, index});
    EXPECT_EQ(Launch.GameWidth, w);
    EXPECT_EQ(Launch.GameHeight, h);
  }
}

TEST_F(Dispatch, ScreenModeButtons) {
  Pass({EventKind::ControlAction, Controls.WindowedButton, 1});
  EXPECT_EQ(Launch.GameFullscreen, 0);
  Pass({EventKind::ControlAction, Controls.FullscreenButton, 1});
  EXPECT_EQ(Launch.GameFullscreen, 1);
}

TEST_F(Dispatch, ClearCacheAsksFirst) {
  for (const int answer : {0, -1, 1}) {
    dialogs_.clear();
    answer_ = answer;
    // Written anew for each answer, so that every round starts with a file that could be deleted.
    // Only the answer 1 may remove it.
    ASSERT_TRUE(game_.Write("temp/oasis.arena", "x"));
    Pass({EventKind::ControlAction, Controls.ClearCacheButton, 0});
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, plat::DialogKind::Proceed);
    EXPECT_EQ(dialogs_[0].text, kCacheText);
    EXPECT_EQ(dialogs_[0].icon, plat::DialogIcon::Warning);
    EXPECT_EQ(plat::FileExists(game_.File("temp/oasis.arena")), answer != 1) << answer;
  }
}

TEST_F(Dispatch, UnknownSourcesAndKindsChangeNothing) {
  // Its address stands for a control that the launcher does not know. The events below pair it
  // with known kinds, and a known control with a kind that does not suit it.
  int other = 0;
  Animation.PulseAngle = 0;
  const int bots = Launch.BotIndex;
  const int fullscreen = Launch.GameFullscreen;
  Pass({EventKind::ControlAction, &other, 5});
  Pass({EventKind::ControlSelect, Controls.BotSlider, 2});
  // 27 is the code of Esc, yet a key event must not bring up the exit question: Esc is taken from
  // the polled key state, and only while the launcher is active.
  Pass({EventKind::KeyDown, nullptr, 27});
  Pass({EventKind::Other, nullptr, 0});
  Pass({EventKind::TimerTick, &other, 0});
  EXPECT_EQ(Launch.BotIndex, bots);
  EXPECT_EQ(Launch.GameFullscreen, fullscreen);
  EXPECT_EQ(Animation.PulseAngle, 0.0f);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(Dispatch, TicksAdvanceTheAnglesAndRequestAPaint) {
  Animation.PulseAngle = Animation.WobbleAngle = 0;
  Animation.ResetSpinAngle = 360;
  for (int tick = 1; tick <= 56; ++tick) {
    Pass({EventKind::TimerTick, Controls.FrameTimer, 0});
    // The spin runs down from 360 and must reach 0 on tick 56, not sooner. The extra tick after
    // the loop checks that it then rests at 0 instead of going negative or starting again.
    if (tick == 55) {
      EXPECT_GT(Animation.ResetSpinAngle, 0.0f);
    }
  }
  EXPECT_EQ(Animation.ResetSpinAngle, 0.0f);
  // Both kept within one turn: 448 and 280 degrees.
  EXPECT_EQ(Animation.PulseAngle, 56 * 8.0f - 360.0f);
  // Pulse gains 8 degrees a tick and wobble 5. After 56 ticks pulse has passed a full turn and
  // stands at 448 - 360 = 88, while wobble at 280 has not wrapped yet.
  EXPECT_EQ(Animation.WobbleAngle, 56 * 5.0f);
  Pass({EventKind::TimerTick, Controls.FrameTimer, 0});
  EXPECT_EQ(Animation.ResetSpinAngle, 0.0f);
  // The redraw request comes back as a paint of the canvas.
  bool paint = false;
  // Polls directly after the last tick, because another Pass would discard the requested paint
  // before it could be seen.
  for (Event e = plat::PollEvent(); e.kind != EventKind::None; e = plat::PollEvent())
    paint |= e.kind == EventKind::ControlPaint && e.source == static_cast<const void*>(Controls.MainCanvas);
  EXPECT_TRUE(paint);
}

TEST_F(Dispatch, TickGivesTheFocusBackFromTheCanvas) {
  // The canvas must really hold the focus first, hence the wait and the assertion; otherwise the
  // list could have had it all along and the test would prove nothing.
  Controls.MainCanvas->Focus();
  Settle();
  ASSERT_TRUE(Controls.MainCanvas->HasFocus());
  Pass({EventKind::TimerTick, Controls.FrameTimer, 0});
  Settle();
  EXPECT_TRUE(Controls.MapListBox->HasFocus());
  // Elsewhere the focus stays where it is.
  Controls.ClearCacheButton->Focus();
  Settle();
  Pass({EventKind::TimerTick, Controls.FrameTimer, 0});
  Settle();
  EXPECT_TRUE(Controls.ClearCacheButton->HasFocus());
}

TEST_F(Dispatch, ResumeFocusesTheMapList) {
  // Moves the focus away from the list, so that finding it there afterwards is the work of the
  // resume event.
  Controls.ClearCacheButton->Focus();
  Settle();
  Pass({EventKind::AppResume, nullptr, 0});
  Settle();
  EXPECT_TRUE(Controls.MapListBox->HasFocus());
}

TEST_F(Dispatch, SuspendDeletesTheScriptWithoutWaiting) {
  // Without a game process both values of SleepET must behave alike: the script goes and the
  // window stays minimised. The Restore at the end of the round lets the next Minimize be a real
  // change.
  for (const int sleep : {0, 1}) {
    Settings.SleepET = sleep;
    Launch.GameProcess.reset();
    ASSERT_TRUE(game_.Write("Brakmoor.cmd", "ET.exe"));
    Controls.MainWindow->Minimize();
    Pass({EventKind::AppSuspend, nullptr, 0});
    EXPECT_FALSE(plat::FileExists(game_.File("Brakmoor.cmd")));
    EXPECT_TRUE(Controls.MainWindow->IsMinimized()) << "no restore without a game";
    Controls.MainWindow->Restore();
  }
  Pass({EventKind::AppSuspend, nullptr, 0});  // no script: nothing to delete, no error
}

TEST_F(Dispatch, SuspendWaitsForTheRunningGameThenRestores) {
  Settings.SleepET = 1;
  // A real child that lives for 0.4 seconds stands in for the game, giving the suspend handling
  // something to wait for.
  Launch.GameProcess = plat::StartDetached({"sleep", "0.4"}, game_.Path());
  ASSERT_TRUE(Launch.GameProcess);
  ASSERT_TRUE(game_.Write("Brakmoor.cmd", "ET.exe"));
  Controls.MainWindow->Minimize();
  QElapsedTimer t;
  t.start();
  Pass({EventKind::AppSuspend, nullptr, 0});
  // The child starts before the timer does, so the measured wait falls somewhat short of 400 ms;
  // the bound allows 100 ms for the steps in between.
  EXPECT_GE(t.elapsed(), 300);
  EXPECT_FALSE(Launch.GameProcess->Running());
  EXPECT_FALSE(Controls.MainWindow->IsMinimized());
  EXPECT_FALSE(plat::FileExists(game_.File("Brakmoor.cmd")));

  // A game that has ended already: one pause, then the restore.
  Controls.MainWindow->Minimize();
  t.restart();
  Pass({EventKind::AppSuspend, nullptr, 0});
  EXPECT_LT(t.elapsed(), 200);
  EXPECT_FALSE(Controls.MainWindow->IsMinimized());
  Launch.GameProcess.reset();
  Settings.SleepET = 0;
}

TEST_F(Dispatch, AnEndedGameLeavesNoZombieWhileTheLoopRuns) {
  Settings.SleepET = 1;
  Launch.GameProcess = plat::StartDetached({"sh", "-c", "exit 0"}, game_.Path());
  ASSERT_TRUE(Launch.GameProcess);
  const int pid = Launch.GameProcess->Pid();
  // Tells whether the pid is a zombie whose parent is this process; checking the parent rules out
  // a stranger that has been given the same pid. A missing or unreadable entry counts as no.
  const auto ourZombie = [pid] {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    // The command name stands in parentheses and may itself contain spaces or a parenthesis, so
    // splitting starts two characters after the last one. "812 (sh) Z 700 1" leaves Z as the state
    // and 700 as the parent.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 && fields[0] == "Z" && fields[1].toInt() == getpid();
  };
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    Pass({EventKind::TimerTick, Controls.FrameTimer, 0});
    gone = !QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || !ourZombie();
    if (!gone) plat::Delay(5);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(ourZombie());
  // The loop learns of the end when the suspend handling asks: one pause, then the restore.
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), -1);
  Controls.MainWindow->Minimize();
  Pass({EventKind::AppSuspend, nullptr, 0});
  EXPECT_FALSE(Controls.MainWindow->IsMinimized());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
  Launch.GameProcess.reset();
  Settings.SleepET = 0;
}

TEST_F(Dispatch, CloseAndTerminateAskToExit) {
  // Each kind is sent twice: a declined question must let the pass return normally, and an
  // accepted one must end the process with code 0. The failure line is reached only if the second
  // pass returns.
  for (const EventKind kind : {EventKind::WindowClose, EventKind::AppTerminate}) {
    dialogs_.clear();
    answer_ = 0;
    Pass({kind, Controls.MainWindow, 0});
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, plat::DialogKind::Confirm);
    EXPECT_EQ(dialogs_[0].text, kExitText);
    EXPECT_EQ(dialogs_[0].icon, plat::DialogIcon::Information);
    answer_ = 1;
    try {
      Pass({kind, Controls.MainWindow, 0});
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
  // A scripted press stays pending until someone queries the key, and the query uses it up. That
  // is why the passes below count 0 questions while inactive, then 1, and still 1 on the next
  // pass.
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
  // Unlike a single press, a held key is not used up by a query, so these two passes raise the
  // count from 1 to 3.
  Pass({EventKind::Other, nullptr, 0});
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 3);
}

TEST_F(Dispatch, EnterIsAskedOnlyWhileTheListHasTheFocus) {
  ActiveLauncher();
  for (plat::Control* focus :
       std::initializer_list<plat::Control*>{Controls.MainCanvas, Controls.ClearCacheButton, Controls.ResolutionBox}) {
    focus->Focus();
    Settle();
    // Querying returns 0x0001 for a press not yet seen and clears it. The query below therefore
    // proves that the loop did not ask, and also removes the press before the next round.
    plat::ScriptKeyPress(plat::VK_Enter);
    Pass({EventKind::Other, nullptr, 0});
    // Not even asked: the press is still there.
    EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0x0001);
  }
  Controls.MapListBox->Focus();
  Settle();
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
}

TEST_F(Dispatch, EnterIsPolledAfterACancelledExit) {
  ActiveLauncher();
  Controls.MapListBox->Focus();
  Settle();
  answer_ = 0;
  // Both keys are pending for one and the same pass. Declining the exit must not cut that pass
  // short, so Enter has to be used up in it as well.
  plat::ScriptKeyPress(plat::VK_Escape);
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  EXPECT_EQ(Asked(kExitText), 1);
  EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_Enter), 0);
}

TEST_F(Dispatch, ListActivationAndEnterStartTheGame) {
  // With no map selected the launch refuses with a message: proof that it ran.
  Selection.SelectedMap = TSelectedMap{};
  Pass({EventKind::ControlAction, Controls.MapListBox, 0});
  const size_t afterActivation = dialogs_.size();
  EXPECT_GE(afterActivation, 1u);
  ActiveLauncher();
  Controls.MapListBox->Focus();
  Settle();
  plat::ScriptKeyPress(plat::VK_Enter);
  Pass({EventKind::Other, nullptr, 0});
  // Earlier messages stay recorded, so only a higher count shows that Enter made a launch attempt
  // of its own.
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
  Settings.CacheMode = 1;
  Pass({EventKind::ControlSelect, Controls.MapListBox, 1});
  EXPECT_TRUE(a->image && b->commandmap);
  Settings.CacheMode = 0;
  // The index names no entry, yet both maps must lose both images: the drop covers the whole list,
  // not just the selected map.
  Pass({EventKind::ControlSelect, Controls.MapListBox, -1});
  EXPECT_FALSE(a->image || a->commandmap || b->image || b->commandmap);
  MapList.Clear();
}

// The share of the canvas's pixels on the screen that have one colour.
double ScreenShareOf(QRgb colour) {
  QWindow* canvas = nullptr;
  // Finds the canvas as the exposed window with an OpenGL surface. If there is none the function
  // returns -1, which fails the callers' comparison with 0.5.
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (w->surfaceType() == QSurface::OpenGLSurface && w->isExposed()) canvas = w;
  }
  if (!canvas) return -1;
  const QPoint at = canvas->mapToGlobal(QPoint(0, 0));
  // Grabs from the screen, not from the renderer, so a frame that was drawn but never presented
  // does not count.
  const QImage shot = canvas->screen()->grabWindow(0, at.x(), at.y(), canvas->width(), canvas->height()).toImage();
  int same = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) same += (shot.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu) ? 1 : 0;
  // Rounds up, as the loops do by starting at 0: a width of 10 samples columns 0, 4 and 8, and (10
  // + 3) / 4 is 3. A null grab would make this 0, so it is ruled out before the division.
  const int sampled = ((shot.width() + 3) / 4) * ((shot.height() + 3) / 4);
  return shot.isNull() ? -1 : same / double(sampled);
}

TEST_F(Dispatch, PaintPresentsTheCanvas) {
  Settle();
  // The renderer is initialised in the context that is current, so this has to come before
  // InitRenderer.
  Controls.MainCanvas->MakeCurrent();
  plat::SetGraphicsSize(Controls.MainCanvas->Width(), Controls.MainCanvas->Height());
  ASSERT_TRUE(plat::InitRenderer());
  plat::Camera* camera = plat::CreateCamera();
  // Two different colours, so that the second check cannot pass on the frame left by the first
  // paint.
  const struct { int r, g, b; } colours[] = {{20, 200, 60}, {200, 40, 120}};
  for (const auto& c : colours) {
    camera->SetClearColour(c.r, c.g, c.b);
    Pass({EventKind::ControlPaint, Controls.MainCanvas, 0});
    Settle(100);
    EXPECT_GT(ScreenShareOf(qRgb(c.r, c.g, c.b)), 0.5) << "the frame cleared to " << c.r << "," << c.g << "," << c.b;
  }
  // There is one canvas: a paint event that names no control draws and presents it too.
  camera->SetClearColour(0, 0, 255);
  Pass({EventKind::ControlPaint, nullptr, 0});
  Settle(100);
  EXPECT_GT(ScreenShareOf(qRgb(0, 0, 255)), 0.5);
  // Freed here so that the camera does not live on into later tests.
  plat::FreeEntity(camera);
}

TEST_F(Dispatch, WaitingDoesNotSpin) {
  // Between ticks the pass sleeps in the toolkit: about two passes (tick, paint) per tick.
  QElapsedTimer t;
  t.start();
  int passes = 0;
  while (t.elapsed() < 320) {
    // Nothing is posted here, so the passes are driven by the window's own timer and the paints it
    // causes.
    EventLoopPass();
    ++passes;
  }
  EXPECT_GT(passes, 5);
  // 120 passes in 320 ms would be one every 2.7 ms; a loop that polls without sleeping would go
  // far beyond that. The lower bound catches a loop that hardly wakes at all.
  EXPECT_LT(passes, 120);
}

}  // namespace
