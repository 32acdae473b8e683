// Every embedded media file: registered under its name, identical to the
// file in the source tree, and decodable by the libraries the program loads
// it with, with the sizes and properties the overlay relies on.
#include "media/embedded_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <ft2build.h>
#include <jpeglib.h>
#include <png.h>
#include FT_FREETYPE_H
#include <vorbis/vorbisfile.h>

namespace {

// Checks the embedded media against a table of expectations. The parameterized tests use one index
// for both kRows and EmbeddedMedia, so the two must keep the same order; one test compares bytes
// with the source tree, another decodes them from memory with libpng, libjpeg, vorbisfile or
// FreeType. The image decoders return an Image with 4 bytes per pixel and report failure in its
// error text, so the later tests inspect pixels without caring about the format. The strip and
// layout tests fetch pictures by name through LoadImage, and the last test feeds cut data to the
// decoders.
enum class Kind { Font, Png, Jpeg, Ogg };

// One expectation. Fields left out of a row keep their defaults, so a font row needs just name and
// kind, and a sound row fills the image fields with zeros to reach maxSeconds.
struct MediaRow {
  const char* name;
  Kind kind;
  int width = 0;  // images
  int height = 0;
  // Checked in one direction: true demands alpha and transparent corners, while false makes no
  // claim about the file's alpha.
  bool needsAlpha = false;
  double maxSeconds = 0;  // sounds
};

// Upper limits in seconds; the test compares with less-than, so a sound of exactly this length
// fails.
constexpr double kUiSound = 1.0;
constexpr double kVoice = 2.0;

// The row order is part of the expectation: row i is compared with EmbeddedMedia[i]. A new file
// needs its row at the same position, and both this size and the range of the test suite must grow
// with it.
const MediaRow kRows[32] = {
    {"media/font/qor_CourierPolski1941.ttf", Kind::Font},
    {"media/image/8.png", Kind::Png, 256, 64, true},
    {"media/image/16.png", Kind::Png, 256, 64, true},
    {"media/image/24.png", Kind::Png, 256, 64, true},
    {"media/image/32.png", Kind::Png, 256, 64, true},
    {"media/image/40.png", Kind::Png, 256, 64, true},
    {"media/image/48.png", Kind::Png, 256, 64, true},
    {"media/image/56.png", Kind::Png, 256, 64, true},
    {"media/image/64.png", Kind::Png, 256, 64, true},
    {"media/image/nopic.jpg", Kind::Jpeg, 1024, 1024},
    {"media/image/camp_map.jpg", Kind::Jpeg, 1024, 1024},
    {"media/image/camp_side.jpg", Kind::Jpeg, 512, 1024},
    {"media/image/target.png", Kind::Png, 256, 256, true},
    {"media/image/pin_shot.png", Kind::Png, 64, 64, true},
    {"media/image/icons.png", Kind::Png, 5120, 256},
    {"media/image/listicons.png", Kind::Png, 48, 12},
    {"media/image/brakmoor.jpg", Kind::Jpeg, 1536, 1024},
    {"media/image/loader.png", Kind::Png, 3072, 256},
    {"media/sound/select.ogg", Kind::Ogg, 0, 0, false, kUiSound},
    {"media/sound/filter.ogg", Kind::Ogg, 0, 0, false, kUiSound},
    {"media/sound/change.ogg", Kind::Ogg, 0, 0, false, kUiSound},
    {"media/sound/w_pkup.ogg", Kind::Ogg, 0, 0, false, kUiSound},
    {"media/sound/switch_01.ogg", Kind::Ogg, 0, 0, false, kUiSound},
    {"media/sound/32a1.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/32a2.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/32b1.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/32b2.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/57b1.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/57b2.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/57e.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/57h.ogg", Kind::Ogg, 0, 0, false, kVoice},
    {"media/sound/skill_up.ogg", Kind::Ogg, 0, 0, false, kUiSound},
};

// Returns a pointer into the table, not a copy, and takes the first match. The registration test
// relies on this: comparing the address with the entry's own also reveals an earlier entry of the
// same name.
const EmbeddedMediaFile* FindMedia(const std::string& name) {
  for (const EmbeddedMediaFile& file : EmbeddedMedia)
    if (name == file.name) return &file;
  return nullptr;
}

std::vector<unsigned char> ReadTreeFile(const std::string& registeredName) {
  // registered names start with "media/", the source dir is that folder
  const std::string path = std::string(MEDIA_SOURCE_DIR) + "/" + registeredName.substr(6);
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty vector,
  // which the registration test reports as missing.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------- images

struct Image {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;           // the file itself carries alpha
  // Rows lie top to bottom without padding, so At can compute an offset from the width alone.
  std::vector<std::uint8_t> rgba;  // always 4 bytes per pixel
  std::string error;

  // In a picture 256 wide, pixel (3, 2) starts at byte (2 * 256 + 3) * 4 = 2060. Coordinates
  // aren't checked, so callers must stay inside the picture.
  const std::uint8_t* At(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
  int Luma(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    // Integer weights that add up to 1000, so white stays 255 and pure red gives 299 * 255 / 1000
    // = 76. Alpha plays no part.
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  }
  // Takes a half-open rectangle: x1 and y1 lie just outside it. It must not be empty, because its
  // area is the divisor.
  double MeanLuma(int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += Luma(x, y);
    return sum / (double(x1 - x0) * (y1 - y0));
  }
};

// Read cursor over borrowed bytes; pos stays at or below size, which PngRead's subtraction depends
// on.
struct PngSource {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Comparing with the remaining bytes avoids an overflow that pos + count could have. png_error
  // doesn't return but jumps to the setjmp in DecodePng, so the copy below isn't reached for a cut
  // file.
  if (count > src->size - src->pos) png_error(png, "read past end");
  std::memcpy(out, src->data + src->pos, count);
  src->pos += count;
}

Image DecodePng(const unsigned char* data, std::size_t size) {
  Image img;
  std::vector<png_bytep> rows;
  // The size test must come first, since the signature check reads eight bytes.
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    img.error = "no PNG signature";
    return img;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // A failed first allocation also leaves info null, so the single test below covers both
  // failures.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    img.error = "libpng init";
    return img;
  }
  PngSource src{data, size, 0};
  // libpng errors land here, including those raised by PngRead and by the row size check. Both
  // vectors are constructed before this point, so the jump skips no construction or destruction.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    img.error = "libpng error";
    img.rgba.clear();
    return img;
  }
  png_set_read_fn(png, &src, PngRead);
  png_read_info(png, info);
  img.width = int(png_get_image_width(png, info));
  img.height = int(png_get_image_height(png, info));
  const int colorType = png_get_color_type(png, info);
  // Asked before the transformations below, which give every picture an alpha channel. A palette
  // picture has no alpha bit in its colour type and carries transparency in a tRNS chunk, hence
  // the second test.
  img.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  // The next four calls bring every PNG form to 8-bit RGBA: palettes, low bit depths and tRNS are
  // expanded, 16-bit samples cut to 8, grey tripled, and opaque alpha added where the file has
  // none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  // The row pointers below assume 4 bytes per pixel, such as 1024 bytes for a width of 256. A
  // longer row would make libpng write past its place in the buffer.
  if (png_get_rowbytes(png, info) != std::size_t(img.width) * 4) png_error(png, "unexpected row size");
  img.rgba.resize(std::size_t(img.width) * img.height * 4);
  rows.resize(img.height);
  // These pointers go into rgba, which must not be resized until the picture has been read.
  for (int y = 0; y < img.height; ++y) rows[y] = &img.rgba[std::size_t(y) * img.width * 4];
  // Reading the whole picture at once lets libpng handle interlaced files too.
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return img;
}

// libjpeg knows just the address of mgr. It has to stay the first member, because JpegFail casts
// that address back to the whole struct to find the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

Image DecodeJpeg(const unsigned char* data, std::size_t size) {
  Image img;
  std::vector<std::uint8_t> row;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Replaces the default handler, which would end the test process. It must follow jpeg_std_error,
  // which fills in the whole manager.
  err.mgr.error_exit = JpegFail;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    img.error = "libjpeg error";
    img.rgba.clear();
    return img;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header chooses a default output colour space, so this override belongs after it
  // and before decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  img.width = int(cinfo.output_width);
  img.height = int(cinfo.output_height);
  img.rgba.resize(std::size_t(img.width) * img.height * 4);
  row.resize(std::size_t(img.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int y = int(cinfo.output_scanline);
    JSAMPROW rowPtr = row.data();
    jpeg_read_scanlines(&cinfo, &rowPtr, 1);
    for (int x = 0; x < img.width; ++x) {
      std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      p[0] = row[x * 3];
      p[1] = row[x * 3 + 1];
      p[2] = row[x * 3 + 2];
      p[3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return img;
}

Image DecodeImage(const MediaRow& row, const EmbeddedMediaFile& file) {
  // Any kind other than Png goes to the JPEG decoder, so callers must pass image rows.
  return row.kind == Kind::Png ? DecodePng(file.data, file.size) : DecodeJpeg(file.data, file.size);
}

// Pixels of tile t (square tiles as high as the strip) that differ clearly.
int TileDifference(const Image& img, int tileA, int tileB) {
  const int side = img.height;
  int differing = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Tile t begins at column t * side: with a side of 256, tile 3 starts at x = 768.
      const std::uint8_t* a = img.At(tileA * side + x, y);
      const std::uint8_t* b = img.At(tileB * side + x, y);
      int d = 0;
      for (int c = 0; c < 4; ++c) d += std::abs(int(a[c]) - int(b[c]));
      // The sum over four channels can reach 1020. A grey shift of 32 per colour channel gives 96
      // and isn't counted, one of 33 gives 99 and is.
      if (d > 96) ++differing;
    }
  return differing;
}

// ---------------------------------------------------------------- sounds

struct MemoryStream {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

// Follows fread: it delivers whole items and returns their number. With 10 bytes left, a size of 4
// and a count of 5, it copies 8 bytes and returns 2; at the end it returns 0.
std::size_t OggRead(void* out, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  const std::size_t items = std::min(count, (s->size - s->pos) / size);
  std::memcpy(out, s->data + s->pos, items * size);
  s->pos += items * size;
  return items;
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR)
    base = ogg_int64_t(s->pos);
  else if (whence == SEEK_END)
    base = ogg_int64_t(s->size);
  else if (whence != SEEK_SET)
    return -1;
  const ogg_int64_t target = base + offset;
  // A target equal to the size is allowed, since seeking to the end is how the length of a stream
  // is found.
  if (target < 0 || target > ogg_int64_t(s->size)) return -1;
  s->pos = std::size_t(target);
  return 0;
}

long OggTell(void* source) { return long(static_cast<MemoryStream*>(source)->pos); }

struct Sound {
  bool opened = false;
  int channels = 0;
  long rate = 0;
  ogg_int64_t frames = 0;   // ov_pcm_total
  std::size_t decoded = 0;  // samples actually decoded, all channels
  int peak = 0;
  std::size_t clipped = 0;  // samples at full scale
};

Sound DecodeOgg(const EmbeddedMediaFile& file) {
  Sound snd;
  MemoryStream stream{file.data, file.size, 0};
  // The null entry is the close callback: the bytes belong to the embedded table, so there is
  // nothing to release.
  const ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
  OggVorbis_File vf;
  if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) return snd;
  snd.opened = true;
  const vorbis_info* info = ov_info(&vf, -1);
  snd.channels = info->channels;
  snd.rate = info->rate;
  snd.frames = ov_pcm_total(&vf, -1);
  char buffer[8192];
  int section = 0;
  for (;;) {
    // Asks for little-endian, 2-byte, signed samples. The result counts bytes; 0 is the end and a
    // negative value an error. Both end the loop, so damage shows up as fewer decoded samples than
    // the stream promises.
    const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (got <= 0) break;
    for (long i = 0; i + 1 < got; i += 2) {
      std::int16_t sample;
      std::memcpy(&sample, buffer + i, 2);
      // Widened to int first, because -32768 has no positive counterpart in 16 bits. Its magnitude
      // of 32768 also counts as clipped.
      const int magnitude = std::abs(int(sample));
      snd.peak = std::max(snd.peak, magnitude);
      if (magnitude >= 32767) ++snd.clipped;
      ++snd.decoded;
    }
  }
  ov_clear(&vf);
  return snd;
}

// ------------------------------------------------------------------ tests

class EmbeddedMediaRow : public ::testing::TestWithParam<int> {
 protected:
  const MediaRow& Row() const { return kRows[GetParam()]; }
  const EmbeddedMediaFile& Entry() const { return EmbeddedMedia[GetParam()]; }
};

TEST_P(EmbeddedMediaRow, IsRegisteredInOrderAndMatchesTheTree) {
  const EmbeddedMediaFile& entry = Entry();
  ASSERT_NE(entry.name, nullptr);
  EXPECT_STREQ(entry.name, Row().name);
  EXPECT_EQ(FindMedia(Row().name), &entry);
  ASSERT_NE(entry.data, nullptr);
  const std::vector<unsigned char> tree = ReadTreeFile(Row().name);
  ASSERT_FALSE(tree.empty()) << "missing in the tree: " << Row().name;
  // Must be fatal: the comparison below reads tree.size() bytes from both sides.
  ASSERT_EQ(entry.size, tree.size());
  EXPECT_EQ(std::memcmp(entry.data, tree.data(), tree.size()), 0);
}

TEST_P(EmbeddedMediaRow, DecodesAsItsKind) {
  const MediaRow& row = Row();
  const EmbeddedMediaFile& entry = Entry();
  switch (row.kind) {
    case Kind::Png:
    case Kind::Jpeg: {
      const Image img = DecodeImage(row, entry);
      ASSERT_TRUE(img.error.empty()) << img.error;
      EXPECT_EQ(img.width, row.width);
      EXPECT_EQ(img.height, row.height);
      if (row.needsAlpha) {
        EXPECT_TRUE(img.hasAlpha);
        // a transparent surrounding and an opaque picture
        EXPECT_EQ(img.At(0, 0)[3], 0);
        EXPECT_EQ(img.At(img.width - 1, img.height - 1)[3], 0);
        bool opaque = false;
        // Starts at the first alpha byte and steps by one pixel, ending at the first fully opaque
        // one.
        for (std::size_t i = 3; i < img.rgba.size() && !opaque; i += 4) opaque = img.rgba[i] == 255;
        EXPECT_TRUE(opaque);
      }
      // The starting values are reversed, so a picture without a visible pixel gives 0 - 255 and
      // fails the contrast check.
      int lo = 255, hi = 0;
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          // The colour stored under a fully transparent pixel isn't shown and must not add
          // contrast.
          if (img.At(x, y)[3] == 0) continue;
          lo = std::min(lo, img.Luma(x, y));
          hi = std::max(hi, img.Luma(x, y));
        }
      EXPECT_GT(hi - lo, 64) << "flat picture";
      break;
    }
    case Kind::Ogg: {
      const Sound snd = DecodeOgg(entry);
      ASSERT_TRUE(snd.opened);
      EXPECT_TRUE(snd.channels == 1 || snd.channels == 2);
      EXPECT_TRUE(snd.rate == 22050 || snd.rate == 44100);
      ASSERT_GT(snd.frames, 0);
      // Frames count once per moment, decoded samples once per channel: 1000 stereo frames must
      // give 2000 samples.
      EXPECT_EQ(snd.decoded, std::size_t(snd.frames) * std::size_t(snd.channels));
      const double seconds = double(snd.frames) / double(snd.rate);
      EXPECT_GT(seconds, 0.03);
      EXPECT_LT(seconds, row.maxSeconds);
      EXPECT_GT(snd.peak, 32768 / 8) << "silent";
      EXPECT_EQ(snd.clipped, 0u);
      break;
    }
    case Kind::Font: {
      FT_Library library = nullptr;
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
      FT_Face face = nullptr;
      // FreeType reads from this memory for as long as the face exists; the embedded table
      // outlives it.
      ASSERT_EQ(FT_New_Memory_Face(library, entry.data, FT_Long(entry.size), 0, &face), 0);
      EXPECT_TRUE(FT_IS_SCALABLE(face));
      // overlay texts are bytes 32..255 shown as Latin-1 characters
      for (FT_ULong c = 32; c < 256; ++c) {
        // Codes 127 to 159 are control characters and need no glyph. Glyph index 0 means that the
        // font lacks the character.
        if (c >= 127 && c < 160) continue;
        EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << "no glyph for " << c;
      }
      // a typewriter face: every printable ASCII character has one advance
      ASSERT_EQ(FT_Load_Char(face, 'M', FT_LOAD_NO_SCALE), 0);
      // Unscaled loading gives the advance in font units, so rounding to pixels can't hide or
      // create a difference.
      const FT_Pos advance = face->glyph->advance.x;
      EXPECT_GT(advance, 0);
      for (FT_ULong c = 32; c < 127; ++c) {
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(face->glyph->advance.x, advance) << "advance of " << c;
      }
      ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 20), 0);
      ASSERT_EQ(FT_Load_Char(face, 'W', FT_LOAD_RENDER), 0);
      EXPECT_GT(face->glyph->bitmap.width, 0u);
      EXPECT_GT(face->glyph->bitmap.rows, 0u);
      FT_Done_Face(face);
      FT_Done_FreeType(library);
      break;
    }
  }
}

