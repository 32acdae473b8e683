#pragma once
// A real OpenGL surface for rendering tests: the program's canvas in a window of its own, its
// context made current. Needs a display (run under Xvfb).
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/scene/scene.h"

namespace render_testing {

class GlCanvas {
 public:
  GlCanvas(int width, int height);
  ~GlCanvas();
  GlCanvas(const GlCanvas&) = delete;
  GlCanvas& operator=(const GlCanvas&) = delete;

  bool Ok() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The back buffer as drawn so far, row 0 at the top.
  QImage ReadBack() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_, height_;
};

// The tests' only GL calls, so that the layers above the drawing ones include no GL header.
// All act on the current context.
// The back buffer as drawn so far, row 0 at the top, as RGBA8888.
QImage ReadBackBuffer(int width, int height);
// Waits until the GL commands given so far have been carried out.
void FinishGl();
// (width, height) of every uploaded level of a GL texture, and the pixels of its level 0 as
// 0xAABBGGRR words.
std::vector<std::pair<int, int>> TextureLevels(unsigned glName);
std::vector<std::uint32_t> TextureLevel0(unsigned glName, int width, int height);
// GL_TEXTURE_MAX_LEVEL of a texture: set before level 0 goes up, it lets GL allocate the
// whole chain at once instead of level 0 alone and everything again at the next level.
int TextureMaxLevel(unsigned glName);
// The pixels of every uploaded level of a GL texture, level 0 first, as 0xAABBGGRR words.
std::vector<std::vector<std::uint32_t>> TextureAllLevels(unsigned glName);
// Level 0 of a texture's first frame as GL holds it, in RGBA8888: what drawing it shows.
plat::ImageRef TextureImage(const plat::Texture& texture);

// The picture that two renders through the fixed-function pipeline give, for comparing the
// kit's frames with: the shown meshes drawn filled into the camera's viewport over black, the
// depth cleared, then drawn again with their front faces outlined and their back faces filled
// (the polygon mode). Each render draws the opaque meshes before the translucent ones, both
// sides of every triangle, unlit, through the camera's projection and place. The viewport as
// drawn, row 0 at the top.
QImage TwoRenderPicture(const plat::Camera& camera, const std::vector<const plat::Mesh*>& meshes);

// Writes a screenshot to /tmp/render-shots/<name>.png when RENDER_SHOTS is set.
void Screenshot(const QImage& image, const QString& name);

// Colour of a pixel as 0xRRGGBB.
inline unsigned Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

}  // namespace render_testing
