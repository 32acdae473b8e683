// Any bytes as an 8-bit greyscale TGA, and the opaque copy of what it gives.
#include <cstddef>
#include <cstdint>

#include "geometry/textures.h"
#include "platform/system/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  auto stream = plat::MemoryStream(bytes);
  const plat::ImageRef image = LoadTGA8(*stream);
  if (!image) return 0;
  // A result always has the sides of its header and the pixels the file held.
  if (image->Format() != plat::PF_RGBA8888 || qint64(image->Width()) * image->Height() > qint64(size) - 18)
    __builtin_trap();
  const plat::ImageRef opaque = ForceOpaque(image);
  if (opaque != image) __builtin_trap();
  for (int y = 0; y < image->Height(); ++y)
    if (image->Row(y)[3] != 255) __builtin_trap();
  return 0;
}