// Turns "media/image/8.png" into "image_8_png": test names may hold just letters, digits and
// underscores, and must differ from one another.
std::string RowName(const ::testing::TestParamInfo<int>& info) {
  std::string name = kRows[info.param].name + 6;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllFiles, EmbeddedMediaRow, ::testing::Range(0, 32), RowName);

const MediaRow& RowFor(const char* name) {
  for (const MediaRow& row : kRows)
    if (std::strcmp(row.name, name) == 0) return row;
  throw std::runtime_error(name);
}

Image LoadImage(const char* name) {
  const EmbeddedMediaFile* file = FindMedia(name);
  // A missing entry becomes an Image with an error text, so callers need one check for lookup and
  // decoding alike.
  if (!file) return Image{0, 0, false, {}, std::string("not registered: ") + name};
  return DecodeImage(RowFor(name), *file);
}

// The strips are cut into square tiles by the overlay; each tile must be its
// own picture.
TEST(EmbeddedMediaStrips, CategoryIconsAreDistinctGlyphsOnBlack) {
  const Image img = LoadImage("media/image/icons.png");
  ASSERT_TRUE(img.error.empty()) << img.error;
  ASSERT_EQ(img.width, 20 * 256);
  for (int t = 0; t < 20; ++t) {
    // black margins: the strip repeats and is sampled half a pixel off,
    // and additive blending shows black as nothing
    int litBorder = 0, bright = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const int l = img.Luma(t * 256 + x, y);
        const bool border = x < 4 || x >= 252 || y < 4 || y >= 252;
        if (border && l > 8) ++litBorder;
        if (l > 200) ++bright;
      }
    EXPECT_EQ(litBorder, 0) << "icon " << t;
    EXPECT_GT(bright, 256 * 256 / 25) << "icon " << t;
    // Comparing with earlier tiles covers each pair once. More than 65536 / 30 = 2184 pixels must
    // differ clearly.
    for (int u = 0; u < t; ++u) EXPECT_GT(TileDifference(img, t, u), 256 * 256 / 30) << "icons " << u << " and " << t;
  }
}

