// In-memory images: formats, windows, conversion, scaling, masks, the loaders on small
// fixtures (and damaged copies of them), and PNG saving.
#include <gtest/gtest.h>
#include <ostream>

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/image/image.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"
#include "tests/platform/image/reference_resize.h"
#include "tests/support/temp_folder.h"

namespace {

using plat::Image;
using plat::ImageRef;

// --- Fixture writers ---------------------------------------------------------------------

void Put16(QByteArray& b, int v) {
  // Low byte first, the order that TGA and BMP headers use. Bits above the sixteenth are dropped,
  // so 258 gives 02 01.
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
// Takes a 64-bit value so that a container's size, an unsigned colour and a negative height all
// pass without narrowing. Only the low 32 bits are written, in two's complement: -3 becomes FD FF
// FF FF, which is how Bmp marks a top-down file.
void Put32(QByteArray& b, std::int64_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// A test pattern: pixel (x, y) is ARGB with distinct channels.
std::uint32_t Pattern(int x, int y) {
  // Red depends on x alone, green on y alone and blue on both, so a mirrored, shifted or
  // channel-swapped picture shows up. Pattern(1, 2) is red 50, green 80, blue 26, or 0xFF32501A.
  // The masks wrap large coordinates: red at x = 7 is 290 & 0xFF = 34.
  return 0xFF000000u | (std::uint32_t((10 + 40 * x) & 0xFF) << 16) | (std::uint32_t((20 + 30 * y) & 0xFF) << 8) |
         std::uint32_t((5 + 7 * (x + y)) & 0xFF);
}

// TGA type 2 or 10 of depth 16, 24 or 32, rows from the bottom unless topDown.
QByteArray Tga(int w, int h, int depth, bool rle, bool topDown, const std::vector<std::uint32_t>& argb) {
  QByteArray b;
  b.append(char(0));  // no image ID
  b.append(char(0));  // no colour map
  b.append(char(rle ? 10 : 2));
  // The header must come to exactly 18 bytes, since the tests below patch it by offset: type at 2,
  // sides at 12 to 15, depth at 16, and the first pixel or packet at 18.
  b.append(QByteArray(5, 0));  // colour-map fields
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, w);
  Put16(b, h);
  b.append(char(depth));
  // Bit 5 says that the top row comes first; the low four bits give the number of alpha bits in a
  // pixel, 8, 1 or 0 by depth.
  b.append(char((topDown ? 0x20 : 0) | (depth == 32 ? 8 : depth == 16 ? 1 : 0)));
  auto pixel = [&](std::uint32_t p) {
    QByteArray px;
    const int a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
    if (depth == 16) {
      // One alpha bit, set from 128 upwards, then five bits each of red, green and blue; the low
      // three bits of every channel are lost. 0xFF32501A packs as 0x8000 + (6 << 10) + (10 << 5) +
      // 3 = 0x9943.
      Put16(px, ((a >= 128) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3));
    } else {
      // Blue comes first in the file, and alpha last where there is one.
      px.append(char(bl)), px.append(char(g)), px.append(char(r));
      if (depth == 32) px.append(char(a));
    }
    return px;
  };
  for (int row = 0; row < h; ++row) {
    // The input is ordered from the top, so in a bottom-up file of four rows the first row written
    // is y = 3.
    const int y = topDown ? row : h - 1 - row;
    if (!rle) {
      for (int x = 0; x < w; ++x) b.append(pixel(argb[std::size_t(y) * w + x]));
      continue;
    }
    // Runs of equal pixels as run packets, the rest as raw packets.
    int x = 0;
    // x starts again with every row, so no packet crosses from one row into the next. A packet
    // holds at most 128 pixels because its count is stored, less one, in seven bits.
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 128 && argb[std::size_t(y) * w + x + run] == argb[std::size_t(y) * w + x]) ++run;
      if (run > 1) {
        // The top bit marks a run and the rest is the length less one: three equal pixels give
        // 0x82 followed by a single pixel.
        b.append(char(0x80 | (run - 1)));
        b.append(pixel(argb[std::size_t(y) * w + x]));
        x += run;
      } else {
        int raw = 1;
        // The raw packet grows while each pixel differs from the one before it, so it also takes
        // the first pixel of a following run. The row A B B B becomes a raw packet of A B and then
        // a run of two B.
        while (x + raw < w && raw < 128 && argb[std::size_t(y) * w + x + raw] != argb[std::size_t(y) * w + x + raw - 1])
          ++raw;
        b.append(char(raw - 1));
        for (int i = 0; i < raw; ++i) b.append(pixel(argb[std::size_t(y) * w + x + i]));
        x += raw;
      }
    }
  }
  return b;
}

// BMP of 24 or 32 bits, or 8 / 1 bits with a palette (the argb values then index it).
QByteArray Bmp(int w, int h, int bits, bool topDown, const std::vector<std::uint32_t>& argb,
               const std::vector<std::uint32_t>& palette = {}) {
  // BMP rows are padded to a multiple of four bytes. Five pixels of 24 bits need 15 bytes and get
  // (120 + 31) / 32 * 4 = 16; nine pixels of one bit get 4.
  const int stride = ((w * bits + 31) / 32) * 4;
  const int paletteBytes = int(palette.size()) * 4;
  QByteArray b("BM");
  Put32(b, 54 + paletteBytes + stride * h);
  Put32(b, 0);
  // Offset of the pixel data: 14 bytes of file header and 40 of picture header, then four bytes
  // for each palette entry.
  Put32(b, 54 + paletteBytes);
  Put32(b, 40);
  Put32(b, w);
  // A negative height is the format's sign for rows stored from the top.
  Put32(b, topDown ? -h : h);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, stride * h);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, std::int64_t(palette.size()));
  Put32(b, 0);
  // Written low byte first, 0x112233 becomes 33 22 11 00: blue, green, red and a reserved byte
  // that the mask keeps at zero.
  for (std::uint32_t p : palette) Put32(b, p & 0xFFFFFF);
  for (int row = 0; row < h; ++row) {
    const int y = topDown ? row : h - 1 - row;
    // The zero fill supplies the row padding, and also the fourth byte of every 32-bit pixel,
    // which the loop below never sets.
    QByteArray line(stride, 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = argb[std::size_t(y) * w + x];
      if (bits == 24 || bits == 32) {
        line[x * (bits / 8) + 0] = char(p & 0xFF);
        line[x * (bits / 8) + 1] = char((p >> 8) & 0xFF);
        line[x * (bits / 8) + 2] = char((p >> 16) & 0xFF);
      } else if (bits == 8) {
        line[x] = char(p);
      } else if (bits == 1 && p) {
        // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80 in byte 0 and x = 8
        // sets 0x80 in byte 1.
        line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
      }
    }
    b.append(line);
  }
  return b;
}

