/*
 * Keeps pixels in reference-counted row buffers and converts, clips, resizes, encodes and loads
 * them. Formats meet in one 32-bit ARGB value: ReadAt makes it from stored bytes and WriteAt
 * stores it again, so conversion needs no routine for each pair of formats. Loading runs from a
 * path, stream or embedded name to LoadImageData, which picks a decoder by the leading bytes;
 * sizes are checked before pixels are allocated, and unusable input gives a null ImageRef. A
 * window shares its parent's buffer, and for that reason halving in place insists on being the
 * sole owner.
 */
#include "platform/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system/bytes.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"

namespace plat {

// An unknown format gives 0, which Allocate and HalveInPlace use as their test for a valid format.
int BytesPerPixel(int format) {
  switch (format) {
    case PF_I8:
    case PF_A8:
      return 1;
    case PF_BGR888:
    case PF_RGB888:
      return 3;
    case PF_BGRA8888:
    case PF_RGBA8888:
      return 4;
    default:
      return 0;
  }
}

bool FormatHasAlpha(int format) { return format == PF_A8 || format == PF_BGRA8888 || format == PF_RGBA8888; }

namespace {}  // namespace

// The sides arrive as 64-bit values and are bounded before they are multiplied, so a hostile
// header cannot overflow w * h. A caller can only tighten the side limit: a maxSide above
// kMaxImageSide is cut down to it.
bool ImageSizeAllowed(std::int64_t w, std::int64_t h, int maxSide) {
  maxSide = std::min(maxSide, kMaxImageSide);
  return w > 0 && h > 0 && w <= maxSide && h <= maxSide && w * h <= kMaxImagePixels;
}

namespace {

bool SizeAllowed(std::int64_t w, std::int64_t h) { return ImageSizeAllowed(w, h, kMaxImageSide); }

// Each component must be within 0..255, since a larger one would spill into the channel above it.
inline std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Channels that a format lacks are filled in: formats without alpha read as opaque, and PF_A8
// reads as white with the stored alpha.
inline std::uint32_t ReadAt(const std::uint8_t* p, int format) {
  switch (format) {
    case PF_I8:
      return Argb(255, p[0], p[0], p[0]);
    case PF_A8:
      return Argb(p[0], 255, 255, 255);
    case PF_BGR888:
      return Argb(255, p[2], p[1], p[0]);
    case PF_RGB888:
      return Argb(255, p[0], p[1], p[2]);
    case PF_BGRA8888:
      return Argb(p[3], p[2], p[1], p[0]);
    case PF_RGBA8888:
      return Argb(p[3], p[0], p[1], p[2]);
    default:
      return 0;
  }
}

// Channels that the format cannot hold are dropped. Grey is the truncated mean of the three
// colours, so (10, 20, 31) stores 61 / 3 = 20, while a grey value read by ReadAt comes back
// unchanged.
inline void WriteAt(std::uint8_t* p, int format, std::uint32_t argb) {
  const std::uint8_t a = std::uint8_t(argb >> 24), r = std::uint8_t(argb >> 16), g = std::uint8_t(argb >> 8),
                     b = std::uint8_t(argb);
  switch (format) {
    case PF_I8:
      p[0] = std::uint8_t((unsigned(r) + g + b) / 3);
      break;
    case PF_A8:
      p[0] = a;
      break;
    case PF_BGR888:
      p[0] = b, p[1] = g, p[2] = r;
      break;
    case PF_RGB888:
      p[0] = r, p[1] = g, p[2] = b;
      break;
    case PF_BGRA8888:
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
      break;
    case PF_RGBA8888:
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
      break;
    default:
      break;
  }
}

}  // namespace

ImageRef Image::Create(int width, int height, int format, int align) {
  return Allocate(width, height, format, align, true);
}

// Gives null for an unknown format or a refused size. With zeroed false the pixel bytes are
// indeterminate, so the caller must write every pixel before anyone reads the image, as Convert
// and Resize do.
ImageRef Image::Allocate(int width, int height, int format, int align, bool zeroed) {
  const int bpp = BytesPerPixel(format);
  if (bpp == 0 || !SizeAllowed(width, height)) return nullptr;
  if (align != 1 && align != 2 && align != 4 && align != 8) align = 4;
  auto img = std::make_shared<Image>();
  img->width_ = width;
  img->height_ = height;
  img->format_ = format;
  // Rounds the row length up to a multiple of align: 5 RGB pixels are 15 bytes, and with align 4
  // the pitch becomes (15 + 3) / 4 * 4 = 16.
  img->pitch_ = (width * bpp + align - 1) / align * align;
  const std::size_t size = std::size_t(img->pitch_) * std::size_t(height);
  // Rows that carry padding stay zeroed: nothing writes the padding.
  if (img->pitch_ != width * bpp) zeroed = true;
  img->data_ = zeroed ? std::make_shared<std::uint8_t[]>(size) : std::make_shared_for_overwrite<std::uint8_t[]>(size);
  return img;
}

// Returns a view, not a copy: it shares data_ and keeps it alive, so a write through either image
// shows in the other. The rectangle is clipped to the image (x = -2, w = 5 leaves columns 0 to 2),
// and null means that nothing was left.
ImageRef Image::Window(int x, int y, int w, int h) const {
  if (!data_) return nullptr;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  auto img = std::make_shared<Image>();
  img->width_ = x1 - x0;
  img->height_ = y1 - y0;
  img->format_ = format_;
  // The view steps by the parent's pitch, so its rows are usually longer than width_ * bpp. Code
  // that walks an image must go through Row and not treat the pixels as one block.
  img->pitch_ = pitch_;
  img->data_ = data_;
  // Starting from the parent's own offset_ lets a window be taken of a window.
  img->offset_ = offset_ + std::size_t(y0) * std::size_t(pitch_) + std::size_t(x0) * BytesPerPixel(format_);
  return img;
}

// Outside the image the result is 0, which cannot be told from a transparent black pixel.
std::uint32_t Image::ReadPixel(int x, int y) const {
  if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ReadAt(Row(y) + std::ptrdiff_t(x) * BytesPerPixel(format_), format_);
}

void Image::WritePixel(int x, int y, std::uint32_t argb) {
  if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  WriteAt(Row(y) + std::ptrdiff_t(x) * BytesPerPixel(format_), format_, argb);
}

// The result always has its own buffer with rows padded to 4 bytes, even when the format stays the
// same; Copy relies on this to detach a window from its parent.
ImageRef Image::Convert(int format) const {
  if (!data_) return nullptr;
  auto out = Allocate(width_, height_, format, 4, false);
  if (!out) return nullptr;
  const int sb = BytesPerPixel(format_), db = BytesPerPixel(format);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* s = Row(y);
    std::uint8_t* d = out->Row(y);
    if (format == format_) {
      // Copies only the pixels of the row: in a window, the rest of the pitch belongs to the
      // parent's neighbouring pixels.
      std::memcpy(d, s, std::size_t(width_) * sb);
      continue;
    }
    if (format_ == PF_RGB888 && format == PF_RGBA8888) {  // every decoded JPEG on its way to GL
      for (int x = 0; x < width_; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      continue;
    }
    for (int x = 0; x < width_; ++x) WriteAt(d + x * db, format, ReadAt(s + x * sb, format_));
  }
  return out;
}

ImageRef Image::Copy() const { return Convert(format_); }

namespace {

// Bilinear sampling in fixed point: each output column or row reads source positions i0 and
// i1 with weight `frac` (of kWeightOne) on i1, at the same sample positions as the centres of
// the output pixels mapped onto the source.
constexpr unsigned kWeightBits = 11;
constexpr unsigned kWeightOne = 1u << kWeightBits;

// Both indices are valid source positions, and frac is below kWeightOne.
struct Tap {
  int i0, i1;
  unsigned frac;
};

// Precomputes the sample positions of one axis. Going from 2 to 4, output 1 lies at 1.5 * 2 / 4 -
// 0.5 = 0.25: num is 12288, pos is 12292 / 8 - 1024 = 512, so i0 = 0, i1 = 1 and frac = 512, a
// quarter of 2048.
std::vector<Tap> Taps(int from, int to) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  const std::int64_t maxPos = std::int64_t(from - 1) << kWeightBits;
  for (int i = 0; i < to; ++i) {
    // ((i + 0.5) * from / to - 0.5) in units of 1 / kWeightOne, rounded to nearest.
    const std::int64_t num = (std::int64_t(2 * i + 1) * from) << kWeightBits;
    std::int64_t pos = (num + to) / (2 * std::int64_t(to)) - std::int64_t(kWeightOne / 2);
    // When enlarging, the outermost centres fall outside the source. Output 0 of 2 to 4 gives 512
    // - 1024 = -512 and is held at 0, which repeats the edge pixel.
    pos = std::clamp<std::int64_t>(pos, 0, maxPos);
    Tap& t = taps[std::size_t(i)];
    t.i0 = int(pos >> kWeightBits);
    // At the last source pixel there is no right neighbour; i1 then stays on i0, and the clamp has
    // made frac 0, so nothing beyond the edge is read.
    t.i1 = std::min(t.i0 + 1, from - 1);
    t.frac = unsigned(pos & (kWeightOne - 1));
  }
  return taps;
}

// Halving a side samples exactly between two source pixels: their rounded mean. Each output
// byte is the mean of the bytes bpp apart (across) and one row apart (down).
#if defined(__SSE2__)
// Four RGBA pixels of the 2x2 means at a time, in 16-bit lanes: the same sums and rounding as
// the byte loop. Returns how many pixels it wrote.
int HalveBothRgbaLanes(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* d, int w) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  // Adds the two rows in 16-bit lanes, giving column sums 0 and 1 in lo and 2 and 3 in hi. The
  // 64-bit unpacks then line up columns 0 and 2 against 1 and 3, so one addition yields both 2x2
  // sums. The largest, 4 * 255 + 2 = 1022, fits its lane.
  const auto pairs = [&](const std::uint8_t* a, const std::uint8_t* b) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
  };
  int x = 0;
  // Each step reads 8 source pixels from both rows and writes 4. The up to 3 output pixels left
  // over are the caller's to finish, and the caller must advance its own pointers, as these are
  // copies.
  for (; x + 4 <= w; x += 4, r0 += 32, r1 += 32, d += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(pairs(r0, r1), pairs(r0 + 16, r1 + 16)));
  return x;
}