TEST(EmbeddedMediaStrips, LoaderFramesAllDiffer) {
  const Image img = LoadImage("media/image/loader.png");
  ASSERT_TRUE(img.error.empty()) << img.error;
  ASSERT_EQ(img.width, 12 * 256);
  for (int t = 0; t < 12; ++t)
    for (int u = 0; u < t; ++u) EXPECT_GT(TileDifference(img, t, u), 100) << "frames " << u << " and " << t;
}

TEST(EmbeddedMediaStrips, ListIconsRiseWithTheSupportLevel) {
  const Image img = LoadImage("media/image/listicons.png");
  ASSERT_TRUE(img.error.empty()) << img.error;
  ASSERT_EQ(img.width, 4 * 12);
  // Starts below zero so that level 0 may have no coloured pixels at all; each later level needs
  // strictly more than the one before.
  int previous = -1;
  for (int level = 0; level < 4; ++level) {
    int coloured = 0;  // opaque, saturated pixels
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const std::uint8_t* p = img.At(level * 12 + x, y);
        // The spread between the strongest and weakest channel is 0 for any grey, so it measures
        // colour regardless of brightness.
        const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
        if (p[3] > 200 && mx - mn > 60) ++coloured;
      }
    EXPECT_GT(coloured, previous) << "level " << level;
    previous = coloured;
  }
}

