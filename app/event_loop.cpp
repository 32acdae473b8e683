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

bool Is(const plat::Event& e, const void* control) { return control && e.source == control; }

void StartGame() { LaunchGame(); }

void SuspendHandling() {
  if (SleepET != 0 && GameProcess) {
    // Nothing else runs meanwhile: the window neither repaints nor reacts.
    do {
      plat::Delay(1);
    } while (GameProcess->Running());
    if (MainWindow) MainWindow->Restore();
  }
  plat::DeleteFile(QStringLiteral("Brakmoor.cmd"));
}

void TickHandling() {
  // A canvas that cannot be seen gets no paint: its frame runs undrawn at the end of the tick,
  // where the paint would have come, without another pass through the toolkit.
  const bool seen = !MainCanvas || MainCanvas->Shown();
  if (MainCanvas && seen) MainCanvas->Redraw();
  PulseAngle = overlay_math::TurnAngle(PulseAngle, 8.0f);
  ResetSpinAngle = overlay_math::SpinAfterTick(ResetSpinAngle);
  WobbleAngle = overlay_math::TurnAngle(WobbleAngle, 5.0f);
  if (MainCanvas && MainCanvas->HasFocus() && MapListBox) MapListBox->Focus();
  if (!seen) AdvanceUnseenFrame();
}

void BotSliderAction(int value) {
  BotIndex = std::clamp(value, 0, int(BotCounts.size()) - 1);
  ShowBotIndex(false);
}

void ResolutionAction() {
  if (!ResolutionBox) return;
  const int index = ResolutionBox->SelectedIndex();
  if (index < 0 || index >= int(ResolutionTexts.size())) return;
  const QString& text = ResolutionTexts[size_t(index)];
  const qsizetype p = text.indexOf(QLatin1Char('x'));
  if (p < 0) return;
  GameWidth = TextToInt(text.left(p));
  GameHeight = TextToInt(text.mid(p + 1));
}

void ControlAction(const plat::Event& e) {
  if (Is(e, BotSlider)) {
    BotSliderAction(e.data);
  } else if (Is(e, ResolutionBox)) {
    ResolutionAction();
  } else if (Is(e, FullscreenButton)) {
    GameFullscreen = 1;
  } else if (Is(e, WindowedButton)) {
    GameFullscreen = 0;
  } else if (Is(e, MapListBox)) {
    StartGame();
  } else if (Is(e, ClearCacheButton)) {
    if (plat::Proceed(QStringLiteral("Cache folder will be cleared!\nAre you sure?"), plat::DialogIcon::Warning) == 1) {
      ClearCache();
    }
  } else if (Is(e, NewEtkeyButton)) {
    CreateEtkey();
  }
}

void SelectionHandling(int index) {
  if (CacheMode == 0) {
    for (const auto& record : MapList.Records()) {
      record->image.reset();
      record->commandmap.reset();
    }
  }
  SelectMap(index);
}

void PaintHandling() {
  // A minimised or hidden window shows no frame: its cost would be the same as a seen one's.
  if (MainCanvas && !MainCanvas->Shown()) {
    AdvanceUnseenFrame();
    return;
  }
  RenderFrame();
  if (MainCanvas) MainCanvas->Present(true);
}

}  // namespace

int ExitConfirm() {
  if (plat::Confirm(QStringLiteral("Are you sure you want to exit?"), plat::DialogIcon::Information) == 1) {
    if (MainCanvas) MainCanvas->CloseGraphics();
    plat::EndProcess(0);
  }
  return 0;
}

void PollKeys() {
  if (!MainWindow || plat::GetActiveWindow() != MainWindow->NativeHandle()) return;
  if (plat::GetAsyncKeyState(plat::VK_Escape) != 0) ExitConfirm();
  // Enter is asked only while the list has the focus, and counts once per press: a key
  // still held on the next pass would otherwise meet the game it just started and be refused.
  if (MapListBox && MapListBox->HasFocus() && (plat::GetAsyncKeyState(plat::VK_Enter) & 0x0001) != 0) StartGame();
}

void DispatchEvent(const plat::Event& e) {
  using plat::EventKind;
  switch (e.kind) {
    case EventKind::AppSuspend:
      SuspendHandling();
      break;
    case EventKind::AppResume:
      if (MapListBox) MapListBox->Focus();
      break;
    case EventKind::WindowClose:
    case EventKind::AppTerminate:
      ExitConfirm();
      break;
    case EventKind::TimerTick:
      if (Is(e, FrameTimer)) TickHandling();
      break;
    case EventKind::ControlAction:
      ControlAction(e);
      break;
    case EventKind::ControlSelect:
      if (Is(e, MapListBox)) SelectionHandling(e.data);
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
