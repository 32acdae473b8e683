// Any bytes through the image layer's loaders (PNG, JPEG, BMP, TGA) with the default limits and
// with the bound map selection uses, as 8-bit greyscale TGA, and a decoded picture through its
// compact stored form and back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/textures.h"
#include "platform/image/image.h"
#include "platform/system/files.h"

namespace {

constexpr int kPictureMaxSide = 4096;

bool SameImage(const plat::Image& a, const plat::Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Format() != b.Format()) return false;
  const std::size_t rowBytes = std::size_t(a.Width()) * std::size_t(plat::BytesPerPixel(a.Format()));
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0) return false;
  return true;
}

void CheckShape(const plat::Image& image, int maxSide) {
  const int bpp = plat::BytesPerPixel(image.Format());
  if (bpp == 0 || !plat::ImageSizeAllowed(image.Width(), image.Height(), maxSide) ||
      image.Pitch() < image.Width() * bpp)
    __builtin_trap();
  // Every pixel is readable: the last one lies inside the buffer.
  (void)image.ReadPixel(image.Width() - 1, image.Height() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const plat::ImageRef image = plat::LoadImageData(bytes);
  const plat::ImageRef bounded = plat::LoadImageData(bytes, kPictureMaxSide);
  if (image) {
    CheckShape(*image, plat::kMaxImageSide);
    const plat::ImageRef again = plat::StoredImage::FromFile(bytes, image).Unpack();
    if (!again || !SameImage(*image, *again)) __builtin_trap();
    const plat::ImageRef packed = plat::StoredImage::Pack(*image).Unpack();
    if (!packed || !SameImage(*image, *packed)) __builtin_trap();
  }
  // The bound only refuses; what it lets through is the same picture.
  if (bounded && (!image || !SameImage(*image, *bounded))) __builtin_trap();
  if (bounded) CheckShape(*bounded, kPictureMaxSide);

  auto stream = plat::MemoryStream(bytes);
  const plat::ImageRef grey = LoadTGA8(*stream, kPictureMaxSide);
  if (grey && (grey->Format() != plat::PF_RGBA8888 || grey->Width() > kPictureMaxSide ||
               grey->Height() > kPictureMaxSide || qint64(grey->Width()) * grey->Height() > qint64(size) - 18))
    __builtin_trap();
  return 0;
}