// Compresses a picture of flat blocks with libjpeg into memory. Pixel (x, y) takes the colour
// Pattern(x / 8, y / 8), so a test should sample the middle of a block and compare with the
// pattern of the block's number. The grey form stores the pattern's green channel.
QByteArray Jpeg(int w, int h, bool grey) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and enlarges this buffer itself; `out` and `size` hold the final values only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults are chosen from in_color_space, so that is set before this call, while quality
  // and sampling factors are set after it or they would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;  // no chroma subsampling
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(std::size_t(w) * (grey ? 1 : 3));
  // next_scanline is advanced by jpeg_write_scanlines; the loop has no counter of its own.
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      // Flat 8 x 8 blocks keep the round trip close.
      const std::uint32_t p = Pattern(x / 8, y / 8);
      if (grey) {
        row[std::size_t(x)] = (p >> 8) & 0xFF;
      } else {
        row[std::size_t(x) * 3 + 0] = (p >> 16) & 0xFF;
        row[std::size_t(x) * 3 + 1] = (p >> 8) & 0xFF;
        row[std::size_t(x) * 3 + 2] = p & 0xFF;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The bytes are copied out first, because the library's buffer was allocated with malloc and is
  // released by hand on the next line.
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

// Encodes with Qt's own PNG writer, so the loader is also tried on files that Image::EncodePNG did
// not produce.
QByteArray QtPng(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// Rows from the top, each from the left: pixel (x, y) stands at y * w + x, the index that Tga and
// Bmp read from.
std::vector<std::uint32_t> PatternPixels(int w, int h) {
  std::vector<std::uint32_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(Pattern(x, y));
  return v;
}

// The ASSERT macros leave only this helper when they fail. The calling test is marked as failed
// but runs on, and the size checks keep the pixel loop from running over a picture of the wrong
// shape.
void ExpectPattern(const Image& img, int w, int h, bool alpha = false) {
  ASSERT_EQ(img.Width(), w);
  ASSERT_EQ(img.Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t want = alpha ? Pattern(x, y) : (Pattern(x, y) | 0xFF000000u);
      ASSERT_EQ(img.ReadPixel(x, y), want) << x << "," << y;
    }
}

// --- Images ------------------------------------------------------------------------------

TEST(Image, CreateAlignsRowsAndRefusesBadSizes) {
  // The pitch is width times bytes per pixel, rounded up to the alignment. Three pixels of three
  // bytes take 9 bytes, which stay 9 at alignment 1 and become 12 at alignment 4; two such pixels
  // take 6 and become 8 at alignment 8.
  struct Row {
    int w, format, align, pitch;
  } rows[] = {{3, 6, 4, 12}, {3, 4, 4, 12}, {3, 3, 1, 9}, {5, 1, 4, 8}, {5, 1, 1, 5}, {2, 4, 8, 8}, {7, 2, 2, 8}};
  for (const Row& r : rows) {
    ImageRef img = Image::Create(r.w, 2, r.format, r.align);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Pitch(), r.pitch) << r.w << " " << r.format << " " << r.align;
    EXPECT_EQ(img->Format(), r.format);
  }
  EXPECT_FALSE(Image::Create(0, 1, 6));
  EXPECT_FALSE(Image::Create(1, -1, 6));
  // Formats run from 1 to 6, so 7 is the first number past the end.
  EXPECT_FALSE(Image::Create(4, 4, 7));
  EXPECT_FALSE(Image::Create(plat::kMaxImageSide + 1, 1, 1));
  EXPECT_FALSE(Image::Create(16384, 16384, 1));  // more pixels than allowed
}

TEST(Image, PixelsReadAndWriteInEveryFormat) {
  // Four different bytes, so that each swapped or dropped channel changes the result. Format 1
  // stores the mean, (0x10 + 0x20 + 0x30) / 3 = 0x20; format 2 stores only the alpha and reads
  // back as white; formats without alpha read back opaque.
  const std::uint32_t argb = 0x80102030;
  struct Row {
    int format;
    std::vector<std::uint8_t> bytes;
    std::uint32_t readBack;
  } rows[] = {
      {1, {(0x10 + 0x20 + 0x30) / 3}, 0xFF202020}, {2, {0x80}, 0x80FFFFFF},
      {3, {0x30, 0x20, 0x10}, 0xFF102030},         {4, {0x10, 0x20, 0x30}, 0xFF102030},
      {5, {0x30, 0x20, 0x10, 0x80}, 0x80102030},   {6, {0x10, 0x20, 0x30, 0x80}, 0x80102030},
  };
  for (const Row& r : rows) {
    ImageRef img = Image::Create(2, 2, r.format);
    img->WritePixel(1, 1, argb);
    // Pixel (1, 1) rather than (0, 0), so both the row pitch and the pixel size take part in
    // finding its bytes.
    const std::uint8_t* p = img->Row(1) + plat::BytesPerPixel(r.format);
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + r.bytes.size()), r.bytes) << "format " << r.format;
    EXPECT_EQ(img->ReadPixel(1, 1), r.readBack) << "format " << r.format;
    EXPECT_EQ(img->ReadPixel(2, 1), 0u);  // outside
    img->WritePixel(-1, 0, argb);         // ignored
  }
}

TEST(Image, WindowSharesPixelsAndPitch) {
  ImageRef img = Image::Create(10, 8, plat::PF_RGB888);
  ImageRef win = img->Window(2, 3, 4, 4);
  ASSERT_TRUE(win);
  EXPECT_EQ(win->Width(), 4);
  EXPECT_EQ(win->Pitch(), img->Pitch());
  // Window coordinates count from the window's corner: its (0, 0) is (2, 3) in the parent, and the
  // parent's (5, 6) is (3, 3) in the window. Writes on either side must show on the other.
  win->WritePixel(0, 0, 0xFFABCDEF);
  EXPECT_EQ(img->ReadPixel(2, 3), 0xFFABCDEFu);
  img->WritePixel(5, 6, 0xFF010203);
  EXPECT_EQ(win->ReadPixel(3, 3), 0xFF010203u);
  // Asks for 5 x 5 from (8, 6) in a picture of 10 x 8; only 2 x 2 pixels lie inside, and the
  // window shrinks to them.
  ImageRef clipped = img->Window(8, 6, 5, 5);
  EXPECT_EQ(clipped->Width(), 2);
  EXPECT_EQ(clipped->Height(), 2);
  // x = 10 is just past the last column, so nothing is left after clipping and no window is given.
  EXPECT_FALSE(img->Window(10, 0, 2, 2));
  // A window outlives its parent reference.
  img.reset();
  EXPECT_EQ(win->ReadPixel(0, 0), 0xFFABCDEFu);
  // A converted window takes only its own pixels.
  ImageRef copy = win->Convert(plat::PF_RGBA8888);
  EXPECT_EQ(copy->Width(), 4);
  EXPECT_EQ(copy->ReadPixel(0, 0), 0xFFABCDEFu);
}

