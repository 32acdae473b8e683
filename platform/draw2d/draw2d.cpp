#include "platform/draw2d/draw2d.h"

namespace plat {
ImageFontRef LoadImageFont(const QString&, int, int) { return nullptr; }
ImageFontRef LoadImageFontData(const QByteArray&, int, int) { return nullptr; }
void SetImageFont(const ImageFontRef&) {}
ImageFontRef GetImageFont() { return nullptr; }
void SetColour(int, int, int) {}
void GetColour(int& r, int& g, int& b) { r = g = b = 255; }
void SetAlpha(float) {}
float GetAlpha() { return 1; }
void SetScale(float, float) {}
void GetScale(float& x, float& y) { x = y = 1; }
void SetBlend(Blend2D) {}
Blend2D GetBlend() { return Blend2D::Solid; }
int TextWidth(const QString&) { return 0; }
int TextHeight(const QString&) { return 0; }
void DrawText(const QString&, float, float) {}
void DrawRect(float, float, float, float) {}
int GraphicsWidth() { return 0; }
int GraphicsHeight() { return 0; }
void Flip(bool) {}
void SetPresenter(std::function<void(bool)>) {}
namespace gl {
void Enable(Capability) {}
void Disable(Capability) {}
void MatrixModeProjection() {}
void MatrixModeModelView() {}
void LoadIdentity() {}
void Ortho(double, double, double, double, double, double) {}
void PolygonMode(Polygon) {}
void BlendFuncAlpha() {}
}  // namespace gl
}  // namespace plat