// Light paper under the near-black briefing, dark under the white title and
// file name, and dark behind the additively drawn category icons.
TEST(EmbeddedMediaLayout, SidePanelHasDarkHeaderLightPaperAndDarkIconPlate) {
  const Image img = LoadImage("media/image/camp_side.jpg");
  ASSERT_TRUE(img.error.empty()) << img.error;
  ASSERT_EQ(img.width, 512);
  ASSERT_EQ(img.height, 1024);
  EXPECT_LT(img.MeanLuma(0, 0, 512, 92), 50);
  EXPECT_GT(img.MeanLuma(58, 132, 468, 660), 170);
  EXPECT_LT(img.MeanLuma(176, 710, 440, 912), 50);
  EXPECT_LT(img.MeanLuma(60, 964, 452, 996), 50);
}

TEST(EmbeddedMediaLayout, ProgramIconIsASmallPngWithAlpha) {
  EXPECT_STREQ(EmbeddedProgramIcon.name, "media/icon/brakmoor.png");
  const std::vector<unsigned char> tree = ReadTreeFile(EmbeddedProgramIcon.name);
  ASSERT_EQ(EmbeddedProgramIcon.size, tree.size());
  EXPECT_EQ(std::memcmp(EmbeddedProgramIcon.data, tree.data(), tree.size()), 0);
  // The icon is a separate object outside the table, so the parameterized tests don't reach it and
  // its bytes are compared here.
  EXPECT_EQ(FindMedia(EmbeddedProgramIcon.name), nullptr) << "the icon is not a registered file";
  const Image img = DecodePng(EmbeddedProgramIcon.data, EmbeddedProgramIcon.size);
  ASSERT_TRUE(img.error.empty()) << img.error;
  EXPECT_EQ(img.width, 64);
  EXPECT_EQ(img.height, 64);
  EXPECT_TRUE(img.hasAlpha);
}

TEST(EmbeddedMediaDecoders, RejectTruncatedFiles) {
  // guards the helpers above: a cut file must fail, not pass by accident
  const EmbeddedMediaFile* png = FindMedia("media/image/target.png");
  const EmbeddedMediaFile* jpg = FindMedia("media/image/nopic.jpg");
  ASSERT_TRUE(png && jpg);
  EXPECT_FALSE(DecodePng(png->data, png->size / 2).error.empty());
  // Four bytes are too few for a signature, so this takes the early return before libpng is set
  // up.
  EXPECT_FALSE(DecodePng(png->data, 4).error.empty());
  const Image cut = DecodeJpeg(jpg->data, 200);
  EXPECT_TRUE(!cut.error.empty() || cut.width == 0);
  // A copy of the entry, so shortening it leaves the table intact. Twenty bytes are less than the
  // 27 bytes of an Ogg page header.
  EmbeddedMediaFile ogg = *FindMedia("media/sound/select.ogg");
  ogg.size = 20;
  EXPECT_FALSE(DecodeOgg(ogg).opened);
}

}  // namespace
