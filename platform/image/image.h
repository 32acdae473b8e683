#pragma once
// In-memory images: pixel formats, windows, conversion, scaling, masking, loading
// (PNG, JPEG, BMP, TGA) and PNG saving. No OpenGL here; safe without a context.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class Stream;

// Pixel formats by number; the numbers are part of the interface.
enum PixelFormat : int {
  PF_I8 = 1,        // one intensity byte
  PF_A8 = 2,        // one alpha byte
  PF_BGR888 = 3,    // blue, green, red
  PF_RGB888 = 4,    // red, green, blue
  PF_BGRA8888 = 5,  // blue, green, red, alpha
  PF_RGBA8888 = 6,  // red, green, blue, alpha
};

// Bytes per pixel of a format (1 to 4); 0 for an unknown number.
int BytesPerPixel(int format);
// Formats 2, 5 and 6 carry alpha.
bool FormatHasAlpha(int format);

class Image;
using ImageRef = std::shared_ptr<Image>;

// Largest side and pixel count an image may have; loaders refuse bigger files.
constexpr int kMaxImageSide = 16384;
constexpr std::int64_t kMaxImagePixels = std::int64_t(64) * 1024 * 1024;
// Whether a w x h image is within the limits above and has no side above maxSide.
bool ImageSizeAllowed(std::int64_t w, std::int64_t h, int maxSide);

class Image {
 public:
  // A new image with zeroed pixels; rows padded to a multiple of `align` bytes (1, 2, 4, 8).
  // Null when the size or format is out of range.
  static ImageRef Create(int width, int height, int format, int align = 4);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }  // bytes per row, padding included
  int Format() const { return format_; }
  // First byte of row 0; rows follow at Pitch() bytes. Shared with windows of this image.
  std::uint8_t* Pixels() { return data_.get() + offset_; }
  const std::uint8_t* Pixels() const { return data_.get() + offset_; }
  std::uint8_t* Row(int y) { return Pixels() + std::ptrdiff_t(y) * pitch_; }
  const std::uint8_t* Row(int y) const { return Pixels() + std::ptrdiff_t(y) * pitch_; }

  // A window: an image that shares the rectangle (x, y, w, h) of this image's pixels and
  // keeps this image's pitch; writing one changes the other. The rectangle is clipped to
  // the image; null when nothing is left.
  ImageRef Window(int x, int y, int w, int h) const;

  // Pixel as 0xAARRGGBB; formats without alpha read alpha 255, format 1 reads grey,
  // format 2 reads white with its alpha. Outside the image: 0.
  std::uint32_t ReadPixel(int x, int y) const;
  // Writes 0xAARRGGBB in this image's format (format 1 takes (r+g+b)/3, format 2 the alpha).
  void WritePixel(int x, int y, std::uint32_t argb);

  // A copy in another format (rows aligned to 4). Alpha is 255 where the source has none.
  ImageRef Convert(int format) const;
  // A deep copy with the same format (rows aligned to 4).
  ImageRef Copy() const;
  // A copy scaled to w x h with bilinear filtering in integer arithmetic (weights of 1/2048);
  // halving a side gives the rounded mean of each pixel pair, so halving both the 2x2 mean.
  // Same format.
  ImageRef Resize(int w, int h) const;
  // The same as Resize(w, h) where that halves one or both sides, written over this image's
  // own pixels; false (nothing changed) when the sides are not halved or the pixels are
  // shared with another image.
  bool HalveInPlace(int w, int h);
  // A format-6 copy whose pixels of colour (r, g, b) become transparent (alpha 0).
  ImageRef Mask(int r, int g, int b) const;

  // Writes a PNG file; level 0 (stored) to 9 (smallest). Formats 1 -> grey, 3/4 -> RGB,
  // 2/5/6 -> RGBA. Returns false on a write failure.
  bool SavePNG(const QString& path, int level) const;
  // PNG bytes in memory, as SavePNG writes them; empty on failure.
  QByteArray EncodePNG(int level) const;

  // An RGBA8888 QImage copy, for the GUI's picture panels and icon strips.
  QImage ToQImage() const;

  Image() = default;

 private:
  // The pixels of a conversion or a scaled copy are all written: they skip the zeroing.
  static ImageRef Allocate(int width, int height, int format, int align, bool zeroed);

  int width_ = 0, height_ = 0, pitch_ = 0, format_ = 0;
  std::shared_ptr<std::uint8_t[]> data_;
  std::size_t offset_ = 0;
};

// Loaders: PNG (libpng), JPEG (libjpeg), BMP (1/4/8-bit palette, 16/24/32-bit) and TGA
// (types 2 and 10, uncompressed or run-length encoded, 15, 16, 24 or 32 bits per pixel;
// 8-bit grey and colour-mapped TGA are not read). The kind is found from the bytes, not the
// name. A damaged, truncated or oversized file gives null; nothing is thrown or printed.
// Results: grey PNG/JPEG -> format 1, RGB PNG/JPEG -> 4, RGBA PNG -> 6, 24-bit BMP/TGA -> 3,
// 32-bit BMP/TGA -> 5, other kinds -> 4 or 6.
ImageRef LoadImageData(const QByteArray& bytes);
// The same, and also null when the file's header gives a side above maxSide; such a file is
// refused before its pixels are decoded.
ImageRef LoadImageData(const QByteArray& bytes, int maxSide);
// A file path ('/' or '\' separators).
ImageRef LoadImage(const QString& path);
ImageRef LoadImage(const QString& path, int maxSide);
// The rest of a stream from its current position.
ImageRef LoadImage(Stream& stream);
// An embedded file registered under `name` (for example "media/image/nopic.jpg").
ImageRef LoadEmbeddedImage(const QString& name);

// A picture held small while it is not shown: the compressed bytes it was read from, or its
// pixels packed without loss, or an image shared as it is (a placeholder that many holders
// share). Unpack gives an image with the same size, format and pixels as the one it was made
// from, decoded afresh each time (a shared image is handed out itself).
class StoredImage {
 public:
  StoredImage() = default;
  // Shares the image as it is; holds no copy.
  StoredImage(ImageRef shared);  // NOLINT(google-explicit-constructor): an image is a stored picture
  // `decoded` is LoadImageData(bytes): the bytes are kept when they are compressed (smaller
  // than half the pixels), else the pixels are packed.
  static StoredImage FromFile(const QByteArray& bytes, const ImageRef& decoded);
  static StoredImage Pack(const Image& image);

  ImageRef Unpack() const;
  explicit operator bool() const { return shared_ != nullptr || !bytes_.isEmpty(); }
  void reset() { *this = StoredImage(); }
  // The shared image when this holds one, else null.
  const ImageRef& Shared() const { return shared_; }
  // Bytes held apart from a shared image.
  qsizetype HeldBytes() const { return bytes_.size(); }

 private:
  enum class Kind { kNone, kShared, kFile, kPacked };
  Kind kind_ = Kind::kNone;
  ImageRef shared_;
  QByteArray bytes_;
  int width_ = 0, height_ = 0, format_ = 0;
};

}  // namespace plat
