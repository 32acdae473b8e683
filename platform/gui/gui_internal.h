#pragma once
// Shared between the files of the GUI layer; nothing outside platform/gui includes this.
#include <QWidget>
#include <QWindow>

#include "platform/gui/window.h"

namespace plat::detail {

// The widget that holds the controls: the window's client area above the status bar.
QWidget* ClientArea(Window& window);
// Sets the control's rectangle in client pixels, shows it and anchors it.
void PlaceControl(Window& window, QWidget* widget, ControlRect r, Layout layout);
// The window keeps a control alive with itself (test windows).
void Adopt(Window& window, std::unique_ptr<Control> control);

// Focus inside our own top-level windows, also while the application is not active.
bool WidgetHasFocus(const QWidget* widget);
void FocusWidget(QWidget* widget);
QWindow* TopLevelOf(QWindow* window);

// Runs the toolkit until the window is exposed or the time is up.
void WaitExposed(QWindow* window, int timeoutMs);

// A control whose new content is painted at a limited rate: during blocking work every
// repaint is a round trip to the display server, and a log line may come every few
// microseconds. Its content is always current; only the painting waits.
class DeferredOutput {
 public:
  DeferredOutput() = default;
  DeferredOutput(const DeferredOutput&) = delete;
  DeferredOutput& operator=(const DeferredOutput&) = delete;
  virtual ~DeferredOutput();
  // Puts the held-back content on the widget and paints it now.
  virtual void ShowPending() = 0;
};
// New content waits: painted at once when the last painting was long enough ago, else by a
// later call or by ShowPendingOutput().
void OutputChanged(DeferredOutput* output);
// Paints what waits when the last painting was long enough ago: for frames shown in the
// middle of blocking work, so that its last lines do not wait for its end.
void ShowDueOutput();

}  // namespace plat::detail
