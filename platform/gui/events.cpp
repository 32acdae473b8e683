// The native GUI driver, the event queue, timers and the active window.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "platform/gui/gui_internal.h"
#include "platform/gui/window.h"
#include "platform/input/feed.h"
#include "platform/system/waiting.h"

namespace plat {

namespace {

std::deque<Event>& Queue() {
  static std::deque<Event> q;
  return q;
}

std::function<quintptr()>& ActiveOverride() {
  static std::function<quintptr()> f;
  return f;
}

// Sees every event of the application before its receiver does.
class AppFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Quit:
        // A request to end the application is the program's to answer, not the toolkit's.
        if (receiver == QCoreApplication::instance()) {
          PostEvent(Event{EventKind::AppTerminate, nullptr, 0});
          return true;
        }
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // A key event reaches the native window first and is then passed to the focus
        // widget; counting it at the window counts it once.
        if (receiver->isWindowType()) {
          const auto* k = static_cast<QKeyEvent*>(e);
          const int vk = input_feed::VirtualKeyFromQt(k->key());
          if (vk == 0) break;
          if (e->type() == QEvent::KeyPress) {
            input_feed::KeyPressed(vk, k->isAutoRepeat());
            if (!k->isAutoRepeat()) PostEvent(Event{EventKind::KeyDown, nullptr, vk});
          } else if (!k->isAutoRepeat()) {
            input_feed::KeyReleased(vk);
          }
        }
        break;
      default:
        break;
    }
    return false;
  }
};

class QtTimer : public Timer {
 public:
  explicit QtTimer(int hertz) {
    period_ = hertz > 0 ? 1000 / hertz : 1000;
    if (period_ < 1) period_ = 1;
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(period_);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      PostEvent(Event{EventKind::TimerTick, static_cast<const Timer*>(this), 0});
    });
    timer_.start();
  }
  int PeriodMs() const override { return period_; }

 private:
  QTimer timer_;
  int period_ = 16;
};

bool Coalesces(EventKind kind) { return kind == EventKind::TimerTick || kind == EventKind::ControlPaint; }

// Whoever asks for an event has finished its blocking work: what it logged shows now.
void DeliverToolkitEvents() {
  ShowPendingOutput();
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The window is laid out in exact device pixels and sized from the screen's pixels, as the
// game's resolution is. The toolkit's scaling of a high-DPI desktop (Xft.dpi, QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS) would stretch that layout past the screen, and fonts sized for the
// desktop's DPI would overflow their controls: the toolkit starts unscaled, with fonts at 96 DPI.
// The environment is put back once it has been read, so that the programs we start keep the
// user's settings.
class UnscaledStart {
 public:
  UnscaledStart() {
    Set("QT_ENABLE_HIGHDPI_SCALING", "0");
    Set("QT_FONT_DPI", "96");
    Set("QT_SCALE_FACTOR", nullptr);
    Set("QT_SCREEN_SCALE_FACTORS", nullptr);
    Set("QT_USE_PHYSICAL_DPI", nullptr);
  }
  ~UnscaledStart() {
    for (const Saved& v : saved_) {
      if (v.present)
        qputenv(v.name, v.value);
      else
        qunsetenv(v.name);
    }
  }
  UnscaledStart(const UnscaledStart&) = delete;
  UnscaledStart& operator=(const UnscaledStart&) = delete;

 private:
  struct Saved {
    const char* name;
    bool present;
    QByteArray value;
  };
  void Set(const char* name, const char* value) {
    saved_.push_back(Saved{name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    if (value)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  std::vector<Saved> saved_;
};

}  // namespace

void StartGui() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "brakmoor";
  static char* argv[] = {name, nullptr};
  QApplication* app = nullptr;
  {
    const UnscaledStart unscaled;
    app = new QApplication(argc, argv);  // lives for the whole run
  }
  QApplication::setQuitOnLastWindowClosed(false);
  app->installEventFilter(new AppFilter(app));
  SetBlockingWaitHandler(ShowPendingOutput);
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
    static bool active = false;
    const bool nowActive = state == Qt::ApplicationActive;
    if (nowActive == active) return;
    active = nowActive;
    PostEvent(Event{nowActive ? EventKind::AppResume : EventKind::AppSuspend, nullptr, 0});
  });
}

std::unique_ptr<Timer> CreateTimer(int hertz) { return std::make_unique<QtTimer>(hertz); }

void PostEvent(const Event& event) {
  std::deque<Event>& q = Queue();
  if (Coalesces(event.kind)) {
    for (const Event& e : q)
      if (e.kind == event.kind && e.source == event.source) return;
  }
  q.push_back(event);
}

Event PollEvent() {
  DeliverToolkitEvents();
  std::deque<Event>& q = Queue();
  if (q.empty()) return Event{};
  Event e = q.front();
  q.pop_front();
  return e;
}

Event WaitEvent() {
  DeliverToolkitEvents();
  std::deque<Event>& q = Queue();
  while (q.empty()) {
    // Without a toolkit nothing could ever arrive.
    if (!QCoreApplication::instance()) return Event{};
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  Event e = q.front();
  q.pop_front();
  return e;
}

void SetActiveWindowOverride(std::function<quintptr()> active) { ActiveOverride() = std::move(active); }

quintptr GetActiveWindow() {
  if (ActiveOverride()) return ActiveOverride()();
  if (!qGuiApp) return 0;
  QWindow* top = detail::TopLevelOf(QGuiApplication::focusWindow());
  return top ? quintptr(top->winId()) : 0;
}

namespace detail {

QWindow* TopLevelOf(QWindow* window) {
  while (window && window->parent()) window = window->parent();
  return window;
}

void WaitExposed(QWindow* window, int timeoutMs) {
  if (!window || !QCoreApplication::instance()) return;
  QElapsedTimer t;
  t.start();
  while (!window->isExposed() && t.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window->isExposed()) QThread::msleep(2);
  }
}

}  // namespace detail

}  // namespace plat
