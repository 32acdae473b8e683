/*
 * Draws text and rectangles with fixed-function OpenGL, using glyphs rasterised by FreeType.
 * Loading a font and measuring text need no GL: FontImpl::Get renders a glyph into memory and
 * caches it, and DrawText has Upload move it into a texture page when it is first drawn. The
 * setters write to one shared State, which reaches OpenGL when DrawText or DrawRect calls
 * ApplyDrawState. The wrappers in namespace gl act at once and read only the discard flag from
 * that State.
 */
#include <GL/glew.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/draw2d/draw2d.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"

namespace plat {

namespace draw2d_internal {
// Declared by hand here and defined in present.cpp, so the two signatures must be kept equal.
bool ContextCurrent();
}

namespace {

// Initialised on the first call. A failure is remembered as null, and every later font load then
// returns null.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

constexpr int kPageSize = 512;

// A glyph has two stages: with page -1 its pixels are in alpha; after Upload they are in a texture
// page at u0..v1. A blank such as a space has an advance but w or h of 0.
struct Glyph {
  int advance = 0;
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<std::uint8_t> alpha;  // w * h coverage, dropped once uploaded
  int page = -1;                    // atlas page once uploaded
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class FontImpl : public ImageFont {
 public:
  FontImpl(QByteArray ttf, FT_Face face, int size, bool smooth)
      : ttf_(std::move(ttf)), face_(face), size_(size), smooth_(smooth) {
    // FreeType metrics are in 1/64 pixel, and adding 63 before the shift rounds up: an ascender of
    // 700 gives 763 >> 6 = 11. The descender is negative below the baseline, hence the sign
    // change: -150 gives 213 >> 6 = 3.
    const FT_Size_Metrics& m = face_->size->metrics;
    ascent_ = int((m.ascender + 63) >> 6);
    descent_ = int((-m.descender + 63) >> 6);
  }
  ~FontImpl() override {
    // Deleting textures needs a current context; without one the call is skipped. The face is
    // closed here in the body because ttf_, which it reads from, is destroyed afterwards.
    if (draw2d_internal::ContextCurrent())
      for (unsigned p : pages_) glDeleteTextures(1, &p);
    FT_Done_Face(face_);
  }
  int PixelSize() const override { return size_; }
  int TextWidth(const QString& text) const override {
    int w = 0;
    for (char32_t c : text.toUcs4()) w += Get(c).advance;
    return w;
  }
  int Height() const override { return ascent_ + descent_; }
  int Ascent() const { return ascent_; }

  // Returns a reference into the cache. Another Get may insert and move the entries, so finish
  // with one glyph before asking for the next. A glyph that fails to load is cached as a blank and
  // not tried again.
  Glyph& Get(char32_t code) const {
    auto it = glyphs_.find(code);
    if (it != glyphs_.end()) return it.value();
    Glyph g;
    // Control characters and characters the face lacks have no glyph and no advance.
    if (code < 32 || code == 127 || FT_Get_Char_Index(face_, FT_ULong(code)) == 0)
      return glyphs_.insert(code, g).value();
    const FT_Int32 load =
        FT_LOAD_RENDER | (smooth_ ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME));
    if (FT_Load_Char(face_, code, load) == 0) {
      const FT_GlyphSlot slot = face_->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      // Rounds 1/64 pixels to the nearest whole one: 611 gives 643 >> 6 = 10.
      g.advance = int((slot->advance.x + 32) >> 6);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.w = int(bm.width);
      g.h = int(bm.rows);
      g.alpha.resize(std::size_t(g.w) * g.h);
      for (int y = 0; y < g.h; ++y) {
        // Rows are stepped by pitch, not width: a one-bit row packs eight pixels into a byte, and
        // rows may be padded.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < g.w; ++x) {
          std::uint8_t a;
          // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, mask 0x80
          // >> 2 = 0x20.
          if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
            a = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
          else
            a = row[x];
          g.alpha[std::size_t(y) * g.w + x] = a;
        }
      }
    }
    return glyphs_.insert(code, g).value();
  }