// One RGBA pixel between two source pixels, each channel a * wx0 + b * wx1 in 32-bit lanes:
// the same products and rounding as the byte loop.
void BlendRgbaLanes(const std::uint8_t* a, const std::uint8_t* b, unsigned wx0, unsigned wx1, std::uint8_t* d) {
  // Exactly four bytes are loaded from each pixel: a wider load could run past the end of the
  // buffer at the last pixel.
  std::int32_t pa = 0, pb = 0;
  std::memcpy(&pa, a, 4);
  std::memcpy(&pb, b, 4);
  const __m128i zero = _mm_setzero_si128();
  // Interleaves the channels as a, b, a, b in 16-bit lanes, so that the multiply-add below forms a
  // * wx0 + b * wx1 for each channel in one step. Both weights are at most 2048 and fit a signed
  // 16-bit lane.
  const __m128i ab = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pa), _mm_cvtsi32_si128(pb)), zero);
  const __m128i weights = _mm_set1_epi32(std::int32_t(wx0 | (wx1 << 16)));
  __m128i v = _mm_madd_epi16(ab, weights);
  v = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(kWeightOne / 2)), kWeightBits);
  v = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
  const std::int32_t out = _mm_cvtsi128_si32(v);
  std::memcpy(d, &out, 4);
}
#endif

