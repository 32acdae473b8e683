#pragma once
// The main window, the OpenGL canvas, the event queue, timers and the desktop.
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "platform/gui/controls.h"

namespace plat {

class Window : public Control {
 public:
  virtual void SetStatusText(const QString& text) = 0;
  virtual QString StatusText() const = 0;
  virtual int OuterWidth() const = 0;
  virtual int OuterHeight() const = 0;
  virtual void SetIcon(const QImage& icon) = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual bool IsMinimized() const = 0;
  // Comparable with GetActiveWindow().
  virtual quintptr NativeHandle() const = 0;
};

// The OpenGL canvas. Its context is a compatibility profile with a depth buffer, GLEW is
// initialised on it, and it stays current on the GUI thread.
class Canvas : public Control {
 public:
  virtual void MakeCurrent() = 0;
  // Shows the back buffer, waiting for the vertical blank or not.
  virtual void Present(bool waitVBlank) = 0;
  virtual void CloseGraphics() = 0;
  // Whether what the canvas draws can be seen now: false while its window is minimised or
  // otherwise not exposed (unmapped, or before it was first shown).
  virtual bool Shown() const = 0;
};

// The native handle of the active top-level window, 0 when another program's is active.
quintptr GetActiveWindow();
// Tests fix the active window; an empty function restores the real one.
void SetActiveWindowOverride(std::function<quintptr()> active);

struct DisplayMode {
  int width, height, depth, hertz;
};
int DesktopWidth();
int DesktopHeight();
// The longest side, in pixels, that the GL driver draws a canvas's viewport with: the smaller
// of its two largest viewport sides, asked once of a context of the canvas's format; 0 when
// no such context can be made.
int LargestViewportSide();
// The desktop without the task bar.
int WorkAreaWidth();
int WorkAreaHeight();
QVector<DisplayMode> DisplayModes();
// Tests give the mode list that the resolution box is filled from.
void SetDisplayModesOverride(const QVector<DisplayMode>* modes);

enum class EventKind {
  None,
  AppSuspend,
  AppResume,
  AppTerminate,
  WindowClose,
  TimerTick,
  ControlAction,
  ControlSelect,
  ControlPaint,
  KeyDown,
  Other,
};

struct Event {
  EventKind kind = EventKind::None;
  const void* source = nullptr;  // the control or timer that raised it
  int data = 0;                  // slider value, list or combo-box index
};

class Timer {
 public:
  virtual ~Timer() = default;
  virtual int PeriodMs() const = 0;
};

// Starts the native GUI driver; call once before any window exists.
void StartGui();
// A periodic timer posting tick events: period trunc(1000 / hertz) ms.
std::unique_ptr<Timer> CreateTimer(int hertz);
// Blocks until the next event. Ticks and paints are coalesced: at most one pending tick per
// timer and one pending paint per canvas.
Event WaitEvent();
// The next queued event without blocking (kind None when there is none).
Event PollEvent();
// Queues an event as the platform would (tests, and suspend/resume from the toolkit).
void PostEvent(const Event& event);

// Log and status-bar text that arrives during blocking work is painted at most every
// kOutputPaintMs milliseconds. This paints what is still held back; the event queue does
// so whenever it is asked for an event, and every message dialog before it shows.
// Blocking waits of the platform layer (network, sleeps) call it first (platform/system/waiting.h).
constexpr int kOutputPaintMs = 40;
void ShowPendingOutput();
// The output that changes while one lives is painted together, when it is due, once the last
// one ends: a log line and its status-bar text.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

// Builds the controls of the launcher's window.
struct ControlRect {
  int left, top, width, height;
};
// A window whose client area (where the controls go, above the status bar) is clientWidth x
// clientHeight, whatever frame the window manager adds; its outer size follows from the frame
// and the status bar. (left, top) is where its frame's top left corner goes, used as given.
std::unique_ptr<Window> CreateMainWindow(const QString& title, int left, int top, int clientWidth, int clientHeight);
std::unique_ptr<TextArea> CreateTextArea(Window& parent, ControlRect r, Layout layout);
std::unique_ptr<Slider> CreateSlider(Window& parent, ControlRect r, Layout layout);
std::unique_ptr<Label> CreateLabel(Window& parent, ControlRect r, const QString& text, Layout layout);
std::unique_ptr<Panel> CreatePanel(Window& parent, ControlRect r, Layout layout);
std::unique_ptr<Button> CreateRadioButton(Window& parent, ControlRect r, const QString& text, Layout layout);
std::unique_ptr<Button> CreatePushButton(Window& parent, ControlRect r, const QString& text, Layout layout);
std::unique_ptr<ComboBox> CreateComboBox(Window& parent, ControlRect r, Layout layout);
std::unique_ptr<Control> CreateGroupFrame(Window& parent, ControlRect r, const QString& title, Layout layout);
std::unique_ptr<ListBox> CreateListBox(Window& parent, ControlRect r, Layout layout);
std::unique_ptr<Canvas> CreateCanvas(Window& parent, ControlRect r, Layout layout);

}  // namespace plat