TEST(Image, ConvertBetweenAllFormats) {
  for (int from = 1; from <= 6; ++from) {
    ImageRef src = Image::Create(3, 2, from);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) src->WritePixel(x, y, 0x80000000u | Pattern(x, y));
    for (int to = 1; to <= 6; ++to) {
      ImageRef dst = src->Convert(to);
      ASSERT_TRUE(dst);
      ASSERT_EQ(dst->Format(), to);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          // The expected value starts from what the source reads back, not from what was written
          // to it. Whatever the source format already lost is therefore not counted against the
          // conversion.
          const std::uint32_t s = src->ReadPixel(x, y), d = dst->ReadPixel(x, y);
          // What the target can hold survives; what it cannot is filled as specified.
          std::uint32_t want = s;
          // The three cases build on each other in this order: a target without alpha becomes
          // opaque, then grey replaces the colour by the mean, and alpha-only keeps the alpha over
          // white. Red 50, green 20, blue 12 gives grey 82 / 3 = 27.
          if (!plat::FormatHasAlpha(to)) want |= 0xFF000000u;
          if (to == 1) {
            const unsigned g = (((s >> 16) & 0xFF) + ((s >> 8) & 0xFF) + (s & 0xFF)) / 3;
            want = 0xFF000000u | (g << 16) | (g << 8) | g;
          }
          if (to == 2) want = (s & 0xFF000000u) | 0xFFFFFFu;
          ASSERT_EQ(d, want) << from << "->" << to << " at " << x << "," << y;
        }
    }
  }
}

TEST(Image, ResizeScalesAndHalvingTakesTheMean) {
  ImageRef img = Image::Create(4, 2, plat::PF_I8);
  const int values[2][4] = {{0, 100, 200, 40}, {20, 60, 0, 80}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) img->Row(y)[x] = std::uint8_t(values[y][x]);
  ImageRef half = img->Resize(2, 1);
  EXPECT_EQ(half->Row(0)[0], 45);  // (0 + 100 + 20 + 60) / 4
  EXPECT_EQ(half->Row(0)[1], 80);  // (200 + 40 + 0 + 80) / 4
  // Only the shape and the format are checked here; the values of enlarged pictures are compared
  // with the reference filter further down.
  ImageRef up = Image::Create(3, 5, plat::PF_RGBA8888)->Resize(4, 8);
  EXPECT_EQ(up->Width(), 4);
  EXPECT_EQ(up->Height(), 8);
  EXPECT_EQ(up->Format(), plat::PF_RGBA8888);
  // With a single source pixel every sample has to fall back on it, so the far corner of the
  // enlarged picture must carry exactly its colour.
  ImageRef one = Image::Create(1, 1, plat::PF_RGB888);
  one->WritePixel(0, 0, 0xFF123456);
  ImageRef big = one->Resize(4, 2);
  EXPECT_EQ(big->ReadPixel(3, 1), 0xFF123456u);
  EXPECT_FALSE(one->Resize(0, 4));
}

TEST(Image, MaskMakesOneColourTransparent) {
  // Pixel (0, 0) is never written: the test counts on Create handing out zeroed pixels, which
  // makes it black.
  ImageRef img = Image::Create(2, 1, plat::PF_RGB888);
  // One step away from the masked colour in red alone, so a mask that matched loosely would clear
  // this pixel too.
  img->WritePixel(1, 0, 0xFF010000);
  ImageRef m = img->Mask(0, 0, 0);
  EXPECT_EQ(m->Format(), plat::PF_RGBA8888);
  EXPECT_EQ(m->ReadPixel(0, 0), 0x00000000u);
  EXPECT_EQ(m->ReadPixel(1, 0), 0xFF010000u);
}

TEST(Image, ToQImageKeepsColoursAndAlpha) {
  // Blue comes first in this format's memory, so a conversion that forgot the channel order would
  // turn the red pixel blue.
  ImageRef img = Image::Create(2, 1, plat::PF_BGRA8888);
  img->WritePixel(0, 0, 0x80FF0000);
  const QImage q = img->ToQImage();
  EXPECT_EQ(q.size(), QSize(2, 1));
  EXPECT_EQ(q.pixelColor(0, 0), QColor(255, 0, 0, 128));
}

// --- PNG ---------------------------------------------------------------------------------

TEST(Png, SaveAndReloadAreByteExact) {
  testing_support::TempFolder folder;
  for (int format = 1; format <= 6; ++format)
    for (int level : {0, 9}) {
      ImageRef img = Image::Create(5, 3, format);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) img->WritePixel(x, y, (std::uint32_t(30 * x + y) << 24) | Pattern(x, y));
      const QString path = folder.File(QString("f%1_%2.png").arg(format).arg(level));
      ASSERT_TRUE(img->SavePNG(path, level));
      ImageRef back = plat::LoadImage(path);
      ASSERT_TRUE(back) << format;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(back->ReadPixel(x, y), img->ReadPixel(x, y)) << format;
      // PNG has neither an alpha-only kind nor a blue-first order. Grey comes back as 1, both
      // three-byte formats as 4, and the alpha-only and four-byte formats as 6, with the same
      // values from ReadPixel.
      const int expectFormat = format == 1 ? 1 : (format == 3 || format == 4) ? 4 : 6;
      EXPECT_EQ(back->Format(), expectFormat);
    }
  // Level 0 stores, level 9 compresses.
  ImageRef flat = Image::Create(64, 64, plat::PF_RGB888);
  // Stored rows carry 64 * 64 * 3 = 12288 bytes of pixels plus the file's own overhead, so the
  // result must be larger; the same black picture packs to under 1000 bytes at level 9.
  EXPECT_GT(flat->EncodePNG(0).size(), 64 * 64 * 3);
  EXPECT_LT(flat->EncodePNG(9).size(), 1000);
  // Saving does not create folders: an absent one makes SavePNG return false.
  EXPECT_FALSE(flat->SavePNG(folder.File("no/such/folder/x.png"), 0));
}

TEST(Png, GreyPaletteAndAlphaFilesFromAnotherWriter) {
  QImage grey(4, 3, QImage::Format_Grayscale8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) grey.scanLine(y)[x] = uchar(20 * x + 70 * y);
  ImageRef g = plat::LoadImageData(QtPng(grey));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Format(), plat::PF_I8);
  EXPECT_EQ(g->Row(2)[3], 20 * 3 + 70 * 2);

  QImage indexed(3, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  // Index 1 is the table's blue and index 0 its red, so the row reads blue, red, blue. The palette
  // must be resolved while loading, as the result is a plain three-byte picture.
  indexed.scanLine(0)[0] = 1, indexed.scanLine(0)[1] = 0, indexed.scanLine(0)[2] = 1;
  ImageRef p = plat::LoadImageData(QtPng(indexed));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Format(), plat::PF_RGB888);
  EXPECT_EQ(p->ReadPixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(p->ReadPixel(1, 0), 0xFFFF0000u);

  QImage alpha(2, 1, QImage::Format_RGBA8888);
  alpha.setPixelColor(0, 0, QColor(10, 20, 30, 0));
  alpha.setPixelColor(1, 0, QColor(40, 50, 60, 200));
  ImageRef a = plat::LoadImageData(QtPng(alpha));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Format(), plat::PF_RGBA8888);
  // Alpha 200 is 0xC8 and 40, 50, 60 are 0x28, 0x32, 0x3C: the colour comes back as it was set,
  // not multiplied by the alpha.
  EXPECT_EQ(a->ReadPixel(1, 0), 0xC828323Cu);
}

