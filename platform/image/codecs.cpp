// libpng and libjpeg report errors by longjmp; the functions that call them keep no object
// with a destructor alive across the jump, and every buffer they fill belongs to the caller.
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/image/image.h"

namespace plat {

// --- PNG decoding through the simplified API (it never longjmps into our code) -------------

namespace {

// The compressed image data a PNG holds: the lengths of its IDAT chunks (as far as the file goes).
std::int64_t PngDataBytes(const QByteArray& bytes) {
  std::int64_t total = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.constData());
  for (std::int64_t pos = 8; pos + 8 <= bytes.size();) {
    const std::int64_t length = (std::int64_t(u[pos]) << 24) | (u[pos + 1] << 16) | (u[pos + 2] << 8) | u[pos + 3];
    if (std::memcmp(u + pos + 4, "IDAT", 4) == 0) total += length;
    if (std::memcmp(u + pos + 4, "IEND", 4) == 0) break;
    pos += 12 + length;
  }
  return total;
}

// Deflate expands at most about 1032 times: the rows a header promises (a filter byte and at
// least one bit a pixel each) must fit into what the data can give.
bool PngDataCanHold(const QByteArray& bytes, std::int64_t w, std::int64_t h) {
  const std::int64_t needed = h * (1 + (w + 7) / 8);
  return PngDataBytes(bytes) * 1100 + 4096 >= needed;
}

}  // namespace

ImageRef DecodePng(const QByteArray& bytes, int maxSide) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.constData(), std::size_t(bytes.size()))) {
    png_image_free(&png);
    return nullptr;
  }
  if (!ImageSizeAllowed(png.width, png.height, maxSide) || !PngDataCanHold(bytes, png.width, png.height)) {
    png_image_free(&png);
    return nullptr;
  }
  int format;
  if (png.format & PNG_FORMAT_FLAG_ALPHA) {
    png.format = PNG_FORMAT_RGBA;
    format = PF_RGBA8888;
  } else if (png.format & PNG_FORMAT_FLAG_COLOR) {
    png.format = PNG_FORMAT_RGB;
    format = PF_RGB888;
  } else {
    png.format = PNG_FORMAT_GRAY;
    format = PF_I8;
  }
  auto img = Image::Create(int(png.width), int(png.height), format, 4);
  if (!img || png.width != png_uint_32(img->Width()) || png.height != png_uint_32(img->Height())) {
    png_image_free(&png);
    return nullptr;
  }
  if (!png_image_finish_read(&png, nullptr, img->Pixels(), img->Pitch(), nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  png_image_free(&png);
  return img;
}

// --- PNG encoding with a compression level ---------------------------------------------------

namespace {

struct PngOut {
  std::vector<unsigned char>* bytes;
};

void PngWrite(png_structp ps, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(ps));
  out->bytes->insert(out->bytes->end(), data, data + length);
}
void PngFlush(png_structp) {}
void PngError(png_structp ps, png_const_charp) { png_longjmp(ps, 1); }
void PngWarning(png_structp, png_const_charp) {}

bool EncodeRaw(PngOut* out, png_bytepp rows, int width, int height, int colourType, int level) {
  png_structp ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!ps) return false;
  png_infop info = png_create_info_struct(ps);
  if (!info) {
    png_destroy_write_struct(&ps, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(ps))) {
    png_destroy_write_struct(&ps, &info);
    return false;
  }
  png_set_write_fn(ps, out, PngWrite, PngFlush);
  png_set_compression_level(ps, level);
  // Stored without compression, the rows gain nothing from a filter, and choosing one for
  // every row costs more than the rest of the encoding.
  if (level == 0) png_set_filter(ps, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(ps, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(ps, info);
  png_write_image(ps, rows);
  png_write_end(ps, info);
  png_destroy_write_struct(&ps, &info);
  return true;
}

}  // namespace

QByteArray EncodePngRows(const std::vector<const std::uint8_t*>& rows, int width, int height, int channels, int level) {
  std::vector<unsigned char> bytes;
  PngOut out{&bytes};
  const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  std::vector<png_bytep> rowPointers(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rowPointers[i] = const_cast<png_bytep>(rows[i]);
  if (!EncodeRaw(&out, rowPointers.data(), width, height, type, level)) return {};
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// --- JPEG decoding -----------------------------------------------------------------------

namespace {

// Enough for the coefficients of a 4096 x 4096 progressive colour picture without subsampling.
constexpr long kJpegMaxMemory = 256L << 20;
// Encoders write about ten scans, one for each band and bit of the coefficients; a file of
// more is built to keep the decoder busy (every scan walks the whole image again).
constexpr int kJpegMaxScans = 300;

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Scan data that ends early, at the end of the file or at a marker, would be padded: treat
// the file as damaged. So is a scan that refines coefficient bits no earlier scan gave, or
// gives them again: libjpeg decodes such a scan as often as it is repeated.
void JpegMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_BOGUS_PROGRESSION))
    JpegFail(cinfo);
}

// Called for every row of blocks while libjpeg reads the scans of a multi-scan file.
void JpegProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans) JpegFail(cinfo);
}
void JpegSilent(j_common_ptr) {}

struct JpegResult {
  int width = 0, height = 0, components = 0;
  bool cmyk = false;
  unsigned char* pixels = nullptr;  // malloc'd, freed by the caller
};

bool DecodeJpegRaw(const unsigned char* data, unsigned long size, int maxSide, JpegResult* result) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  err.mgr.output_message = JpegSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  // A progressive file keeps every coefficient of the image, zeroed before its scans are read:
  // a tiny file with a huge header would claim that memory. With a cap libjpeg fails instead
  // (it has no backing store).
  cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
    result->cmyk = true;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  if (!ImageSizeAllowed(cinfo.image_width, cinfo.image_height, maxSide)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
  result->width = int(cinfo.output_width);
  result->height = int(cinfo.output_height);
  result->components = cinfo.output_components;
  result->pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
  if (!result->pixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result->pixels + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

ImageRef DecodeJpeg(const QByteArray& bytes, int maxSide) {
  JpegResult r;
  const bool ok = DecodeJpegRaw(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<unsigned long>(bytes.size()), maxSide, &r);
  ImageRef img;
  if (ok && (r.components == 1 || r.components == 3 || (r.cmyk && r.components == 4))) {
    img = Image::Create(r.width, r.height, r.components == 1 ? PF_I8 : PF_RGB888, 4);
    if (img) {
      for (int y = 0; y < r.height; ++y) {
        const unsigned char* s = r.pixels + std::size_t(y) * r.width * r.components;
        std::uint8_t* d = img->Row(y);
        if (r.components == 4) {
          // Adobe writes inverted CMYK; the product with K gives the colour.
          for (int x = 0; x < r.width; ++x, s += 4) {
            d[x * 3 + 0] = std::uint8_t(s[0] * s[3] / 255);
            d[x * 3 + 1] = std::uint8_t(s[1] * s[3] / 255);
            d[x * 3 + 2] = std::uint8_t(s[2] * s[3] / 255);
          }
        } else {
          std::memcpy(d, s, std::size_t(r.width) * r.components);
        }
      }
    }
  }
  std::free(r.pixels);
  return img;
}

}  // namespace plat
