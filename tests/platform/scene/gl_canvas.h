#pragma once
// A real OpenGL surface for rendering tests: the program's canvas in a window of its own, its
// context made current. Needs a display (run under Xvfb).
#include <QImage>
#include <QString>
#include <memory>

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
  void MakeCurrent();
  void Swap();
  // The back buffer as drawn so far, row 0 at the top.
  QImage ReadBack() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_, height_;
};

// Writes a screenshot to /tmp/render-shots/<name>.png when RENDER_SHOTS is set.
void Screenshot(const QImage& image, const QString& name);

// Colour of a pixel as 0xRRGGBB.
inline unsigned Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

}  // namespace render_testing
