#pragma once
// 2D drawing over the rendered frame on the same canvas: image fonts rasterised with
// FreeType, text, filled rectangles, colour, alpha, blend and scale, and presenting.
//
// Context: every drawing call [GL] needs the canvas's context current on the GUI thread
// and a 2D projection in canvas pixels (origin top left, y down), as the caller sets it up
// between the scene kit's switch into 2D and back. Colour, alpha, scale, blend and font are
// the layer's own settings, applied at each drawing call; they persist across frames.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace plat {

enum FontStyle : int { FONT_SMOOTH = 4 };

// An image font: a TrueType face at one pixel size; glyphs are rasterised on first use
// into textures of the context current then.
class ImageFont {
 public:
  virtual ~ImageFont() = default;
  virtual int PixelSize() const = 0;
  // Whole canvas pixels at drawing scale 1. Control characters and characters the face
  // lacks have no glyph: they draw nothing and advance by 0.
  virtual int TextWidth(const QString& text) const = 0;  // sum of the glyph advances
  virtual int Height() const = 0;                        // ascent + descent of the face
};
using ImageFontRef = std::shared_ptr<ImageFont>;

// A TrueType file (an embedded file of that name first, else a path) at `size` pixels.
// Style FONT_SMOOTH gives anti-aliased glyphs (else one bit per pixel); other bits are
// ignored. Null when the file is no font or the size is not 1 to 512. No GL needed.
ImageFontRef LoadImageFont(const QString& name, int size, int style);
ImageFontRef LoadImageFontData(const QByteArray& ttf, int size, int style);

void SetImageFont(const ImageFontRef& font);
ImageFontRef GetImageFont();

// Drawing colour 0 to 255 (default white), alpha 0 to 1 (default 1).
void SetColour(int r, int g, int b);
void GetColour(int& r, int& g, int& b);
void SetAlpha(float alpha);
float GetAlpha();
// Drawing scale of texts and rectangles about their top-left corner (default 1, 1).
void SetScale(float x, float y);
void GetScale(float& x, float& y);

enum class Blend2D {
  Solid,  // blending and alpha test off: glyph cells are filled
  Alpha,  // blending on: source alpha, one minus source alpha; alpha test off
  Mask,   // blending off, alpha test: pixels of alpha 0.5 or more are drawn (the default)
};
void SetBlend(Blend2D mode);
Blend2D GetBlend();

// Width and height of a text in the current font at scale 1; 0 without a font.
int TextWidth(const QString& text);
int TextHeight(const QString& text);

// [GL] A text with its top-left corner at (x, y), canvas pixels. Turns texturing on.
void DrawText(const QString& text, float x, float y);
// [GL] A rectangle w x h at (x, y). Turns texturing off and keeps the polygon mode, so with
// polygon mode lines only its border shows.
void DrawRect(float x, float y, float w, float h);

// While on, texts, rectangles and the GL calls below make no GL call at all; the drawing state
// of this layer (font, colour, alpha, scale, blend) still changes: for frames that nobody can
// see.
void DiscardDrawing(bool discard);
bool DrawingDiscarded();

// The current 2D graphics' size: the current context's surface in pixels (0 without one).
int GraphicsWidth();
int GraphicsHeight();

// Presents the back buffer, waiting for the vertical blank or not. Without a presenter the
// current context's surface is swapped.
void Flip(bool waitVBlank);
void SetPresenter(std::function<void(bool waitVBlank)> presenter);

// Direct OpenGL calls for the overlay's own 2D state. [GL]
namespace gl {
enum class Capability { Texture2D, CullFace, Blend };
void Enable(Capability cap);
void Disable(Capability cap);
void MatrixModeProjection();  // glMatrixMode(GL_PROJECTION)
void MatrixModeModelView();   // glMatrixMode(GL_MODELVIEW)
void LoadIdentity();
void Ortho(double left, double right, double bottom, double top, double nearZ, double farZ);
enum class Polygon { Fill, Line };
void PolygonMode(Polygon mode);  // GL_FRONT_AND_BACK
void BlendFuncAlpha();           // glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
}  // namespace gl

}  // namespace plat