// --- JPEG, BMP, TGA ------------------------------------------------------------------------

TEST(Jpeg, ColourAndGrey) {
  ImageRef c = plat::LoadImageData(Jpeg(16, 16, false));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Format(), plat::PF_RGB888);
  for (int b = 0; b < 2; ++b) {
    // 8 * b + 4 is the middle of block b, so pixels 4 and 12 are compared with Pattern(0, 0) and
    // Pattern(1, 1). JPEG is lossy even at quality 100, hence a tolerance of 3 per channel.
    const std::uint32_t want = Pattern(b, b), got = c->ReadPixel(8 * b + 4, 8 * b + 4);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 3);
  }
  ImageRef g = plat::LoadImageData(Jpeg(16, 8, true));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Format(), plat::PF_I8);
  // Column 12 of row 4 lies in block (1, 0), whose green is 20; the grey writer stored that
  // channel.
  EXPECT_NEAR(g->Row(4)[12], int((Pattern(1, 0) >> 8) & 0xFF), 3);
}

TEST(Bmp, TrueColourAndPalettes) {
  const auto pix = PatternPixels(5, 3);
  // At five pixels a row has one byte of padding, so a loader that took the rows as tightly packed
  // would drift from the second row on.
  ImageRef b24 = plat::LoadImageData(Bmp(5, 3, 24, false, pix));
  ASSERT_TRUE(b24);
  EXPECT_EQ(b24->Format(), plat::PF_BGR888);
  ExpectPattern(*b24, 5, 3);
  // Bmp leaves the fourth byte of each pixel at zero, yet ExpectPattern wants 0xFF there: a 32-bit
  // BMP of this kind must load as opaque.
  ImageRef b32 = plat::LoadImageData(Bmp(5, 3, 32, true, pix));
  ASSERT_TRUE(b32);
  ExpectPattern(*b32, 5, 3);
  const std::vector<std::uint32_t> palette = {0x000000, 0x112233, 0xFFEEDD};
  // The palette has three entries instead of the full 256, so the loader must honour the count in
  // the header to find the pixels. Pixel (0, 1) holds index 2, which is 0xFFEEDD.
  ImageRef b8 = plat::LoadImageData(Bmp(3, 2, 8, false, {0, 1, 2, 2, 1, 0}, palette));
  ASSERT_TRUE(b8);
  EXPECT_EQ(b8->ReadPixel(1, 0), 0xFF112233u);
  EXPECT_EQ(b8->ReadPixel(0, 1), 0xFFFFEEDDu);
  // Nine pixels take the row into a second byte; the last one is that byte's highest bit.
  ImageRef b1 = plat::LoadImageData(Bmp(9, 1, 1, false, {1, 0, 0, 0, 0, 0, 0, 0, 1}, {0x000000, 0xFFFFFF}));
  ASSERT_TRUE(b1);
  EXPECT_EQ(b1->ReadPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b1->ReadPixel(1, 0), 0xFF000000u);
  EXPECT_EQ(b1->ReadPixel(8, 0), 0xFFFFFFFFu);
}

struct TgaCase {
  int depth;
  bool rle, topDown;
};

// GoogleTest finds this by its name and the argument's type, and prints for instance
// "16bit_rle_topdown" instead of the raw bytes of the struct.
void PrintTo(const TgaCase& c, std::ostream* os) {
  *os << c.depth << "bit" << (c.rle ? "_rle" : "") << (c.topDown ? "_topdown" : "");
}

class TgaLoad : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaLoad, ReadsEveryLayout) {
  const TgaCase c = GetParam();
  // Rows with runs and single pixels, so both packet kinds occur.
  std::vector<std::uint32_t> pix;
  // Columns 0 to 2 repeat one colour and columns 3 to 5 all differ, so each compressed row is a
  // run packet of three and a raw packet of three.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) pix.push_back(x < 3 ? Pattern(0, y) : Pattern(x, y));
  // An alpha of 0x7F shows that 32-bit files keep theirs. The other depths get 0xFF: 24 bits
  // cannot store alpha, and at 16 bits it has to be 128 or more to set the single alpha bit.
  for (auto& p : pix) p = (p & 0x00FFFFFF) | (c.depth == 32 ? 0x7F000000u : 0xFF000000u);
  ImageRef img = plat::LoadImageData(Tga(6, 4, c.depth, c.rle, c.topDown, pix));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Format(), c.depth == 24 ? plat::PF_BGR888 : plat::PF_BGRA8888);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      std::uint32_t want = pix[std::size_t(y) * 6 + x];
      if (c.depth == 16) {
        // Five bits a channel, widened back; the top bit carries the alpha.
        auto w5 = [](unsigned v) { return ((v >> 3) * 255 + 15) / 31; };
        // Dropping three bits and widening the rest to 0..255 with rounding: 50 becomes 50 >> 3 =
        // 6, then (6 * 255 + 15) / 31 = 49, while 255 becomes 31 and comes back as 255.
        want = 0xFF000000u | (w5((want >> 16) & 0xFF) << 16) | (w5((want >> 8) & 0xFF) << 8) | w5(want & 0xFF);
      }
      ASSERT_EQ(img->ReadPixel(x, y), want) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TgaLoad,
                         ::testing::Values(TgaCase{16, false, false}, TgaCase{24, false, false},
                                           TgaCase{32, false, true}, TgaCase{16, true, true}, TgaCase{24, true, false},
                                           TgaCase{32, true, false}));

TEST(Tga, GreyAndColourMappedAreNotRead) {
  QByteArray grey = Tga(2, 2, 24, false, false, {0, 0, 0, 0});
  grey[2] = 3;   // grey image type
  grey[16] = 8;  // 8 bits a pixel
  // The 18-byte header and one byte for each of the four pixels: the length fits what the patched
  // header promises, so the refusal must come from the image type.
  grey.truncate(18 + 4);
  EXPECT_FALSE(plat::LoadImageData(grey));
  QByteArray mapped = Tga(2, 2, 24, false, false, {0, 0, 0, 0});
  // Offset 1 announces a colour map and offset 2 selects the colour-mapped image type.
  mapped[1] = 1;
  mapped[2] = 1;
  mapped[16] = 8;
  EXPECT_FALSE(plat::LoadImageData(mapped));
}

