#pragma once
// The double-precision bilinear resize the image layer used before its integer filter: the
// reference that the integer filter is measured against (tests and benchmarks only).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace testing_support {

inline plat::ImageRef ReferenceResize(const plat::Image& src, int w, int h) {
  auto out = plat::Image::Create(w, h, src.Format(), 4);
  if (!out) return nullptr;
  const int bpp = plat::BytesPerPixel(src.Format());
  const int width = src.Width(), height = src.Height();
  const double fx = double(width) / w, fy = double(height) / h;
  for (int y = 0; y < h; ++y) {
    const double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(height - 1));
    const int y0 = int(sy), y1 = std::min(y0 + 1, height - 1);
    const double ty = sy - y0;
    const std::uint8_t* r0 = src.Row(y0);
    const std::uint8_t* r1 = src.Row(y1);
    std::uint8_t* d = out->Row(y);
    for (int x = 0; x < w; ++x) {
      const double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(width - 1));
      const int x0 = int(sx), x1 = std::min(x0 + 1, width - 1);
      const double tx = sx - x0;
      for (int c = 0; c < bpp; ++c) {
        const double top = r0[x0 * bpp + c] * (1 - tx) + r0[x1 * bpp + c] * tx;
        const double bottom = r1[x0 * bpp + c] * (1 - tx) + r1[x1 * bpp + c] * tx;
        d[x * bpp + c] = std::uint8_t(std::clamp(top * (1 - ty) + bottom * ty + 0.5, 0.0, 255.0));
      }
    }
  }
  return out;
}

// The levels a texture upload makes of an image: power-of-two sides first, then halving each
// side above 1 down to 1 x 1.
template <typename ResizeFn>
std::vector<plat::ImageRef> MipLevels(const plat::Image& image, ResizeFn resize) {
  auto pot = [](int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
  };
  std::vector<plat::ImageRef> levels;
  int w = pot(image.Width()), h = pot(image.Height());
  plat::ImageRef level = (w != image.Width() || h != image.Height()) ? resize(image, w, h) : image.Copy();
  while (level) {
    levels.push_back(level);
    if (w == 1 && h == 1) break;
    if (w > 1) w /= 2;
    if (h > 1) h /= 2;
    level = resize(*level, w, h);
  }
  return levels;
}

}  // namespace testing_support