  // Places a glyph's coverage into an atlas page of the current context.
  bool Upload(Glyph& g) const {
    if (g.page >= 0) return true;
    if (g.w == 0 || g.h == 0) return false;
    // A glyph of 510 still fits with one empty texel on each side. A larger one keeps page -1, so
    // DrawText leaves it out but still advances the pen.
    if (g.w > kPageSize - 2 || g.h > kPageSize - 2) return false;
    if (pages_.empty()) NewPage();
    // Glyphs fill a page in rows, each as high as its tallest glyph. With penX_ at 490, a glyph 30
    // wide would need 521 texels, so it starts a new row at x = 1. The one-texel gaps keep linear
    // filtering from picking up a neighbour.
    if (penX_ + g.w + 1 > kPageSize) penX_ = 1, penY_ += rowH_ + 1, rowH_ = 0;
    if (penY_ + g.h + 1 > kPageSize) NewPage();
    glBindTexture(GL_TEXTURE_2D, pages_.back());
    // The rows in alpha have no padding. With OpenGL's default alignment of 4, a glyph 5 wide
    // would be read at 8 bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, penX_, penY_, g.w, g.h, GL_ALPHA, GL_UNSIGNED_BYTE, g.alpha.data());
    g.page = int(pages_.size()) - 1;
    g.u0 = float(penX_) / kPageSize;
    g.v0 = float(penY_) / kPageSize;
    g.u1 = float(penX_ + g.w) / kPageSize;
    g.v1 = float(penY_ + g.h) / kPageSize;
    penX_ += g.w + 1;
    rowH_ = std::max(rowH_, g.h);
    g.alpha.clear();
    g.alpha.shrink_to_fit();
    return true;
  }
  unsigned Page(int i) const { return pages_[std::size_t(i)]; }

 private:
  void NewPage() const {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The page starts at zero so that the gaps between glyphs have no coverage.
    const std::vector<std::uint8_t> zero(std::size_t(kPageSize) * kPageSize, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kPageSize, kPageSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE, zero.data());
    // Glyph quads sit on whole pixels at scale 1; nearest keeps them crisp, linear smooths scaled text.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    pages_.push_back(t);
    penX_ = 1, penY_ = 1, rowH_ = 0;
  }

  QByteArray ttf_;  // FreeType reads the face from these bytes for its whole life
  FT_Face face_;
  int size_;
  bool smooth_;
  int ascent_ = 0, descent_ = 0;
  // The cache and atlas are mutable because const calls such as TextWidth rasterise glyphs on
  // demand.
  mutable QHash<char32_t, Glyph> glyphs_;
  mutable std::vector<unsigned> pages_;
  mutable int penX_ = 1, penY_ = 1, rowH_ = 0;
};

struct State {
  ImageFontRef font;
  int r = 255, g = 255, b = 255;
  float alpha = 1;
  float sx = 1, sy = 1;
  Blend2D blend = Blend2D::Mask;
  bool discard = false;
};
State& S() {
  static auto* s = new State;  // never destroyed: fonts must not outlive the GL context at exit
  return *s;
}

void ApplyDrawState() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  switch (S().blend) {
    case Blend2D::Solid:
      glDisable(GL_BLEND);
      glDisable(GL_ALPHA_TEST);
      break;
    case Blend2D::Alpha:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDisable(GL_ALPHA_TEST);
      break;
    case Blend2D::Mask:
      glDisable(GL_BLEND);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GEQUAL, 0.5f);
      break;
  }
  // The layer's alpha counts only in Alpha mode. In Mask mode it stays 1, so the test compares the
  // glyph's coverage alone with 0.5; an alpha of 0.4 would otherwise hide everything.
  glColor4f(S().r / 255.f, S().g / 255.f, S().b / 255.f, S().blend == Blend2D::Alpha ? S().alpha : 1.f);
}

}  // namespace

ImageFontRef LoadImageFontData(const QByteArray& ttf, int size, int style) {
  if (size < 1 || size > 512 || ttf.isEmpty() || !Library()) return nullptr;
  QByteArray bytes(ttf.constData(), ttf.size());  // a deep copy: embedded data may be raw
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.constData()), FT_Long(bytes.size()), 0,
                         &face) != 0)
    return nullptr;
  // Faces without outlines are refused. The pixel size must be set before FontImpl is built, as
  // its constructor reads the metrics for that size.
  if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  // Moving the QByteArray hands over the same heap buffer, so the address given to FreeType stays
  // valid.
  return std::make_shared<FontImpl>(std::move(bytes), face, size, (style & FONT_SMOOTH) != 0);
}

ImageFontRef LoadImageFont(const QString& name, int size, int style) {
  // An embedded file of that name decides the result: if it is no font, the path is not tried.
  if (auto bytes = EmbeddedFile(name)) return LoadImageFontData(*bytes, size, style);
  if (auto bytes = ReadWholeFile(name, qint64(64) << 20)) return LoadImageFontData(*bytes, size, style);
  return nullptr;
}

void SetImageFont(const ImageFontRef& font) { S().font = font; }
ImageFontRef GetImageFont() { return S().font; }

void SetColour(int r, int g, int b) {
  S().r = std::clamp(r, 0, 255);
  S().g = std::clamp(g, 0, 255);
  S().b = std::clamp(b, 0, 255);
}
void GetColour(int& r, int& g, int& b) { r = S().r, g = S().g, b = S().b; }
void SetAlpha(float alpha) { S().alpha = std::clamp(alpha, 0.f, 1.f); }
float GetAlpha() { return S().alpha; }
void SetScale(float x, float y) { S().sx = x, S().sy = y; }
void GetScale(float& x, float& y) { x = S().sx, y = S().sy; }
void SetBlend(Blend2D mode) { S().blend = mode; }
Blend2D GetBlend() { return S().blend; }