TEST(Loaders, DamagedFilesGiveNoImage) {
  const auto pix = PatternPixels(16, 16);
  QImage q(16, 16, QImage::Format_RGB32);
  q.fill(Qt::red);
  const QByteArray files[] = {QtPng(q), Jpeg(16, 16, false), Bmp(16, 16, 24, false, pix),
                              Tga(16, 16, 32, false, false, pix), Tga(16, 16, 24, true, false, pix)};
  for (const QByteArray& f : files) {
    // Each file must load while it is whole, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(plat::LoadImageData(f));
    // A PNG that lacks only the end of its closing chunk still holds every pixel.
    const bool png = f.startsWith("\x89PNG");
    // The cuts fall inside the signatures and headers (17 is one byte short of a TGA header), in
    // the middle of the data and just before the end. A PNG's closing chunk is 12 bytes long, so
    // taking off 13 reaches into the chunk before it.
    for (int cut : {0, 2, 8, 17, 30, int(f.size() / 2), int(f.size()) - 13, int(f.size()) - (png ? 13 : 1)}) {
      EXPECT_FALSE(plat::LoadImageData(f.left(cut))) << "kind " << f.left(2).toHex().constData() << " cut " << cut;
    }
  }
  // A run packet that reaches past the image.
  QByteArray rle = Tga(2, 1, 24, true, false, {0xFF000000, 0xFF000000});
  // Offset 18 is the first packet's header byte. 0x80 | 5 announces a run of six pixels in a
  // picture that has two.
  rle[18] = char(0x80 | 5);
  EXPECT_FALSE(plat::LoadImageData(rle));
  // Sizes beyond the limit are refused before anything is allocated.
  QByteArray huge = Bmp(1, 1, 24, false, {0});
  // Width and height stand at offsets 18 and 22, low byte first; 20 4E is 0x4E20 = 20000. Their
  // two upper bytes are already zero.
  huge[18] = char(0x20), huge[19] = char(0x4E), huge[22] = char(0x20), huge[23] = char(0x4E);  // 20000 x 20000
  EXPECT_FALSE(plat::LoadImageData(huge));
  QByteArray wide = Tga(1, 1, 24, false, false, {0});
  // Both TGA sides become 0xFFFF = 65535, the largest the header can express.
  wide[12] = char(0xFF), wide[13] = char(0xFF), wide[14] = char(0xFF), wide[15] = char(0xFF);
  EXPECT_FALSE(plat::LoadImageData(wide));
  EXPECT_FALSE(plat::LoadImageData(QByteArray("not an image at all")));
  EXPECT_FALSE(plat::LoadImageData(QByteArray()));
}

TEST(Loaders, StreamFileAndEmbeddedSources) {
  testing_support::TempFolder folder;
  const QByteArray tga = Tga(3, 2, 24, false, false, PatternPixels(3, 2));
  auto stream = plat::MemoryStream(QByteArray("prefix") + tga);
  // Six bytes of "prefix" are skipped, so the loader has to read from the stream's current
  // position and not from its start.
  stream->Seek(6);
  ImageRef fromStream = plat::LoadImage(*stream);
  ASSERT_TRUE(fromStream);
  ExpectPattern(*fromStream, 3, 2);
  ASSERT_TRUE(folder.Write("shots/a.tga", tga));
  // The file was written under "shots/a.tga"; the backslash in this path must lead to the same
  // file.
  ImageRef fromFile = plat::LoadImage(folder.File("shots\\a.tga"));
  ASSERT_TRUE(fromFile);
  ExpectPattern(*fromFile, 3, 2);
  EXPECT_FALSE(plat::LoadImage(folder.File("missing.png")));
  // Static, so the bytes behind the registered pointer still exist after this test has returned.
  static const QByteArray embedded = tga;
  plat::RegisterEmbeddedFile("media/image/test.tga", reinterpret_cast<const unsigned char*>(embedded.constData()),
                             std::size_t(embedded.size()));
  ImageRef fromEmbedded = plat::LoadEmbeddedImage("media/image/test.tga");
  ASSERT_TRUE(fromEmbedded);
  ExpectPattern(*fromEmbedded, 3, 2);
  EXPECT_FALSE(plat::LoadEmbeddedImage("media/image/none.tga"));
}

// --- Integer resize against the floating-point filter it replaced --------------------------

// Pixels with detail in every channel: a gradient with a hashed ripple.
ImageRef Busy(int w, int h, int format) {
  // The same arguments always give the same pixels, which lets a test build a fresh copy to
  // compare with. Red runs from 0 to 255 across the width and green down the height; at width 64,
  // x = 32 gives 32 * 255 / 63 = 129. Blue and alpha come from the hash, whose unsigned products
  // may wrap. std::max keeps a side of one pixel from dividing by zero.
  ImageRef img = Image::Create(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t hash = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
      img->WritePixel(x, y,
                      (std::uint32_t((x * 255) / std::max(1, w - 1)) << 16) |
                          (std::uint32_t((y * 255) / std::max(1, h - 1)) << 8) | (hash & 0xFF) |
                          ((hash >> 8 & 0xFF) << 24));
    }
  return img;
}

struct Difference {
  int maxDelta = 0;
  std::int64_t differing = 0, total = 0;
};

// Both images must have the same size and format, since the bounds come from `a` alone. It counts
// channel bytes, not pixels, and stops at the end of each row's pixels, so padding never counts as
// a difference.
Difference Compare(const Image& a, const Image& b) {
  Difference d;
  const int bpp = plat::BytesPerPixel(a.Format());
  for (int y = 0; y < a.Height(); ++y)
    for (int i = 0; i < a.Width() * bpp; ++i) {
      const int delta = std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
      d.maxDelta = std::max(d.maxDelta, delta);
      d.differing += delta != 0;
      ++d.total;
    }
  return d;
}

TEST(Image, IntegerResizeMatchesTheFloatingPointFilter) {
  struct Row {
    int w, h, toW, toH, format;
    bool exact;  // halving samples exactly between pixels: no rounding difference at all
  };
  const Row rows[] = {
      {64, 64, 32, 32, plat::PF_RGBA8888, true},       {64, 16, 32, 8, plat::PF_RGB888, true},
      {8, 1, 4, 1, plat::PF_RGBA8888, true},           {1, 8, 1, 4, plat::PF_I8, true},
      {2, 2, 1, 1, plat::PF_BGRA8888, true},           {3, 5, 4, 8, plat::PF_RGBA8888, false},
      {640, 480, 1024, 512, plat::PF_RGBA8888, false}, {96, 64, 128, 64, plat::PF_RGB888, false},
      {20, 4, 32, 4, plat::PF_RGBA8888, false},        {33, 17, 64, 32, plat::PF_I8, false},
      {100, 60, 37, 23, plat::PF_RGB888, false},       {5, 5, 2, 2, plat::PF_A8, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " -> " << row.toW << "x" << row.toH);
    ImageRef src = Busy(row.w, row.h, row.format);
    ImageRef now = src->Resize(row.toW, row.toH);
    ImageRef before = testing_support::ReferenceResize(*src, row.toW, row.toH);
    ASSERT_TRUE(now && before);
    ASSERT_EQ(now->Format(), row.format);
    ASSERT_EQ(now->Width(), row.toW);
    ASSERT_EQ(now->Height(), row.toH);
    const Difference d = Compare(*now, *before);
    if (row.exact) {
      EXPECT_EQ(d.differing, 0);
    } else {
      // Weights of 1/2048 instead of doubles: a value that lies at a rounding boundary may
      // round the other way, never further.
      EXPECT_LE(d.maxDelta, 1);
      // Multiplied out to avoid a division. The 37 x 23 picture of three bytes has 2553 values, so
      // 25 may differ and 26 may not; the 2 x 2 alpha picture has only 4, so none may.
      EXPECT_LE(d.differing * 100, d.total) << "at most 1 in 100 values differ";
    }
  }
}