// The sizes must match the flags: out is exactly half of src along a flagged side and equal along
// the other. Rows and pixels are visited in rising order, with a pixel's sources read before it is
// written; HalveInPlace depends on that.
template <int kBpp>
void HalveRows(const Image& src, Image& out, bool across, bool down) {
  const int w = out.Width();
  for (int y = 0; y < out.Height(); ++y) {
    const std::uint8_t* r0 = src.Row(down ? 2 * y : y);
    const std::uint8_t* r1 = down ? src.Row(2 * y + 1) : r0;
    std::uint8_t* d = out.Row(y);
    if (across && down) {
      int x = 0;
#if defined(__SSE2__)
      if constexpr (kBpp == 4) {
        x = HalveBothRgbaLanes(r0, r1, d, w);
        // Moves on past the x pixels already written, two source pixels for each output pixel, so
        // the byte loop finishes the row.
        r0 += 2 * kBpp * x, r1 += 2 * kBpp * x, d += kBpp * x;
      }
#endif
      // Adding 2 before the shift rounds to nearest: 10, 11, 12 and 14 sum to 47, and 49 >> 2 is
      // 12.
      for (; x < w; ++x, r0 += 2 * kBpp, r1 += 2 * kBpp, d += kBpp)
        for (int c = 0; c < kBpp; ++c)
          d[c] = std::uint8_t((unsigned(r0[c]) + r0[c + kBpp] + r1[c] + r1[c + kBpp] + 2) >> 2);
    } else if (across) {
      for (int x = 0; x < w; ++x, r0 += 2 * kBpp, d += kBpp)
        for (int c = 0; c < kBpp; ++c) d[c] = std::uint8_t((unsigned(r0[c]) + r0[c + kBpp] + 1) >> 1);
    } else if (down) {
      for (int i = 0; i < w * kBpp; ++i) d[i] = std::uint8_t((unsigned(r0[i]) + r1[i] + 1) >> 1);
    } else {
      // Reached when Resize is asked for the size the image already has.
      std::memcpy(d, r0, std::size_t(w) * kBpp);
    }
  }
}