void DiscardDrawing(bool discard) { S().discard = discard; }
bool DrawingDiscarded() { return S().discard; }

int TextWidth(const QString& text) { return S().font ? S().font->TextWidth(text) : 0; }
int TextHeight(const QString& /*text*/) { return S().font ? S().font->Height() : 0; }

void DrawText(const QString& text, float x, float y) {
  // The cast relies on the font being a FontImpl, which is what LoadImageFontData makes. Another
  // subclass of ImageFont must not be set.
  auto* font = static_cast<FontImpl*>(S().font.get());
  if (!font || text.isEmpty() || S().discard || !draw2d_internal::ContextCurrent()) return;
  const float sx = S().sx, sy = S().sy;
  float pen = x;
  int bound = -1;
  glEnable(GL_TEXTURE_2D);
  // With an alpha-only texture, GL_MODULATE takes the colour from glColor and multiplies its alpha
  // by the glyph's coverage.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  ApplyDrawState();
  bool open = false;
  for (char32_t c : text.toUcs4()) {
    Glyph& g = font->Get(c);
    if (g.w > 0 && g.h > 0) {
      if (g.page < 0) {
        // Quads are batched in one glBegin, and OpenGL allows no texture upload or bind before the
        // matching glEnd, so the batch is closed first.
        if (open) glEnd(), open = false;
        font->Upload(g);
        // Upload may have bound another page, so the next quad has to bind its own again.
        bound = -1;
      }
      if (g.page >= 0) {
        if (g.page != bound) {
          if (open) glEnd(), open = false;
          glBindTexture(GL_TEXTURE_2D, font->Page(g.page));
          bound = g.page;
        }
        if (!open) glBegin(GL_QUADS), open = true;
        // Glyph tops are measured up from the baseline, which lies Ascent below y. With y = 100,
        // ascent 12, top 9 and sy = 2, the quad starts at 100 + 3 * 2 = 106.
        const float x0 = pen + g.left * sx, y0 = y + (font->Ascent() - g.top) * sy;
        const float x1 = x0 + g.w * sx, y1 = y0 + g.h * sy;
        glTexCoord2f(g.u0, g.v0), glVertex2f(x0, y0);
        glTexCoord2f(g.u1, g.v0), glVertex2f(x1, y0);
        glTexCoord2f(g.u1, g.v1), glVertex2f(x1, y1);
        glTexCoord2f(g.u0, g.v1), glVertex2f(x0, y1);
      }
    }
    pen += g.advance * sx;
  }
  if (open) glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
}

void DrawRect(float x, float y, float w, float h) {
  if (S().discard || !draw2d_internal::ContextCurrent()) return;
  glDisable(GL_TEXTURE_2D);
  ApplyDrawState();
  const float x1 = x + w * S().sx, y1 = y + h * S().sy;
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x1, y);
  glVertex2f(x1, y1);
  glVertex2f(x, y1);
  glEnd();
}

namespace gl {

namespace {
GLenum Cap(Capability c) {
  switch (c) {
    case Capability::Texture2D:
      return GL_TEXTURE_2D;
    case Capability::CullFace:
      return GL_CULL_FACE;
    case Capability::Blend:
      return GL_BLEND;
  }
  return GL_BLEND;
}
}  // namespace

// Enabling Blend here lasts until the next DrawText or DrawRect, which sets it from the layer's
// own blend mode; Texture2D is likewise overridden there.
void Enable(Capability cap) {
  if (!S().discard) glEnable(Cap(cap));
}
void Disable(Capability cap) {
  if (!S().discard) glDisable(Cap(cap));
}
void MatrixModeProjection() {
  if (!S().discard) glMatrixMode(GL_PROJECTION);
}
void MatrixModeModelView() {
  if (!S().discard) glMatrixMode(GL_MODELVIEW);
}
void LoadIdentity() {
  if (!S().discard) glLoadIdentity();
}
void Ortho(double left, double right, double bottom, double top, double nearZ, double farZ) {
  if (!S().discard) glOrtho(left, right, bottom, top, nearZ, farZ);
}
// This stays in force for text as well: in Line mode DrawText's quads become outlines too.
void PolygonMode(Polygon mode) {
  if (!S().discard) glPolygonMode(GL_FRONT_AND_BACK, mode == Polygon::Line ? GL_LINE : GL_FILL);
}
void BlendFuncAlpha() {
  if (!S().discard) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace gl

}  // namespace plat
