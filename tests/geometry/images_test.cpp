// The 8-bit greyscale TGA reader and the opaque copy: image work that needs no GL context.
#include <gtest/gtest.h>

#include "geometry/textures.h"
#include "platform/system/files.h"

namespace {

QByteArray Tga8(int width, int height, const QByteArray& pixels) {
  QByteArray h(18, '\0');
  h[2] = 3;  // uncompressed grey; not checked by the reader
  h[12] = char(width & 0xFF), h[13] = char(width >> 8);
  h[14] = char(height & 0xFF), h[15] = char(height >> 8);
  h[16] = 8;
  return h + pixels;
}

plat::ImageRef Read(const QByteArray& bytes, qint64 startAt = 0) {
  auto stream = plat::MemoryStream(bytes);
  stream->Seek(startAt);
  return LoadTGA8(*stream);
}

TEST(LoadTGA8, FirstFileRowIsTheBottomRow) {
  const auto img = Read(Tga8(2, 2, QByteArray("\x0A\x14\x1E\x28", 4)), 7);  // positioned anywhere
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Format(), plat::PF_RGBA8888);
  EXPECT_EQ(img->Width(), 2);
  EXPECT_EQ(img->Height(), 2);
  EXPECT_EQ(img->ReadPixel(0, 1), 0xFF0A0A0Au);
  EXPECT_EQ(img->ReadPixel(1, 1), 0xFF141414u);
  EXPECT_EQ(img->ReadPixel(0, 0), 0xFF1E1E1Eu);
  EXPECT_EQ(img->ReadPixel(1, 0), 0xFF282828u);
  EXPECT_EQ(img->Pitch() % 4, 0);
}

TEST(LoadTGA8, OddWidthRowsAndAColourTgaReadAsGrey) {
  QByteArray px;
  for (int i = 0; i < 3 * 2; ++i) px += char(i * 40);
  const auto img = Read(Tga8(3, 2, px + "trailing bytes are ignored"));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->ReadPixel(2, 1), 0xFF505050u);
  EXPECT_EQ(img->ReadPixel(0, 0), 0xFF787878u);
}

TEST(LoadTGA8, DamagedFilesGiveNull) {
  const struct {
    const char* what;
    QByteArray bytes;
  } rows[] = {
      {"empty", QByteArray()},
      {"header cut", Tga8(2, 2, "").left(17)},
      {"width 0", Tga8(0, 2, "abcd")},
      {"height 0", Tga8(2, 0, "abcd")},
      {"pixels cut", Tga8(2, 2, "abc")},
      {"65535 x 65535 promised, 1 MiB held", Tga8(65535, 65535, QByteArray(1 << 20, 'x'))},
  };
  for (const auto& r : rows) EXPECT_EQ(Read(r.bytes), nullptr) << r.what;
  // 20000 x 1 fits the bytes but not the image layer's largest side.
  EXPECT_EQ(Read(Tga8(20000, 1, QByteArray(20000, 'x'))), nullptr);
}

TEST(ForceOpaque, RgbaImagesAreReturnedAsTheyAre) {
  auto rgba = plat::Image::Create(2, 1, plat::PF_RGBA8888);
  rgba->WritePixel(0, 0, 0x00112233u);
  EXPECT_EQ(ForceOpaque(rgba), rgba);
  EXPECT_EQ(rgba->ReadPixel(0, 0), 0x00112233u);
  EXPECT_EQ(ForceOpaque(nullptr), nullptr);
}

TEST(ForceOpaque, OtherFormatsBecomeOpaqueRgba) {
  for (int format : {plat::PF_I8, plat::PF_A8, plat::PF_BGR888, plat::PF_RGB888, plat::PF_BGRA8888}) {
    SCOPED_TRACE(format);
    auto src = plat::Image::Create(3, 2, format);
    src->WritePixel(0, 0, 0x00000000u);
    src->WritePixel(2, 1, 0x80C06030u);
    const auto out = ForceOpaque(src);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, src);
    EXPECT_EQ(out->Format(), plat::PF_RGBA8888);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(out->ReadPixel(x, y), src->ReadPixel(x, y) | 0xFF000000u);
    EXPECT_EQ(src->Format(), format);  // the source is left alone
  }
}

}  // namespace