// Works out the taps of both axes once, then weights four source pixels for each output pixel, or
// two where the sample lies on a source row.
template <int kBpp>
void Bilinear(const Image& src, Image& out) {
  const std::vector<Tap> xs = Taps(src.Width(), out.Width()), ys = Taps(src.Height(), out.Height());
  for (int y = 0; y < out.Height(); ++y) {
    const Tap& ty = ys[std::size_t(y)];
    const std::uint8_t* r0 = src.Row(ty.i0);
    const std::uint8_t* r1 = src.Row(ty.i1);
    const unsigned wy1 = ty.frac, wy0 = kWeightOne - wy1;
    std::uint8_t* d = out.Row(y);
    // Rows held at the top or bottom edge come here too. Leaving out the second row changes no
    // value, because with wy1 = 0 the two-way formula reduces to this one.
    if (wy1 == 0) {  // on a source row (the height is unchanged): across only
      for (const Tap& tx : xs) {
        const unsigned wx1 = tx.frac, wx0 = kWeightOne - wx1;
        const std::uint8_t* a = r0 + std::ptrdiff_t(tx.i0) * kBpp;
        const std::uint8_t* b = r0 + std::ptrdiff_t(tx.i1) * kBpp;
#if defined(__SSE2__)
        if constexpr (kBpp == 4) {
          BlendRgbaLanes(a, b, wx0, wx1, d);
          d += kBpp;
          continue;
        }
#endif
        for (int c = 0; c < kBpp; ++c) d[c] = std::uint8_t((a[c] * wx0 + b[c] * wx1 + kWeightOne / 2) >> kWeightBits);
        d += kBpp;
      }
      continue;
    }
    for (const Tap& tx : xs) {
      const unsigned wx1 = tx.frac, wx0 = kWeightOne - wx1;
      const std::uint8_t* a0 = r0 + std::ptrdiff_t(tx.i0) * kBpp;
      const std::uint8_t* b0 = r0 + std::ptrdiff_t(tx.i1) * kBpp;
      const std::uint8_t* a1 = r1 + std::ptrdiff_t(tx.i0) * kBpp;
      const std::uint8_t* b1 = r1 + std::ptrdiff_t(tx.i1) * kBpp;
      for (int c = 0; c < kBpp; ++c) {
        const unsigned top = a0[c] * wx0 + b0[c] * wx1;
        const unsigned bottom = a1[c] * wx0 + b1[c] * wx1;
        // Both weightings are kept at full precision and rounded once. The largest sum, 255 * 2048
        // * 2048 plus the rounding half, is about 1.07 billion and fits 32 unsigned bits.
        d[c] = std::uint8_t((top * wy0 + bottom * wy1 + (kWeightOne * kWeightOne / 2)) >> (2 * kWeightBits));
      }
      d += kBpp;
    }
  }
}

}  // namespace

