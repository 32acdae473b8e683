#include "tests/platform/scene/gl_canvas.h"

#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>

namespace render_testing {

namespace {
QGuiApplication* App() {
  if (QGuiApplication::instance()) return nullptr;
  static int argc = 1;
  static char name[] = "render-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app;
}
}  // namespace

struct GlCanvas::Impl {
  QWindow window;
  QOpenGLContext context;
};

GlCanvas::GlCanvas(int width, int height) : width_(width), height_(height) {
  App();
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  impl_ = std::make_unique<Impl>();
  impl_->window.setSurfaceType(QSurface::OpenGLSurface);
  impl_->window.setFormat(format);
  impl_->window.resize(width, height);
  impl_->window.create();
  impl_->context.setFormat(format);
  // The first viewport is whatever size the window had when the context met it.
  if (impl_->context.create() && impl_->context.makeCurrent(&impl_->window))
    impl_->context.functions()->glViewport(0, 0, width, height);
}

GlCanvas::~GlCanvas() {
  if (impl_ && impl_->context.isValid()) impl_->context.doneCurrent();
}

bool GlCanvas::Ok() const { return impl_ && impl_->context.isValid() && QOpenGLContext::currentContext(); }

void GlCanvas::MakeCurrent() { impl_->context.makeCurrent(&impl_->window); }

void GlCanvas::Swap() { impl_->context.swapBuffers(&impl_->window); }

QImage GlCanvas::ReadBack() const {
  QImage img(width_, height_, QImage::Format_RGBA8888);
  QOpenGLFunctions* f = impl_->context.functions();
  f->glFinish();
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  return img.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

void Screenshot(const QImage& image, const QString& name) {
  if (qEnvironmentVariableIsEmpty("RENDER_SHOTS")) return;
  QDir().mkpath("/tmp/render-shots");
  image.save("/tmp/render-shots/" + name + ".png");
}

}  // namespace render_testing
