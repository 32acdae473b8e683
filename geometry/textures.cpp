/*
 * Turns in-memory images into GL textures, and reads or normalises images that may become one. The
 * texture and brush functions all lead to LoadAnimTexturePixMap, which checks its arguments,
 * enters the texture in the loaded list under a generated name, brings the pixels to RGBA, then
 * cuts, scales and uploads each frame. Registration comes before the pixel work, so a later
 * failure has to take the texture out through FreeTexture. LoadTGA8 and ForceOpaque only produce
 * images and make no GL call.
 */
#include "geometry/textures.h"

#include <random>

#include "platform/system/bytes.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

namespace {

constexpr int kMaxFrames = 4096;

// The smallest power of two not below n: 100 gives 128, 64 stays 64, and zero or less gives 1. The
// stop at 2^30 keeps the shift from overflowing an int.
int PowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

bool NameInUse(const QString& name) {
  for (const plat::TextureRef& t : plat::LoadedTextures())
    if (t && t->fileName == name) return true;
  return false;
}

// "pixmap", the millisecond clock and a random fraction: a name no other loaded texture has,
// so the kit's reuse test never hands back another image's texture.
QString UniquePixmapName() {
  // Seeded once and kept across calls, so two names made within the same millisecond still differ
  // in their fraction.
  static std::mt19937_64 engine{std::random_device{}()};
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  QString name;
  do {
    name = QStringLiteral("pixmap") + QString::number(plat::MilliSecs()) + QString::number(fraction(engine), 'f', 15);
  } while (NameInUse(name));
  return name;
}

}  // namespace

plat::TextureRef PixTTexture::LoadAnimTexturePixMap(const plat::ImageRef& image, int flags, int frameWidth,
                                                    int frameHeight, int firstFrame, int frameCount,
                                                    const plat::TextureRef& texture) {
  if (!image || image->Width() <= 0 || image->Height() <= 0) return nullptr;
  const QString name = UniquePixmapName();
  // A cube map is only ever made from a file, and no file carries a generated name.
  if (flags & plat::TX_CUBE_MAP) return nullptr;
  // A frame size of 0 by 0 stands for the whole image. With only one side zero both tests fail and
  // the call is refused.
  const bool wholeImage = frameWidth == 0 && frameHeight == 0;
  const bool framesFit =
      frameWidth > 0 && frameHeight > 0 && frameWidth <= image->Width() && frameHeight <= image->Height();
  if (!(wholeImage || framesFit) || frameCount < 1 || frameCount > kMaxFrames || firstFrame < 0) return nullptr;

  plat::TextureRef t = texture ? texture : std::make_shared<plat::Texture>();
  t->fileName = name;
  t->absoluteFileName = name;
  t->flags = plat::ApplyTextureFilters(name, flags);
  // The filters may have changed the flags, and the look-up, alpha, mask and mipmap decisions
  // below must all use the filtered set.
  flags = t->flags;

  plat::TextureRef same =
      plat::FindLoadedTexture(name, flags, t->blend, t->ScaleU(), t->ScaleV(), t->OffsetU(), t->OffsetV(), t->Angle());
  if (same && same != t) return same;
  // A caller may pass in a texture that is already listed; the look-up then finds t itself and it
  // is not added a second time.
  if (!same) plat::AddLoadedTexture(t);

  // Taken from the source image, because after the conversion to RGBA each image has an alpha
  // channel.
  const bool hadAlpha = plat::FormatHasAlpha(image->Format());
  // The source is never changed: an RGBA image that needs no processing is read as it is, any
  // other is processed in a copy.
  const bool asItIs =
      image->Format() == plat::PF_RGBA8888 && !((flags & plat::TX_ALPHA) && !hadAlpha) && !(flags & plat::TX_MASKED);
  plat::ImageRef kept = asItIs ? image : image->Convert(plat::PF_RGBA8888);
  if (kept && (flags & plat::TX_ALPHA) && !hadAlpha) {
    for (int y = 0; y < kept->Height(); ++y) {
      std::uint8_t* p = kept->Row(y);
      // Alpha becomes the mean of the three colours: 30, 60, 90 gives 60, and black becomes fully
      // transparent.
      for (int x = 0; x < kept->Width(); ++x, p += 4) p[3] = std::uint8_t((p[0] + p[1] + p[2]) / 3);
    }
  }
  if (kept && (flags & plat::TX_MASKED)) kept = kept->Mask(0, 0, 0);
  if (!kept) {
    plat::FreeTexture(t);
    return nullptr;
  }

  if (wholeImage) frameWidth = kept->Width(), frameHeight = kept->Height();
  t->frameNames.assign(std::size_t(frameCount), 0u);
  t->frameCount = frameCount;
  // Frames are numbered along the rows. In an image 256 wide with frames 64 wide, across is 4, so
  // firstFrame 6 starts at column 2 of row 1.
  const int across = std::max(1, kept->Width() / frameWidth);
  int column = firstFrame % across;
  int row = firstFrame / across;
  for (int i = 0; i < frameCount; ++i) {
    plat::ImageRef frame = kept->Window(column * frameWidth, row * frameHeight, frameWidth, frameHeight);
    if (++column == across) column = 0, ++row;
    // A window shares the pixels: a single frame's copy goes with the first level made from it.
    if (frameCount == 1) kept.reset();
    // A frame past the image's last row uploads as transparent.
    if (!frame) frame = plat::Image::Create(frameWidth, frameHeight, plat::PF_RGBA8888);
    // A frame that cannot be made leaves the name 0 in its slot, and the remaining frames are
    // still uploaded.
    if (!frame) continue;
    // Sides are only ever rounded up here: a frame of 100 by 60 is uploaded as 128 by 64.
    int w = PowerOfTwo(frame->Width()), h = PowerOfTwo(frame->Height());
    if (w != frame->Width() || h != frame->Height()) frame = frame->Resize(w, h);
    if (!frame) continue;
    t->width = w;
    t->height = h;
    const unsigned glName = plat::gl::GenTexture();
    plat::gl::BindTexture(glName);
    plat::gl::ExpectLevels(w, h, flags & plat::TX_MIPMAPPED);
    int level = 0;
    for (;;) {
      plat::gl::TexImageRGBA(level, *frame);
      if (!(flags & plat::TX_MIPMAPPED) || (w == 1 && h == 1)) break;
      // Each side stops at 1 on its own, so 8x2 is followed by 4x1, 2x1 and 1x1.
      if (w > 1) w /= 2;
      if (h > 1) h /= 2;
      if (!frame->HalveInPlace(w, h)) frame = frame->Resize(w, h);
      if (!frame) break;
      ++level;
    }
    // Holds the index of the last level, not their number: 3 for the 8x2 chain, 0 without mipmaps.
    t->mipmapCount = level;
    t->frameNames[std::size_t(i)] = glName;
  }
  return t;
}