// Takes the exact-mean path when each side is either halved or unchanged, and bilinear sampling
// otherwise: 640 x 480 to 320 x 480 averages pairs, to 320 x 200 interpolates. An odd side never
// counts as halved, since w * 2 cannot equal it.
ImageRef Image::Resize(int w, int h) const {
  if (!data_) return nullptr;
  auto out = Allocate(w, h, format_, 4, false);
  if (!out) return nullptr;
  const int bpp = BytesPerPixel(format_);
  const bool halfW = w * 2 == width_, halfH = h * 2 == height_;
  if ((halfW || w == width_) && (halfH || h == height_)) {
    if (bpp == 4) HalveRows<4>(*this, *out, halfW, halfH);
    if (bpp == 3) HalveRows<3>(*this, *out, halfW, halfH);
    if (bpp == 1) HalveRows<1>(*this, *out, halfW, halfH);
    return out;
  }
  if (bpp == 4) Bilinear<4>(*this, *out);
  if (bpp == 3) Bilinear<3>(*this, *out);
  if (bpp == 1) Bilinear<1>(*this, *out);
  return out;
}

// Returns false with the image untouched when the conditions fail, so the caller can fall back on
// Resize. On success the image keeps its original allocation and uses only the front of it.
bool Image::HalveInPlace(int w, int h) {
  const int bpp = BytesPerPixel(format_);
  const bool halfW = w * 2 == width_, halfH = h * 2 == height_;
  // A use count above 1 means that a window or another image still reads these pixels, and they
  // would change under it. An offset or padded rows would break the tight layout that the
  // overwriting relies on.
  if (!data_ || data_.use_count() != 1 || offset_ != 0 || pitch_ != width_ * bpp || bpp == 0) return false;
  // At least one side must really halve, and the new rows must fill whole multiples of 4 bytes,
  // because they are packed without padding: 3 RGB pixels (9 bytes) are refused, 4 (12 bytes) are
  // accepted.
  if (!(halfW || w == width_) || !(halfH || h == height_) || (!halfW && !halfH) || (w * bpp) % 4 != 0) return false;
  // Each output byte lies at or before every source byte that it and the bytes after it
  // read, so the rows can be written over their own source.
  Image out;
  // A second header over the same buffer, with the smaller size and pitch; this image keeps the
  // old geometry for reading until the rows are done.
  out.width_ = w, out.height_ = h, out.format_ = format_, out.pitch_ = w * bpp, out.data_ = data_;
  if (bpp == 4) HalveRows<4>(*this, out, halfW, halfH);
  if (bpp == 3) HalveRows<3>(*this, out, halfW, halfH);
  if (bpp == 1) HalveRows<1>(*this, out, halfW, halfH);
  width_ = w, height_ = h, pitch_ = out.pitch_;
  return true;
}

// Matches the colour exactly and clears only the alpha of matching pixels, leaving their colour in
// place; other pixels keep the alpha they had.
ImageRef Image::Mask(int r, int g, int b) const {
  auto out = Convert(PF_RGBA8888);
  if (!out) return nullptr;
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* p = out->Row(y);
    for (int x = 0; x < width_; ++x, p += 4)
      if (p[0] == r && p[1] == g && p[2] == b) p[3] = 0;
  }
  return out;
}

QImage Image::ToQImage() const {
  auto rgba = Convert(PF_RGBA8888);
  if (!rgba) return {};
  QImage q(width_, height_, QImage::Format_RGBA8888);
  // Copied row by row because QImage chooses its own line length.
  for (int y = 0; y < height_; ++y) std::memcpy(q.scanLine(y), rgba->Row(y), std::size_t(width_) * 4);
  return q;
}

bool Image::SavePNG(const QString& path, int level) const {
  // An empty array signals that encoding failed, and then no file is written.
  const QByteArray png = EncodePNG(level);
  return !png.isEmpty() && WriteWholeFile(path, png);
}

// Decoders and the PNG encoder live in codecs.cpp (they need setjmp-safe C code).
QByteArray EncodePngRows(const std::vector<const std::uint8_t*>& rows, int width, int height, int channels, int level);
ImageRef DecodePng(const QByteArray& bytes, int maxSide);
ImageRef DecodeJpeg(const QByteArray& bytes, int maxSide);