TEST(Image, MipLevelsOfTheIntegerFilterStayWithinOneStep) {
  // A non-power-of-two picture as the levelshots and the splash are: scaled up, then halved.
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1536, 128}, std::pair{300, 300}}) {
    ImageRef src = Busy(w, h, plat::PF_RGBA8888);
    // MipLevels takes the resize function as an argument: both chains come from the same code and
    // differ only in the filter.
    const auto now = testing_support::MipLevels(*src, [](const Image& i, int a, int b) { return i.Resize(a, b); });
    const auto before = testing_support::MipLevels(*src, testing_support::ReferenceResize);
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t level = 0; level < now.size(); ++level) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " level " << level);
      const Difference d = Compare(*now[level], *before[level]);
      // A difference of 1 in level 0 may carry into the levels below, halved each time.
      EXPECT_LE(d.maxDelta, 1);
    }
  }
}

TEST(Image, TheProgramsOwnPicturesGiveTheSameLevelsAsBefore) {
  // Their scale factors are exact binary fractions: the integer filter samples the same
  // positions with the same weights, so every level is bit for bit the same.
  for (const char* name : {"brakmoor.jpg", "camp_map.jpg", "camp_side.jpg", "icons.png", "loader.png", "target.png",
                           "pin_shot.png", "nopic.jpg"}) {
    SCOPED_TRACE(name);
    // The path is joined from a source-directory macro at compile time, so this test needs the
    // source tree's pictures at run time.
    ImageRef img = plat::LoadImage(QStringLiteral(BRAKMOOR_SOURCE_DIR "/media/image/") + name);
    ASSERT_TRUE(img);
    // Brings every picture to four bytes a pixel, whichever file kind it came from, before the two
    // chains are built.
    img = img->Convert(plat::PF_RGBA8888);
    const auto now = testing_support::MipLevels(*img, [](const Image& i, int a, int b) { return i.Resize(a, b); });
    const auto before = testing_support::MipLevels(*img, testing_support::ReferenceResize);
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t level = 0; level < now.size(); ++level)
      EXPECT_EQ(Compare(*now[level], *before[level]).differing, 0);
  }
}

TEST(Image, FourChannelScalingIsEachChannelScaledOnItsOwn) {
  // Pictures of four bytes a pixel take a wider path than those of three or one: each of
  // their channels must come out as the same channel scaled in a three- or one-byte picture.
  struct Row {
    int w, h, toW, toH;
    bool window;  // a window of a wider picture: rows further apart than the pixels need
  };
  const Row rows[] = {
      {16, 8, 8, 4, false},     {14, 6, 7, 3, false},  {2, 2, 1, 1, false}, {34, 2, 17, 1, false},
      {10, 10, 5, 5, true},     {20, 3, 32, 3, false}, {3, 2, 4, 2, false}, {1536, 4, 2048, 4, false},
      {5120, 2, 8192, 2, true}, {6, 8, 3, 8, false},   {8, 6, 8, 3, false}, {21, 7, 37, 13, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " -> " << row.toW << "x" << row.toH);
    ImageRef src = Busy(row.w, row.h, plat::PF_RGBA8888);
    // The parent is five pixels wider and one row taller, with the window at (3, 1), so other
    // pixels lie to the left, to the right and above. Code that took the pitch for the width, or
    // sampled beyond the window's edge, would pick them up.
    if (row.window) src = Busy(row.w + 5, row.h + 1, plat::PF_RGBA8888)->Window(3, 1, row.w, row.h);
    ASSERT_TRUE(src);
    ImageRef alpha = Image::Create(row.w, row.h, plat::PF_I8);
    // Copies the alpha channel into a grey picture. Multiplying by 0x010101 puts the value into
    // red, green and blue alike, and the mean of three equal values is that value, so nothing is
    // lost.
    for (int y = 0; y < row.h; ++y)
      for (int x = 0; x < row.w; ++x) alpha->WritePixel(x, y, (src->ReadPixel(x, y) >> 24) * 0x010101u);
    ImageRef now = src->Resize(row.toW, row.toH);
    // The conversion drops the alpha, so these three channels are scaled without it and the grey
    // picture above supplies the fourth.
    ImageRef colour = src->Convert(plat::PF_RGB888)->Resize(row.toW, row.toH);
    ImageRef alphaNow = alpha->Resize(row.toW, row.toH);
    ASSERT_TRUE(now && colour && alphaNow);
    // Mismatches are counted and checked once per case, which keeps a broken filter from reporting
    // every pixel of a wide row.
    int differing = 0;
    for (int y = 0; y < row.toH; ++y)
      for (int x = 0; x < row.toW; ++x)
        differing +=
            now->ReadPixel(x, y) != ((colour->ReadPixel(x, y) & 0xFFFFFFu) | (alphaNow->ReadPixel(x, y) & 0xFFu) << 24);
    EXPECT_EQ(differing, 0);
  }
}

TEST(Image, HalvingInPlaceGivesTheScaledCopysPixels) {
  struct Row {
    int w, h, toW, toH, format;
  };
  const Row rows[] = {
      {64, 32, 32, 16, plat::PF_RGBA8888}, {18, 2, 9, 1, plat::PF_RGBA8888},  {16, 1, 8, 1, plat::PF_RGBA8888},
      {1, 16, 1, 8, plat::PF_RGBA8888},    {12, 8, 12, 4, plat::PF_RGBA8888}, {8, 6, 4, 3, plat::PF_RGB888},
      {8, 4, 4, 2, plat::PF_I8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " -> " << row.toW << "x" << row.toH);
    ImageRef img = Busy(row.w, row.h, row.format);
    // The scaled copy has to be made first, because HalveInPlace overwrites the pixels it would be
    // made from.
    ImageRef copy = img->Resize(row.toW, row.toH);
    ASSERT_TRUE(img->HalveInPlace(row.toW, row.toH));
    ASSERT_EQ(img->Width(), row.toW);
    ASSERT_EQ(img->Height(), row.toH);
    EXPECT_EQ(Compare(*img, *copy).differing, 0);
  }
  // pixels another image shares, a window, and sides that are not halved stay as they are
  ImageRef whole = Busy(16, 16, plat::PF_RGBA8888);
  ImageRef window = whole->Window(0, 0, 8, 8);
  // While the window exists, both references share the same pixels, and halving through either
  // would change what the other sees. Both calls must refuse.
  EXPECT_FALSE(whole->HalveInPlace(8, 8));
  EXPECT_FALSE(window->HalveInPlace(4, 4));
  // Leaves `whole` as the only user of its pixels, so the next two refusals can only come from the
  // sizes: 16 x 16 halves nothing, and 6 is not half of 16.
  window.reset();
  EXPECT_FALSE(whole->HalveInPlace(16, 16));
  EXPECT_FALSE(whole->HalveInPlace(6, 8));
  EXPECT_EQ(whole->Width(), 16);
  // A refused call must leave the pixels as they were, not only the size; Busy rebuilds the
  // original to compare with.
  EXPECT_EQ(Compare(*whole, *Busy(16, 16, plat::PF_RGBA8888)).differing, 0);
  // The same call that was refused above now succeeds, since the window is gone.
  EXPECT_TRUE(whole->HalveInPlace(8, 8));
}