plat::TextureRef PixTTexture::LoadTexturePixMap(const plat::ImageRef& image, int flags,
                                                const plat::TextureRef& texture) {
  return LoadAnimTexturePixMap(image, flags, 0, 0, 0, 1, texture);
}

plat::BrushRef PixTBrush::LoadBrushPixmap(const plat::ImageRef& image, int flags, float, float) {
  plat::BrushRef brush = plat::CreateBrush();
  brush->SetTexture(PixTTexture::LoadTexturePixMap(image, flags), 0, 0);
  brush->textureCount = 1;
  return brush;
}

plat::TextureRef TextureFromPixmap(const plat::ImageRef& image, int flags) {
  return PixTTexture::LoadTexturePixMap(image, flags);
}

plat::BrushRef BrushFromPixmap(const plat::ImageRef& image, int flags, float u, float v) {
  return PixTBrush::LoadBrushPixmap(image, flags, u, v);
}

// Expects an 18-byte header followed directly by one grey byte per pixel. Reading ten bytes from
// offset 8 puts the width at 4 and the height at 6 within fields. Null on a short read or a
// refused size.
plat::ImageRef LoadTGA8(plat::Stream& stream, int maxSide) {
  constexpr qint64 kHeader = 18;
  if (stream.Size() < kHeader || !stream.Seek(8)) return nullptr;
  const QByteArray fields = stream.Read(10);
  if (fields.size() < 10) return nullptr;
  const int width = plat::ReadUInt16LE(fields.constData() + 4);
  const int height = plat::ReadUInt16LE(fields.constData() + 6);
  if (!plat::ImageSizeAllowed(width, height, maxSide)) return nullptr;
  // Checked before anything is allocated: a header may promise far more than the file holds.
  if (stream.Size() - kHeader < qint64(width) * height || !stream.Seek(kHeader)) return nullptr;
  plat::ImageRef image = plat::Image::Create(width, height, plat::PF_RGBA8888, 4);
  if (!image) return nullptr;
  // The file's first row is the bottom one, so rows are filled from the last upwards.
  for (int y = height - 1; y >= 0; --y) {
    const QByteArray row = stream.Read(width);
    if (row.size() < width) return nullptr;
    const auto* g = reinterpret_cast<const std::uint8_t*>(row.constData());
    std::uint8_t* p = image->Row(y);
    for (int x = 0; x < width; ++x, p += 4) p[0] = p[1] = p[2] = g[x], p[3] = 255;
  }
  return image;
}

// An RGBA image comes back as the same object with its alpha untouched, so the result may be
// shared with the caller's image. Other formats yield a new one.
plat::ImageRef ForceOpaque(const plat::ImageRef& image) {
  if (!image) return nullptr;
  if (image->Format() == plat::PF_RGBA8888) return image;
  if (image->Format() == plat::PF_RGB888) return image->Convert(plat::PF_RGBA8888);  // opaque already
  plat::ImageRef out = plat::Image::Create(image->Width(), image->Height(), plat::PF_RGBA8888);
  if (!out) return nullptr;
  for (int y = 0; y < image->Height(); ++y)
    for (int x = 0; x < image->Width(); ++x) out->WritePixel(x, y, image->ReadPixel(x, y) | 0xFF000000u);
  return out;
}
