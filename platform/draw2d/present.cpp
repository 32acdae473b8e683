// The parts of the 2D layer that ask Qt about the current context (kept apart from GLEW).
#include <QOpenGLContext>
#include <QSurface>
#include <QWindow>
#include <cmath>

#include "platform/draw2d/draw2d.h"

namespace plat {

namespace draw2d_internal {
bool ContextCurrent() { return QOpenGLContext::currentContext() != nullptr; }
}  // namespace draw2d_internal

namespace {

std::function<void(bool)>& Presenter() {
  static std::function<void(bool)> p;
  return p;
}

QSize SurfacePixels() {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx || !ctx->surface()) return {};
  QSurface* s = ctx->surface();
  if (s->surfaceClass() == QSurface::Window) {
    auto* w = static_cast<QWindow*>(s);
    const qreal dpr = w->devicePixelRatio();
    return QSize(int(std::lround(w->width() * dpr)), int(std::lround(w->height() * dpr)));
  }
  return s->size();
}

}  // namespace

int GraphicsWidth() { return SurfacePixels().width(); }
int GraphicsHeight() { return SurfacePixels().height(); }

void SetPresenter(std::function<void(bool waitVBlank)> presenter) { Presenter() = std::move(presenter); }

void Flip(bool waitVBlank) {
  if (Presenter()) {
    Presenter()(waitVBlank);
    return;
  }
  // The swap interval belongs to the context's format; without a presenter it decides.
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (ctx && ctx->surface()) ctx->swapBuffers(ctx->surface());
}

}  // namespace plat
