/*
 * Puts the program's canvas in a test window and copies what GL has drawn or stored back into
 * memory. GL numbers framebuffer rows from the bottom, so both screen reads flip the image, while
 * texture reads keep the stored row order. The free functions need a context made current first,
 * which constructing a GlCanvas does.
 */
#include "tests/platform/scene/gl_canvas.h"

#include <GL/glew.h>

#include <QDir>
#include <cstring>

#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"

namespace render_testing {

// The program's own canvas, so that the tests draw on the context and GL set-up it draws on.
struct GlCanvas::Impl {
  std::unique_ptr<plat::Window> window;
  plat::Canvas* canvas = nullptr;
};

GlCanvas::GlCanvas(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
  impl_->window = plat::MakeTestWindowWithCanvas(width, height, &impl_->canvas);
  // A null canvas still leaves a constructed object, so callers test Ok() before drawing.
  if (impl_->canvas) {
    impl_->canvas->MakeCurrent();
    glViewport(0, 0, width, height);
  }
}

GlCanvas::~GlCanvas() {
  // This body runs before impl_ is destroyed, so graphics close while the window still exists.
  if (impl_->canvas) impl_->canvas->CloseGraphics();
}

bool GlCanvas::Ok() const { return impl_->canvas && glGetString(GL_VERSION) != nullptr; }

void GlCanvas::MakeCurrent() {
  if (impl_->canvas) impl_->canvas->MakeCurrent();
}

void GlCanvas::Swap() {
  if (impl_->canvas) impl_->canvas->Present(false);
}

QImage GlCanvas::ReadBack() const {
  QImage img(width_, height_, QImage::Format_RGBA8888);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  // Converting to RGB32 drops the framebuffer's alpha, leaving only colour to compare.
  return img.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

QImage ReadBackBuffer(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  return image.mirrored(false, true);
}

void FinishGl() { glFinish(); }

std::vector<std::pair<int, int>> TextureLevels(unsigned glName) {
  std::vector<std::pair<int, int>> out;
  glBindTexture(GL_TEXTURE_2D, glName);
  for (int level = 0; level < 20; ++level) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // GL reports width 0 for an undefined level, which ends the chain: a full 8 x 2 texture gives
    // (8,2), (4,1), (2,1), (1,1).
    if (w == 0) break;
    out.emplace_back(w, h);
  }
  return out;
}

// The size must be that of level 0, since glGetTexImage writes the whole level without being told
// the buffer's length.
std::vector<std::uint32_t> TextureLevel0(unsigned glName, int width, int height) {
  std::vector<std::uint32_t> px(std::size_t(width) * height);
  glBindTexture(GL_TEXTURE_2D, glName);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

plat::ImageRef TextureImage(const plat::Texture& texture) {
  plat::ImageRef image = plat::Image::Create(texture.Width(), texture.Height(), plat::PF_RGBA8888);
  if (!image || !texture.GlName(0)) return nullptr;
  const std::vector<std::uint32_t> texels = TextureLevel0(texture.GlName(0), texture.Width(), texture.Height());
  for (int y = 0; y < image->Height(); ++y)
    std::memcpy(image->Row(y), texels.data() + std::size_t(y) * std::size_t(image->Width()),
                std::size_t(image->Width()) * 4);
  return image;
}

void Screenshot(const QImage& image, const QString& name) {
  // An empty value counts as unset.
  if (qEnvironmentVariableIsEmpty("RENDER_SHOTS")) return;
  QDir().mkpath("/tmp/render-shots");
  image.save("/tmp/render-shots/" + name + ".png");
}

}  // namespace render_testing