// --- Bounds and cut files ----------------------------------------------------------------

TEST(Jpeg, ScanDataThatEndsEarlyIsRefusedEvenWithAnEndMarker) {
  const QByteArray whole = Jpeg(32, 32, false);
  ASSERT_TRUE(plat::LoadImageData(whole));
  // The scan data begins after the last header segment (start of scan, FF DA).
  const qsizetype scan = whole.lastIndexOf("\xFF\xDA");
  // Inside the compressed data a byte FF is followed by 00 or a restart marker, so the last FF DA
  // found is a real start of scan.
  ASSERT_GT(scan, 0);
  for (qsizetype keep : {scan + 20, (scan + whole.size()) / 2, whole.size() - 40}) {
    // The end marker is put back after the cut, so the loader cannot rely on its absence and must
    // notice that the scan itself ran out.
    const QByteArray cut = whole.left(keep) + QByteArray("\xFF\xD9", 2);
    EXPECT_FALSE(plat::LoadImageData(cut)) << "kept " << keep << " of " << whole.size();
  }
}

// A progressive grey JPEG of flat 8 x 8 blocks written with the given scans, its last scan
// then repeated `repeats` times before the end marker.
QByteArray ProgressiveGrey(int w, int h, const std::vector<jpeg_scan_info>& scans, int repeats) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  // Set after jpeg_set_defaults, which would clear it. libjpeg only keeps the pointer, so `scans`
  // must live until the compression is finished.
  c.scan_info = scans.data();
  c.num_scans = int(scans.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) row[std::size_t(x)] = (Pattern(x / 8, int(c.next_scanline) / 8) >> 8) & 0xFF;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  const qsizetype last = bytes.lastIndexOf("\xFF\xDA");
  // The last scan from its start marker up to, but not including, the two-byte end marker. Tables
  // defined before it stay in force, so the copies need none of their own.
  const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last);
  // Takes off the end marker so that the copies follow the last scan directly; the return
  // statement puts it back behind them.
  bytes.chop(2);
  bytes.reserve(bytes.size() + scan.size() * repeats + 2);
  for (int i = 0; i < repeats; ++i) bytes += scan;
  return bytes + QByteArray("\xFF\xD9", 2);
}

// Scans of one component: count, component, first and last coefficient, the bit position
// refined (0 in a first scan) and the one given.
const std::vector<jpeg_scan_info> kRefinedScans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 1}, {1, {0}, 1, 63, 1, 0}};
// Two scans as written: the first coefficient, then the other 63 at full precision. Hence 298
// repeats make 300 scans and 299 make 301.
const std::vector<jpeg_scan_info> kBandScans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};

TEST(Jpeg, RepeatedScansAreRefusedAsDamaged) {
  struct Case {
    const char* name;
    const std::vector<jpeg_scan_info>& scans;
    int repeats;
    bool loads;
  };
  // A refinement scan given again refines bits no scan left to refine; a first scan of a band
  // may be given again without that, so there the number of scans decides: 300 at most.
  const Case cases[] = {
      {"refined, as written", kRefinedScans, 0, true},
      {"refinement repeated once", kRefinedScans, 1, false},
      {"refinement repeated 1000 times", kRefinedScans, 1000, false},
      {"band, as written", kBandScans, 0, true},
      {"band repeated to 300 scans", kBandScans, 298, true},
      {"band repeated to 301 scans", kBandScans, 299, false},
      {"band repeated 10000 times", kBandScans, 10000, false},
  };
  for (const Case& c : cases) {
    const QByteArray file = ProgressiveGrey(64, 48, c.scans, c.repeats);
    const ImageRef img = plat::LoadImageData(file);
    EXPECT_EQ(bool(img), c.loads) << c.name;
    // A refused file has nothing further to check, and the lines below use the image.
    if (!img) continue;
    EXPECT_EQ(img->Width(), 64);
    EXPECT_EQ(img->Height(), 48);
    EXPECT_EQ(img->Format(), plat::PF_I8);
    // Pixel (40, 20) lies in block (5, 2), whose green is 20 + 30 * 2 = 80.
    EXPECT_NEAR(int(img->ReadPixel(40, 20) & 0xFF), int((Pattern(5, 2) >> 8) & 0xFF), 3) << c.name;
  }
}

// The header of each kind with its sides replaced.
QByteArray WithSides(QByteArray file, int w, int h) {
  // `file` is a copy, so the caller's bytes stay as they are. In a PNG the sides are four bytes
  // each at offsets 16 and 20, high byte first.
  if (file.startsWith("\x89PNG")) {
    for (int i = 0; i < 4; ++i) file[16 + i] = char(w >> (24 - 8 * i)), file[20 + i] = char(h >> (24 - 8 * i));
  } else if (file.startsWith("\xFF\xD8")) {
    // Looks for the baseline frame header, FF C0. After the marker come a two-byte length and one
    // byte of precision, so the height starts at offset 5 and the width at 7, high byte first:
    // 16384 is written as 40 00.
    const qsizetype sof = file.indexOf("\xFF\xC0");
    file[sof + 5] = char(h >> 8), file[sof + 6] = char(h), file[sof + 7] = char(w >> 8), file[sof + 8] = char(w);
  } else if (file.startsWith("BM")) {
    for (int i = 0; i < 4; ++i) file[18 + i] = char(w >> (8 * i)), file[22 + i] = char(h >> (8 * i));
  } else {
    // Whatever has none of the signatures above is taken for a TGA: two bytes each for width and
    // height, low byte first, so 16384 is written as 00 40.
    file[12] = char(w), file[13] = char(w >> 8), file[14] = char(h), file[15] = char(h >> 8);
  }
  return file;
}

