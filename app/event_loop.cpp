#include "app/event_loop.h"

#include <algorithm>

#include "base/state.h"
#include "base/text.h"
#include "base/window.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"

#include "catalogue/map_list.h"
#include "catalogue/selection.h"
#include "launch/cache.h"
#include "launch/etkey.h"
#include "launch/launch.h"
#include "platform/process/child_process.h"
#include "preview/overlay_math.h"
#include "preview/renderer.h"

namespace {

// The null test matters while a control has not been built: its global is null then, and an event
// without a source would otherwise match it.
bool Is(const plat::Event& e, const void* control) { return control && e.source == control; }

void StartGame() { LaunchGame(); }

void SuspendHandling() {
  if (Settings.SleepET != 0 && Launch.GameProcess) {
    // Nothing else runs meanwhile: the window neither repaints nor reacts.
    do {
      plat::Delay(1);
    } while (Launch.GameProcess->Running());
    if (Controls.MainWindow) Controls.MainWindow->Restore();
  }
  plat::DeleteFile(QStringLiteral("Brakmoor.cmd"));
}

void TickHandling() {
  // A canvas that cannot be seen gets no paint: its frame runs undrawn at the end of the tick,
  // where the paint would have come, without another pass through the toolkit.
  const bool seen = !Controls.MainCanvas || Controls.MainCanvas->Shown();
  if (Controls.MainCanvas && seen) Controls.MainCanvas->Redraw();
  Animation.PulseAngle = overlay_math::TurnAngle(Animation.PulseAngle, 8.0f);
  Animation.ResetSpinAngle = overlay_math::SpinAfterTick(Animation.ResetSpinAngle);
  Animation.WobbleAngle = overlay_math::TurnAngle(Animation.WobbleAngle, 5.0f);
  if (Controls.MainCanvas && Controls.MainCanvas->HasFocus() && Controls.MapListBox) Controls.MapListBox->Focus();
  if (!seen) AdvanceUnseenFrame();
}

void BotSliderAction(int value) {
  Launch.BotIndex = std::clamp(value, 0, int(BotCounts.size()) - 1);
  ShowBotIndex(false);
}

void ResolutionAction() {
  if (!Controls.ResolutionBox) return;
  const int index = Controls.ResolutionBox->SelectedIndex();
  if (index < 0 || index >= int(Launch.ResolutionTexts.size())) return;
  const QString& text = Launch.ResolutionTexts[size_t(index)];
  const qsizetype p = text.indexOf(QLatin1Char('x'));
  if (p < 0) return;
  Launch.GameWidth = TextToInt(text.left(p));
  Launch.GameHeight = TextToInt(text.mid(p + 1));
}

void ControlAction(const plat::Event& e) {
  if (Is(e, Controls.BotSlider)) {
    BotSliderAction(e.data);
  } else if (Is(e, Controls.ResolutionBox)) {
    ResolutionAction();
  } else if (Is(e, Controls.FullscreenButton)) {
    Launch.GameFullscreen = 1;
  } else if (Is(e, Controls.WindowedButton)) {
    Launch.GameFullscreen = 0;
  } else if (Is(e, Controls.MapListBox)) {
    StartGame();
  } else if (Is(e, Controls.ClearCacheButton)) {
    if (plat::Proceed(QStringLiteral("Cache folder will be cleared!\nAre you sure?"), plat::DialogIcon::Warning) == 1) {
      ClearCache();
    }
  } else if (Is(e, Controls.NewEtkeyButton)) {
    CreateEtkey();
  }
}

void SelectionHandling(int index) {
  if (Settings.CacheMode == 0) {
    for (const auto& record : MapList.Records()) {
      record->image.reset();
      record->commandmap.reset();
    }
  }
  SelectMap(index);
}

void PaintHandling() {
  // A minimised or hidden window shows no frame: its cost would be the same as a seen one's.
  if (Controls.MainCanvas && !Controls.MainCanvas->Shown()) {
    AdvanceUnseenFrame();
    return;
  }
  RenderFrame();
  if (Controls.MainCanvas) Controls.MainCanvas->Present(true);
}

}  // namespace

int ExitConfirm() {
  if (plat::Confirm(QStringLiteral("Are you sure you want to exit?"), plat::DialogIcon::Information) == 1) {
    if (Controls.MainCanvas) Controls.MainCanvas->CloseGraphics();
    plat::EndProcess(0);
  }
  return 0;
}

void PollKeys() {
  if (!Controls.MainWindow || plat::GetActiveWindow() != Controls.MainWindow->NativeHandle()) return;
  if (plat::GetAsyncKeyState(plat::VK_Escape) != 0) ExitConfirm();
  // Enter is asked only while the list has the focus, and counts once per press: a key
  // still held on the next pass would otherwise meet the game it just started and be refused.
  if (Controls.MapListBox && Controls.MapListBox->HasFocus() && (plat::GetAsyncKeyState(plat::VK_Enter) & 0x0001) != 0)
    StartGame();
}

void DispatchEvent(const plat::Event& e) {
  using plat::EventKind;
  switch (e.kind) {
    case EventKind::AppSuspend:
      SuspendHandling();
      break;
    case EventKind::AppResume:
      if (Controls.MapListBox) Controls.MapListBox->Focus();
      break;
    case EventKind::WindowClose:
    case EventKind::AppTerminate:
      ExitConfirm();
      break;
    case EventKind::TimerTick:
      if (Is(e, Controls.FrameTimer)) TickHandling();
      break;
    case EventKind::ControlAction:
      ControlAction(e);
      break;
    case EventKind::ControlSelect:
      if (Is(e, Controls.MapListBox)) SelectionHandling(e.data);
      break;
    case EventKind::ControlPaint:
      PaintHandling();
      break;
    default:
      break;
  }
}

void EventLoopPass() {
  PollKeys();
  DispatchEvent(plat::WaitEvent());
}

void RunEventLoop() {
  for (;;) EventLoopPass();
}
