/*
 * Keeps a picture in a small form and restores it on demand. FromFile keeps the original file
 * bytes when they are small enough and otherwise calls Pack, which filters the pixels and deflates
 * them; Unpack reverses whichever form kind_ names. The stored size and format are needed to undo
 * the packing, and to check a file that is decoded again. Pack and Unpack must keep the same
 * filter, byte order and row layout.
 */
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/image/image.h"

namespace plat {

namespace {

// Packed pixels: the rows without padding, each byte replaced by its difference from the Paeth
// prediction of its left, upper and upper-left neighbours (as PNG filters them), deflated.
constexpr int kPackLevel = 1;

// Returns the neighbour closest to a + b - c; on a tie a wins over b, and b over c. For a = 100, b
// = 120, c = 110 the estimate is 110, so c is returned.
inline std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return std::uint8_t(a);
  return std::uint8_t(pb <= pc ? b : c);
}

}  // namespace

StoredImage::StoredImage(ImageRef shared) : shared_(std::move(shared)) {
  // A null image leaves the kind at kNone, so the object counts as empty.
  if (shared_) kind_ = Kind::kShared;
}

StoredImage StoredImage::FromFile(const QByteArray& bytes, const ImageRef& decoded) {
  if (!decoded) return {};
  const std::int64_t raw = std::int64_t(decoded->Width()) * decoded->Height() * BytesPerPixel(decoded->Format());
  // A 100 x 100 RGB image has 30000 bytes of pixels: a file of 15000 bytes is kept, one of 15001
  // is packed.
  if (std::int64_t(bytes.size()) * 2 > raw) return Pack(*decoded);
  StoredImage s;
  s.kind_ = Kind::kFile;
  s.bytes_ = bytes;
  s.width_ = decoded->Width();
  s.height_ = decoded->Height();
  s.format_ = decoded->Format();
  return s;
}

StoredImage StoredImage::Pack(const Image& image) {
  const int bpp = BytesPerPixel(image.Format());
  // Returns before Row is called, which a default-made Image without a buffer could not answer.
  if (bpp == 0 || image.Width() <= 0 || image.Height() <= 0) return {};
  const std::size_t rowBytes = std::size_t(image.Width()) * std::size_t(bpp);
  QByteArray filtered(qsizetype(rowBytes * std::size_t(image.Height())), Qt::Uninitialized);
  auto* out = reinterpret_cast<std::uint8_t*>(filtered.data());
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    const std::uint8_t* up = y > 0 ? image.Row(y - 1) : nullptr;
    // Neighbours outside the image count as 0. Differences wrap modulo 256, so 5 predicted as 10
    // is stored as 251, and adding 10 gives 5 again.
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= std::size_t(bpp) ? up[i - std::size_t(bpp)] : 0;
      *out++ = std::uint8_t(row[i] - Paeth(a, b, c));
    }
  }
  StoredImage s;
  s.kind_ = Kind::kPacked;
  s.bytes_ = qCompress(filtered, kPackLevel);
  s.width_ = image.Width();
  s.height_ = image.Height();
  s.format_ = image.Format();
  return s;
}

ImageRef StoredImage::Unpack() const {
  switch (kind_) {
    case Kind::kNone:
      return nullptr;
    case Kind::kShared:
      return shared_;
    case Kind::kFile: {
      ImageRef img = LoadImageData(bytes_);
      // The caller was promised the same picture, so a decode with another size or format counts
      // as a failure.
      if (!img || img->Width() != width_ || img->Height() != height_ || img->Format() != format_) return nullptr;
      return img;
    }
    case Kind::kPacked:
      break;
  }
  ImageRef img = Image::Create(width_, height_, format_, 4);
  if (!img) return nullptr;
  const int bpp = BytesPerPixel(format_);
  const std::size_t rowBytes = std::size_t(width_) * std::size_t(bpp);
  const QByteArray filtered = qUncompress(bytes_);
  // The loop below reads without bounds checks, so the length must match exactly. Data that fails
  // to inflate comes back empty and is caught here too.
  if (std::size_t(filtered.size()) != rowBytes * std::size_t(height_)) return nullptr;
  const auto* in = reinterpret_cast<const std::uint8_t*>(filtered.constData());
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = img->Row(y);
    const std::uint8_t* up = y > 0 ? img->Row(y - 1) : nullptr;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // The neighbours are read from the image being rebuilt, so rows must be restored from the
      // top and bytes from the left.
      const int a = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= std::size_t(bpp) ? up[i - std::size_t(bpp)] : 0;
      row[i] = std::uint8_t(*in++ + Paeth(a, b, c));
    }
  }
  return img;
}

}  // namespace plat
