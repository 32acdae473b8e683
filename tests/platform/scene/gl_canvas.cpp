/*
 * Opens a test window with a canvas, reads its pixels and textures back, and draws a plain
 * fixed-function picture of meshes for comparison. The GL calls work on whichever context is
 * current, so a GlCanvas, which makes its own current, has to exist before the readers are used.
 * Pictures are turned over on the way out, because GL counts rows from the bottom and QImage from
 * the top; texture contents keep their row order. Several functions leave bindings and other GL
 * state changed.
 */
#include "tests/platform/scene/gl_canvas.h"

#include <GL/glew.h>

#include <QDir>
#include <QMatrix4x4>
#include <cmath>
#include <cstring>

#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"

namespace render_testing {

// The program's own canvas, so that the tests draw on the context and GL set-up it draws on.
struct GlCanvas::Impl {
  std::unique_ptr<plat::Window> window;
  // Filled in by the window's maker and not deleted here; it stays null if there is no canvas,
  // which Ok() reports.
  plat::Canvas* canvas = nullptr;
};

GlCanvas::GlCanvas(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
  impl_->window = plat::MakeTestWindowWithCanvas(width, height, &impl_->canvas);
  if (impl_->canvas) {
    impl_->canvas->MakeCurrent();
    glViewport(0, 0, width, height);
  }
}

GlCanvas::~GlCanvas() {
  // The body runs before the members are destroyed, so the graphics are closed while the window
  // still exists.
  if (impl_->canvas) impl_->canvas->CloseGraphics();
}

// glGetString gives null when no context is current.
bool GlCanvas::Ok() const { return impl_->canvas && glGetString(GL_VERSION) != nullptr; }

QImage GlCanvas::ReadBack() const {
  QImage img(width_, height_, QImage::Format_RGBA8888);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  // RGB32 carries no alpha, so comparisons of these pictures see colour only. ReadBackBuffer keeps
  // the alpha.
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
    // A level that does not exist has width 0. An 8 x 2 texture with a full chain gives 8 x 2, 4 x
    // 1, 2 x 1 and 1 x 1, then stops. The texture stays bound.
    if (w == 0) break;
    out.emplace_back(w, h);
  }
  return out;
}

int TextureMaxLevel(unsigned glName) {
  GLint level = -1;
  glBindTexture(GL_TEXTURE_2D, glName);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &level);
  glBindTexture(GL_TEXTURE_2D, 0);
  return level;
}

// The size must be that of level 0: glGetTexImage writes the whole level and knows nothing of the
// buffer's length.
std::vector<std::uint32_t> TextureLevel0(unsigned glName, int width, int height) {
  std::vector<std::uint32_t> px(std::size_t(width) * height);
  glBindTexture(GL_TEXTURE_2D, glName);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

std::vector<std::vector<std::uint32_t>> TextureAllLevels(unsigned glName) {
  std::vector<std::vector<std::uint32_t>> out;
  const std::vector<std::pair<int, int>> sizes = TextureLevels(glName);
  glBindTexture(GL_TEXTURE_2D, glName);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (std::size_t level = 0; level < sizes.size(); ++level) {
    out.emplace_back(std::size_t(sizes[level].first) * std::size_t(sizes[level].second));
    glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, out.back().data());
  }
  return out;
}

plat::ImageRef TextureImage(const plat::Texture& texture) {
  plat::ImageRef image = plat::Image::Create(texture.Width(), texture.Height(), plat::PF_RGBA8888);
  if (!image || !texture.GlName(0)) return nullptr;
  const std::vector<std::uint32_t> texels = TextureLevel0(texture.GlName(0), texture.Width(), texture.Height());
  // Copied row by row, so the image's rows need not follow each other without gaps.
  for (int y = 0; y < image->Height(); ++y)
    std::memcpy(image->Row(y), texels.data() + std::size_t(y) * std::size_t(image->Width()),
                std::size_t(image->Width()) * 4);
  return image;
}