// Grey, RGB and RGBA are encoded straight from this image's rows. The other formats are converted
// first, so PF_A8 is saved as white RGBA pixels carrying its alpha.
QByteArray Image::EncodePNG(int level) const {
  if (!data_) return {};
  level = std::clamp(level, 0, 9);
  ImageRef src;
  int channels = 0;
  switch (format_) {
    case PF_I8:
      channels = 1;
      break;
    case PF_RGB888:
      channels = 3;
      break;
    case PF_BGR888:
      channels = 3;
      src = Convert(PF_RGB888);
      break;
    case PF_RGBA8888:
      channels = 4;
      break;
    default:
      channels = 4;
      src = Convert(PF_RGBA8888);
      break;
  }
  // src owns any converted pixels and must outlive the row pointers taken from img below.
  const Image& img = src ? *src : *this;
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) rows[std::size_t(y)] = img.Row(y);
  return EncodePngRows(rows, width_, height_, channels, level);
}

namespace {

// --- BMP ---------------------------------------------------------------------------------

ImageRef DecodeBmp(const QByteArray& b, int maxSide) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, which cover the fixed fields
  // read below.
  if (!InRange(b, 0, 54) || b[0] != 'B' || b[1] != 'M') return nullptr;
  const std::int64_t dataOffset = std::uint32_t(Int32At(b, 10));
  const std::int32_t headerSize = Int32At(b, 14);
  if (headerSize < 40 || !InRange(b, 14, headerSize)) return nullptr;
  const std::int64_t w = Int32At(b, 18);
  std::int64_t h = Int32At(b, 22);
  const int bits = ReadUInt16LE(b.constData() + 28);
  const std::int32_t compression = Int32At(b, 30);
  bool topDown = false;
  // A negative height marks rows stored top first. h is already 64 bits wide here, so even the
  // lowest 32-bit value can be negated.
  if (h < 0) topDown = true, h = -h;
  if (!ImageSizeAllowed(w, h, maxSide)) return nullptr;
  // BI_RGB, or BI_BITFIELDS for 16 and 32 bits.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3 && (bits == 16 || bits == 32)) {
    // Both cases find the masks at byte 54 when the header has 40 bytes: longer headers hold them
    // inside, the short one has them directly behind it.
    const std::int64_t maskAt = headerSize >= 52 ? 54 : 14 + headerSize;
    if (!InRange(b, maskAt, 12)) return nullptr;
    for (int i = 0; i < 3; ++i) masks[i] = std::uint32_t(Int32At(b, maskAt + 4 * i));
    // Only headers of 56 bytes or more carry an alpha mask. Otherwise it stays 0 and the pixels
    // come out opaque.
    if (headerSize >= 56) masks[3] = std::uint32_t(Int32At(b, 54 + 12));
  } else if (compression != 0) {
    return nullptr;
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;

  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    std::int64_t colours = std::uint32_t(Int32At(b, 46));
    // Zero stands for a full palette, 16 entries at 4 bits; a larger count than the depth can
    // index is cut to that too.
    if (colours == 0 || colours > (1 << bits)) colours = 1 << bits;
    const std::int64_t palAt = 14 + headerSize;
    if (!InRange(b, palAt, colours * 4)) return nullptr;
    for (std::int64_t i = 0; i < colours; ++i) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + palAt + 4 * i);
      palette.push_back(Argb(255, p[2], p[1], p[0]));
    }
  }
  // File rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes.
  const std::int64_t stride = ((w * bits + 31) / 32) * 4;
  if (!InRange(b, dataOffset, stride * h)) return nullptr;

  const bool hasAlpha = bits == 32 && masks[3] != 0;
  const int format = bits == 24 ? PF_BGR888 : (bits == 32 ? PF_BGRA8888 : (hasAlpha ? PF_RGBA8888 : PF_RGB888));
  auto img = Image::Create(int(w), int(h), format, 4);
  if (!img) return nullptr;
  // Stretches a masked field to 0..255 with rounding: 16 in a 5-bit field becomes (16 * 255 + 15)
  // / 31 = 132, and 31 becomes 255.
  auto channel = [](std::uint32_t v, std::uint32_t mask) -> unsigned {
    // A mask without bits has to leave here, as the search for its lowest set bit would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const std::uint32_t m = mask >> shift;
    const std::uint32_t x = (v & mask) >> shift;
    return unsigned((x * 255u + m / 2) / m);
  };
  for (std::int64_t row = 0; row < h; ++row) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(b.constData() + dataOffset + row * stride);
    const int y = int(topDown ? row : h - 1 - row);
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint32_t argb = 0;
      if (bits <= 8) {
        const std::int64_t bit = x * bits;
        const unsigned byte = src[bit / 8];
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts the byte by 4 and x
        // = 1 by 0.
        const unsigned idx = (byte >> (8 - bits - (bit % 8))) & ((1u << bits) - 1);
        // An index past a shortened palette gives opaque black instead of a read beyond it.
        argb = idx < palette.size() ? palette[idx] : Argb(255, 0, 0, 0);
      } else if (bits == 24) {
        const std::uint8_t* p = src + x * 3;
        argb = Argb(255, p[2], p[1], p[0]);
      } else {
        const std::uint32_t v = bits == 16 ? ReadUInt16LE(reinterpret_cast<const char*>(src + x * 2))
                                           : std::uint32_t(ReadInt32LE(reinterpret_cast<const char*>(src + x * 4)));
        argb = Argb(hasAlpha ? channel(v, masks[3]) : 255, channel(v, masks[0]), channel(v, masks[1]),
                    channel(v, masks[2]));
      }
      img->WritePixel(int(x), y, argb);
    }
  }
  return img;
}

