#pragma once
// Textures made from in-memory images (the scene kit loads textures only from files), the
// 8-bit greyscale TGA reader and the opaque-copy helper. The texture functions need the
// canvas's OpenGL context current.
#include "platform/image/image.h"
#include "platform/scene/scene.h"

namespace plat {
class Stream;
}

// Type functions only: its functions create plain kit textures.
class PixTTexture : public plat::Texture {
 public:
  PixTTexture() = delete;

  // A texture from an image: flags widened by the kit's texture filters, a processed RGBA copy
  // kept, each frame scaled up to power-of-two sides and uploaded (every mipmap level with
  // flag 8). An equal texture already loaded is returned instead. Fills `texture` when given.
  // Null for a cube map (flag 128), a null image or frame sizes the image cannot hold.
  static plat::TextureRef LoadAnimTexturePixMap(const plat::ImageRef& image, int flags, int frameWidth, int frameHeight,
                                                int firstFrame, int frameCount,
                                                const plat::TextureRef& texture = nullptr);
  static plat::TextureRef LoadTexturePixMap(const plat::ImageRef& image, int flags,
                                            const plat::TextureRef& texture = nullptr);
};

class PixTBrush : public plat::Brush {
 public:
  PixTBrush() = delete;
  // A new brush holding one texture made from the image; u and v are not used.
  static plat::BrushRef LoadBrushPixmap(const plat::ImageRef& image, int flags, float u, float v);
};

// A new texture from an image (flags as the kit's texture flags).
plat::TextureRef TextureFromPixmap(const plat::ImageRef& image, int flags);
plat::BrushRef BrushFromPixmap(const plat::ImageRef& image, int flags, float u, float v);

// An uncompressed 8-bit greyscale TGA (header at offset 0 of the stream, pixel rows from
// offset 18, first file row at the bottom) as a new RGBA8888 image; null when the stream ends
// early, a side is 0 or above maxSide, or the image is larger than the image layer allows.
plat::ImageRef LoadTGA8(plat::Stream& stream, int maxSide = plat::kMaxImageSide);

// The image itself when it is RGBA8888, else a new opaque RGBA8888 copy. Null for null.
plat::ImageRef ForceOpaque(const plat::ImageRef& image);