namespace {

// QMatrix4x4 reads an array row by row, while these matrices are stored by columns, hence the
// transposition.
QMatrix4x4 FromColumns(const std::array<float, 16>& m) { return QMatrix4x4(m.data()).transposed(); }

void DrawMesh(const plat::Mesh& mesh, const QMatrix4x4& view) {
  const bool blended = mesh.Alpha() < 1;
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A translucent mesh is tested against the depth buffer but does not write to it, so it cannot
    // hide what is drawn after it.
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf((view * FromColumns(mesh.WorldMatrix())).constData());
  const bool vertexColours = (mesh.Fx() & plat::FX_VERTEX_COLOUR) != 0;
  glColor4f(mesh.Red() / 255.f, mesh.Green() / 255.f, mesh.Blue() / 255.f, std::min(1.f, mesh.Alpha()));
  // Surfaces are numbered from 1, so the count itself is the last valid index.
  for (int i = 1; i <= mesh.CountSurfaces(); ++i) {
    const plat::Surface& s = *mesh.GetSurface(i);
    glBegin(GL_TRIANGLES);
    for (const std::uint32_t index : s.Indices()) {
      const plat::Surface::Vertex& v = s.Vertices()[index];
      // In bytes, as the kit's vertex buffers hold colours.
      if (vertexColours)
        glColor4ub(GLubyte(std::lround(v.r * 255)), GLubyte(std::lround(v.g * 255)), GLubyte(std::lround(v.b * 255)),
                   GLubyte(std::lround(v.a * 255)));
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
  }
}

}  // namespace

QImage TwoRenderPicture(const plat::Camera& camera, const std::vector<const plat::Mesh*>& meshes) {
  const std::array<int, 4> vp = camera.Viewport();
  // The viewport counts from the top, GL from the bottom. With a height of 600, a viewport at y
  // 100 that is 200 high starts at 600 - 100 - 200 = 300.
  const int glY = plat::KitHeight() - vp[1] - vp[3];
  glViewport(vp[0], glY, vp[2], vp[3]);
  glScissor(vp[0], glY, vp[2], vp[3]);
  // glClear ignores the viewport; the scissor keeps both clears inside the camera's part of the
  // window.
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(camera.ProjectionMatrix().data());
  QMatrix4x4 flip;
  flip.scale(1, 1, -1);
  // The inverse brings world points into the camera's space, and the flip then turns its forward z
  // into GL's negative z.
  const QMatrix4x4 view = flip * FromColumns(camera.WorldMatrix()).inverted();
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Culling is off, so the winding only decides which polygon mode a triangle gets in the second
  // render.
  glFrontFace(GL_CW);
  std::vector<const plat::Mesh*> order;
  // Opaque meshes come first, so that translucent ones blend over them. Within each group the
  // caller's order stays; null and hidden meshes drop out.
  for (const bool translucent : {false, true})
    for (const plat::Mesh* m : meshes)
      if (m && m->Visible() && (m->Alpha() < 1) == translucent) order.push_back(m);
  for (const plat::Mesh* m : order) DrawMesh(*m, view);
  // The last translucent mesh leaves depth writes off, and the clear below would then do nothing.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  // The second render goes over the colours of the first, with front faces as outlines and back
  // faces filled. The fresh depth buffer keeps the first render from hiding it.
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_BACK, GL_FILL);
  for (const plat::Mesh* m : order) DrawMesh(*m, view);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glFinish();
  QImage image(vp[2], vp[3], QImage::Format_RGBA8888);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadBuffer(GL_BACK);
  glReadPixels(vp[0], glY, vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  return image.mirrored(false, true);
}

void Screenshot(const QImage& image, const QString& name) {
  // Nothing is written unless the variable is set and not empty.
  if (qEnvironmentVariableIsEmpty("RENDER_SHOTS")) return;
  QDir().mkpath("/tmp/render-shots");
  image.save("/tmp/render-shots/" + name + ".png");
}

}  // namespace render_testing
