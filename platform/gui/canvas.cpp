// The OpenGL canvas: a native window with its own context inside the window's client area.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "platform/gui/gl_setup.h"
#include "platform/gui/gui_internal.h"
#include "platform/gui/window.h"
#include "platform/input/feed.h"

namespace plat {

namespace {

// Shared by the window, its context and the probe in LargestViewportSide. The 2D layer uses
// glBegin and the matrix stack, which a core profile does not have.
QSurfaceFormat CanvasFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  f.setSwapInterval(1);
  return f;
}

int ButtonNumber(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 3;
    default:
      return 0;
  }
}

// Turns the native window's Qt events into posted ControlPaint events and input feed calls. It
// draws nothing itself.
class CanvasWindow : public QWindow {
 public:
  explicit CanvasWindow(const Canvas* owner) : owner_(owner) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(CanvasFormat());
  }

 protected:
  void exposeEvent(QExposeEvent*) override {
    // A native child is told it is exposed also while its top-level window is minimised.
    if (isExposed() && owner_->Shown()) PostEvent(Event{EventKind::ControlPaint, owner_, 0});
  }
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::UpdateRequest:
        PostEvent(Event{EventKind::ControlPaint, owner_, 0});
        break;
      case QEvent::Enter:
        // Entering carries a position of its own, so the pointer is known before its first move.
        Moved(static_cast<QEnterEvent*>(e));
        break;
      case QEvent::Leave:
        // A pointer that jumps off the canvas sends no last move: its last position would
        // stay over the overlay.
        input_feed::MouseLeft();
        break;
      default:
        break;
    }
    // The base class still gets every event, as it is what calls the expose and mouse handlers
    // here.
    return QWindow::event(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override { Moved(e); }
  void mousePressEvent(QMouseEvent* e) override {
    // The position goes first, so the button change is reported where it happened.
    Moved(e);
    input_feed::MouseButton(ButtonNumber(e->button()), true);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Moved(e);
    input_feed::MouseButton(ButtonNumber(e->button()), false);
  }

 private:
  static void Moved(QSinglePointEvent* e) {
    const QPointF p = e->position();
    // The conversion drops the fraction: 10.8 becomes 10.
    input_feed::MouseMoved(int(p.x()), int(p.y()));
  }
  const Canvas* owner_;
};

class QtCanvas : public Canvas {
 public:
  ~QtCanvas() override {
    // The context is released while its window still exists. Deleting the container then deletes
    // the window it embeds; if Qt has already deleted the container along with its parent, the
    // pointer is null and nothing happens.
    CloseGraphics();
    delete container_.data();
  }

  bool Build(Window& parent, ControlRect r, Layout layout) {
    window_ = new CanvasWindow(this);
    container_ = QWidget::createWindowContainer(window_, detail::ClientArea(parent));
    container_->setFocusPolicy(Qt::StrongFocus);
    detail::PlaceControl(parent, container_, r, layout);
    // A context can be made current only on a window that has a platform window behind it.
    if (!window_->handle()) window_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(CanvasFormat());
    if (!context_->create()) {
      std::fprintf(stderr, "canvas: no OpenGL context\n");
      // With context_ null, MakeCurrent, Present and CloseGraphics do nothing.
      context_.reset();
      return false;
    }
    // A present before the first expose would go nowhere visible.
    detail::WaitExposed(window_, 2000);
    if (!context_->makeCurrent(window_)) {
      std::fprintf(stderr, "canvas: the OpenGL context cannot be made current\n");
      return false;
    }
    QString error;
    // GLEW looks up functions through the current context, so this has to follow makeCurrent. A
    // failure is only printed, and Build still succeeds.
    if (!gl_setup::InitGlew(&error)) std::fprintf(stderr, "canvas: GLEW: %s\n", error.toLocal8Bit().constData());
    gl_setup::SetSwapInterval(1);
    interval_ = 1;
    return true;
  }

  int Left() const override { return container_ ? container_->x() : 0; }
  int Top() const override { return container_ ? container_->y() : 0; }
  int Width() const override { return container_ ? container_->width() : 0; }
  int Height() const override { return container_ ? container_->height() : 0; }
  void SetText(const QString&) override {}
  QString Text() const override { return {}; }
  void Focus() override {
    if (window_ && container_) window_->requestActivate();
  }
  bool HasFocus() const override { return window_ && container_ && QGuiApplication::focusWindow() == window_; }
  void Redraw() override { PostEvent(Event{EventKind::ControlPaint, static_cast<const Canvas*>(this), 0}); }

  void MakeCurrent() override {
    if (context_ && window_ && container_) context_->makeCurrent(window_);
  }
  void Present(bool waitVBlank) override {
    if (!context_ || !window_ || !container_) return;
    // The swap interval applies to the current context, so the context is made current before the
    // interval is changed.
    if (QOpenGLContext::currentContext() != context_.get()) context_->makeCurrent(window_);
    const int want = waitVBlank ? 1 : 0;
    // interval_ remembers the last value set, so frames with an unchanged wait skip the call.
    if (want != interval_) {
      gl_setup::SetSwapInterval(want);
      interval_ = want;
    }
    context_->swapBuffers(window_);
    detail::ShowDueOutput();
  }
  bool Shown() const override {
    if (!window_ || !container_ || !window_->isExposed()) return false;
    // A native child keeps its own exposed state when its top-level window is unmapped.
    const QWindow* top = detail::TopLevelOf(window_);
    return top && top->isExposed() && !(top->windowStates() & Qt::WindowMinimized);
  }
  // May be called more than once; the canvas keeps its window and size but presents nothing
  // afterwards.
  void CloseGraphics() override {
    if (!context_) return;
    if (QOpenGLContext::currentContext() == context_.get()) context_->doneCurrent();
    context_.reset();
  }

 private:
  // Both objects belong to Qt's parent chain and can go before this canvas. QPointer then turns
  // null, which the methods check.
  QPointer<QWidget> container_;
  QPointer<CanvasWindow> window_;
  std::unique_ptr<QOpenGLContext> context_;
  // -1 equals neither 0 nor 1, so the first Present sets the interval if Build did not get that
  // far.
  int interval_ = -1;
};

}  // namespace

// Asks a temporary off-screen context once and keeps the answer. A failed probe is kept as 0,
// while a call before the application object exists returns 0 without being remembered.
int LargestViewportSide() {
  if (!qGuiApp) return 0;
  static int side = -1;
  if (side >= 0) return side;
  side = 0;
  QOpenGLContext* const previous = QOpenGLContext::currentContext();
  QSurface* const previousSurface = previous ? previous->surface() : nullptr;
  QOffscreenSurface surface;
  surface.setFormat(CanvasFormat());
  surface.create();
  QOpenGLContext context;
  context.setFormat(CanvasFormat());
  if (surface.isValid() && context.create() && context.makeCurrent(&surface)) {
    side = gl_setup::MaxViewportSide();
    context.doneCurrent();
  }
  // The probe replaced the thread's current context, so the caller's is put back.
  if (previous && previousSurface) previous->makeCurrent(previousSurface);
  return side;
}

// Never null: the canvas is returned even when Build fails.
std::unique_ptr<Canvas> CreateCanvas(Window& parent, ControlRect r, Layout layout) {
  auto c = std::make_unique<QtCanvas>();
  c->Build(parent, r, layout);
  return c;
}

}  // namespace plat