// --- TGA ---------------------------------------------------------------------------------

bool LooksLikeTga(const QByteArray& b) {
  // There is no signature to test here, only whether the header fields are plausible: true-colour
  // data, raw (2) or run-length coded (10), at a known depth. Other data can pass by chance, so
  // LoadImageData asks this last.
  if (!InRange(b, 0, 18)) return false;
  const int cmapType = std::uint8_t(b[1]), type = std::uint8_t(b[2]), depth = std::uint8_t(b[16]);
  return cmapType <= 1 && (type == 2 || type == 10) && (depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

ImageRef DecodeTga(const QByteArray& b, int maxSide) {
  if (!LooksLikeTga(b)) return nullptr;
  const auto* u = reinterpret_cast<const std::uint8_t*>(b.constData());
  const int idLength = u[0], cmapType = u[1], type = u[2];
  const int cmapLength = ReadUInt16LE(b.constData() + 5), cmapDepth = u[7];
  const int w = ReadUInt16LE(b.constData() + 12), h = ReadUInt16LE(b.constData() + 14);
  const int depth = u[16], descriptor = u[17];
  if (!ImageSizeAllowed(w, h, maxSide)) return nullptr;
  std::int64_t pos = 18 + idLength;
  if (cmapType == 1) pos += std::int64_t(cmapLength) * ((cmapDepth + 7) / 8);  // skipped: true-colour data
  if (pos > b.size()) return nullptr;
  const int bpp = (depth + 7) / 8;
  // The top bit of a 16-bit pixel counts as alpha only if the descriptor declares alpha bits;
  // otherwise it is ignored and the pixel is opaque.
  const bool alpha16 = (depth == 16) && (descriptor & 0x0F) != 0;
  const int format = (depth == 32 || alpha16) ? PF_BGRA8888 : PF_BGR888;
  // A run packet gives at most 128 pixels: a header that promises more than the bytes can
  // hold is refused before its pixels are allocated.
  const std::int64_t total = std::int64_t(w) * h;
  // For example, 1000 x 1000 pixels need at least 7813 bytes here, as 7812 * 128 is only 999936.
  if (type == 10 && total > 128 * (b.size() - pos)) return nullptr;
  if (type == 2 && !InRange(b, pos, total * bpp)) return nullptr;
  auto img = Image::Create(w, h, format, 4);
  if (!img) return nullptr;

  // Pixels in file order; placed by the origin bits afterwards.
  std::vector<std::uint8_t> raw(std::size_t(total) * bpp);
  if (type == 2) {
    std::memcpy(raw.data(), u + pos, raw.size());
  } else {
    std::int64_t n = 0;
    while (n < total) {
      if (pos >= b.size()) return nullptr;
      const int header = u[pos++];
      // The low seven bits hold the count less one, the high bit the kind: 0x83 repeats the next
      // pixel 4 times, 0x02 is followed by 3 separate pixels.
      const std::int64_t count = (header & 0x7F) + 1;
      // A packet may run on into the next row, since raw is one flat sequence, but not past the
      // last pixel, where it would write outside raw.
      if (n + count > total) return nullptr;
      if (header & 0x80) {
        if (!InRange(b, pos, bpp)) return nullptr;
        for (std::int64_t i = 0; i < count; ++i) std::memcpy(&raw[std::size_t((n + i) * bpp)], u + pos, bpp);
        pos += bpp;
      } else {
        if (!InRange(b, pos, count * bpp)) return nullptr;
        std::memcpy(&raw[std::size_t(n * bpp)], u + pos, std::size_t(count * bpp));
        pos += count * bpp;
      }
      n += count;
    }
  }
  const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
  for (int row = 0; row < h; ++row) {
    // Without the top-origin bit the first row in the file is the bottom one of the picture.
    const int y = topDown ? row : h - 1 - row;
    for (int col = 0; col < w; ++col) {
      const int x = rightToLeft ? w - 1 - col : col;
      const std::uint8_t* p = &raw[(std::size_t(row) * w + col) * bpp];
      std::uint32_t argb;
      if (bpp == 2) {
        const unsigned v = p[0] | (p[1] << 8);
        const unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
        argb = Argb(alpha16 ? ((v & 0x8000) ? 255 : 0) : 255, (r5 * 255 + 15) / 31, (g5 * 255 + 15) / 31,
                    (b5 * 255 + 15) / 31);
      } else if (bpp == 3) {
        argb = Argb(255, p[2], p[1], p[0]);
      } else {
        argb = Argb(p[3], p[2], p[1], p[0]);
      }
      img->WritePixel(x, y, argb);
    }
  }
  return img;
}

}  // namespace

// Tries the formats with a signature first. Once a signature matches, that decoder's answer is
// final: a damaged BMP gives null and is not tried as TGA.
ImageRef LoadImageData(const QByteArray& bytes, int maxSide) {
  if (bytes.size() >= 8 && std::memcmp(bytes.constData(), "\x89PNG\r\n\x1a\n", 8) == 0)
    return DecodePng(bytes, maxSide);
  // The casts matter where char is signed: there 0xFF would be -1 and never equal the constant.
  if (bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8 &&
      std::uint8_t(bytes[2]) == 0xFF)
    return DecodeJpeg(bytes, maxSide);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, maxSide);
  if (LooksLikeTga(bytes)) return DecodeTga(bytes, maxSide);
  return nullptr;
}

ImageRef LoadImageData(const QByteArray& bytes) { return LoadImageData(bytes, kMaxImageSide); }

namespace {
// Caps what is read into memory for one image, from a path or a stream, at 256 MiB.
constexpr qint64 kMaxImageFileBytes = qint64(256) << 20;
}

ImageRef LoadImage(const QString& path) { return LoadImage(path, kMaxImageSide); }

// Null covers both a file that could not be read and one that could not be decoded; the caller
// cannot tell them apart.
ImageRef LoadImage(const QString& path, int maxSide) {
  auto bytes = ReadWholeFile(path, kMaxImageFileBytes);
  return bytes ? LoadImageData(*bytes, maxSide) : nullptr;
}

// Hands everything from the current position to the end to the decoder, so the image has to start
// exactly at that position. Nothing left, or more than the cap, gives null before any read.
ImageRef LoadImage(Stream& stream) {
  const qint64 left = stream.Size() - stream.Pos();
  if (left <= 0 || left > kMaxImageFileBytes) return nullptr;
  return LoadImageData(stream.Read(left));
}

ImageRef LoadEmbeddedImage(const QString& name) {
  auto bytes = EmbeddedFile(name);
  return bytes ? LoadImageData(*bytes) : nullptr;
}

}  // namespace plat