TEST(Loaders, ASideBoundRefusesLargerPicturesOnly) {
  // Valid files one pixel wider than the bound and exactly as wide, of every kind.
  const auto row = [](int w) {
    // Enough pixels for w x 2 and just as well for 2 x w, so the tall TGA files can use it too.
    std::vector<std::uint32_t> p(std::size_t(w) * 2, 0xFF336699u);
    return p;
  };
  QImage q4097(4097, 2, QImage::Format_RGB32), q4096(4096, 2, QImage::Format_RGB32);
  q4097.fill(Qt::darkCyan);
  q4096.fill(Qt::darkCyan);
  const std::pair<QByteArray, QByteArray> files[] = {
      {QtPng(q4097), QtPng(q4096)},
      {Jpeg(4097, 8, false), Jpeg(4096, 8, false)},
      {Bmp(4097, 2, 24, false, row(4097)), Bmp(4096, 2, 24, false, row(4096))},
      {Tga(4097, 2, 24, true, false, row(4097)), Tga(4096, 2, 24, true, false, row(4096))},
      {Tga(2, 4097, 32, false, false, row(4097)), Tga(2, 4096, 32, false, false, row(4096))},
  };
  for (const auto& [over, at] : files) {
    SCOPED_TRACE(over.left(2).toHex().constData());
    EXPECT_TRUE(plat::LoadImageData(over)) << "the image layer's own limit is larger";
    // The second argument bounds each side: 4097 is refused and 4096 still loads. The tall TGA
    // shows that the height is bounded as well as the width.
    EXPECT_FALSE(plat::LoadImageData(over, 4096));
    EXPECT_TRUE(plat::LoadImageData(at, 4096));
  }
  // Tiny files whose headers promise 16384 x 4096: refused without decoding.
  const QByteArray tiny[] = {WithSides(Jpeg(16, 16, false), 16384, 4096), WithSides(QtPng(q4096), 16384, 4096),
                             WithSides(Tga(2, 2, 24, true, false, row(2)), 16384, 4096)};
  // The bodies belong to much smaller pictures; the widths in the headers are already four times
  // the bound.
  for (const QByteArray& f : tiny) EXPECT_FALSE(plat::LoadImageData(f, 4096));
}

TEST(Loaders, HeadersThatPromiseMoreThanTheDataCanHoldAreRefused) {
  // 128 pixels per run packet at most: 64 packets cannot fill 128 x 65.
  QByteArray runs = Tga(128, 64, 24, true, false, std::vector<std::uint32_t>(128 * 64, 0xFF102030u));
  // Each row is 128 equal pixels and so exactly one run packet: 64 packets for 64 rows, with no
  // room to spare.
  ASSERT_TRUE(plat::LoadImageData(runs));
  EXPECT_FALSE(plat::LoadImageData(WithSides(runs, 128, 65)));
  // 16384 x 4096 pixels would need at least 524288 packets where the file has 64.
  EXPECT_FALSE(plat::LoadImageData(WithSides(runs, 16384, 4096)));
  // A PNG's compressed rows expand about a thousand times at most.
  QImage flat(2048, 2048, QImage::Format_RGB32);
  flat.fill(Qt::black);
  const QByteArray png = QtPng(flat);
  // A flat picture packs about as tightly as PNG allows, so this valid file must not fall to the
  // check on promised sizes.
  ASSERT_TRUE(plat::LoadImageData(png));
  EXPECT_FALSE(plat::LoadImageData(WithSides(png, 16384, 4096)));
  EXPECT_FALSE(plat::LoadImageData(WithSides(QtPng(QImage(2, 2, QImage::Format_RGB32)), 8192, 8192)));
}

// --- Stored pictures -----------------------------------------------------------------------

bool SamePixels(const Image& a, const Image& b) {
  // Size and format are compared first, because the loop reads both images with the bounds of `a`.
  // Rows are compared one by one, as the two may have different pitches and their padding does not
  // matter.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Format() != b.Format()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), std::size_t(a.Width()) * plat::BytesPerPixel(a.Format())) != 0) return false;
  return true;
}

TEST(StoredImage, GivesBackTheSameImageHeldSmall) {
  // A smooth picture, as levelshots and command maps are.
  const auto smooth = [](int w, int h) {
    std::vector<std::uint32_t> p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p.push_back(0xFF000000u | std::uint32_t(x * 255 / (w - 1)) << 16 | std::uint32_t(y * 255 / (h - 1)) << 8 |
                    std::uint32_t((x + y) * 2 & 0xFF));
    return p;
  };
  QImage q(128, 96, QImage::Format_ARGB32);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) q.setPixel(x, y, qRgba(x * 2, y * 2, 90, 30 + x));
  struct Row {
    const char* label;
    QByteArray file;
    // True where the held bytes are the file itself; the other kinds are packed anew and must come
    // out far smaller than their pixels.
    bool keepsTheFile;
  };
  const Row rows[] = {
      {"jpeg", Jpeg(128, 96, false), true},
      {"grey jpeg", Jpeg(64, 64, true), true},
      {"png with alpha", QtPng(q), true},
      {"uncompressed 24-bit tga", Tga(128, 96, 24, false, false, smooth(128, 96)), false},
      {"uncompressed 32-bit tga", Tga(128, 96, 32, false, true, smooth(128, 96)), false},
      {"16-bit tga", Tga(64, 32, 16, false, false, smooth(64, 32)), false},
      {"bmp", Bmp(128, 96, 24, false, smooth(128, 96)), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ImageRef decoded = plat::LoadImageData(row.file);
    ASSERT_TRUE(decoded);
    const plat::StoredImage stored = plat::StoredImage::FromFile(row.file, decoded);
    ASSERT_TRUE(stored);
    // No reference to the decoded image is kept, so its pixels can be freed once the caller lets
    // go of it.
    EXPECT_FALSE(stored.Shared());
    const std::int64_t raw =
        std::int64_t(decoded->Width()) * decoded->Height() * plat::BytesPerPixel(decoded->Format());
    if (row.keepsTheFile) {
      EXPECT_EQ(stored.HeldBytes(), row.file.size());
    } else {
      // Multiplied out: the 128 x 96 picture of three bytes has 36864 bytes of pixels, so it must
      // be held in fewer than 9216.
      EXPECT_LT(stored.HeldBytes() * 4, raw) << "packed to under a quarter";
    }
    // Unpacked twice, since the first call must not use up what is stored.
    for (int i = 0; i < 2; ++i) {
      ImageRef back = stored.Unpack();
      ASSERT_TRUE(back);
      EXPECT_NE(back, decoded) << "decoded afresh";
      EXPECT_TRUE(SamePixels(*back, *decoded));
    }
  }
  // Every format, with pixels that do not compress, and a window's padded rows.
  for (int format = 1; format <= 6; ++format) {
    ImageRef busy = Busy(37, 19, format);
    EXPECT_TRUE(SamePixels(*plat::StoredImage::Pack(*busy).Unpack(), *busy)) << format;
    // The window's rows lie at the parent's pitch with foreign pixels between them; only its own
    // 30 x 15 may be packed.
    ImageRef window = busy->Window(3, 2, 30, 15);
    EXPECT_TRUE(SamePixels(*plat::StoredImage::Pack(*window).Unpack(), *window->Copy())) << format;
  }
  ImageRef shared = Busy(4, 4, plat::PF_RGB888);
  // Built from an image reference, the object keeps that very image: Unpack returns the same
  // pointer, and no bytes are held on top of it.
  const plat::StoredImage held(shared);
  EXPECT_EQ(held.Unpack(), shared);
  EXPECT_EQ(held.Shared(), shared);
  EXPECT_EQ(held.HeldBytes(), 0);
  // The empty state: it tests as false and unpacks to nothing. FromFile ends up there too when it
  // is given no decoded image, whatever the file bytes are.
  plat::StoredImage none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.Unpack());
  EXPECT_FALSE(plat::StoredImage::FromFile(QByteArray("x"), nullptr));
}

}  // namespace
