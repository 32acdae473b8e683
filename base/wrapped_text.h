#pragma once
// A text broken into lines at blanks and line breaks so that lines stay narrower than a box,
// drawn with the 2D drawing layer's current font, colour, alpha, blend and scale.
#include <QString>
#include <vector>

// Alignment flags.
constexpr int kWrapCentreH = 1;  // every line centred in the box
constexpr int kWrapRight = 2;    // every line right-aligned (when 1 is not set)
constexpr int kWrapCentreV = 4;  // the block centred vertically
constexpr int kWrapBottom = 8;   // the block's bottom on the box's bottom (when 4 is not set)

// What the layout needs of a font: whole-pixel text widths and one height for every text.
class WrapFontMetrics {
 public:
  virtual ~WrapFontMetrics() = default;
  virtual int TextWidth(const QString& text) const = 0;
  virtual int Height() const = 0;
};

struct WrappedLine {
  QString text;  // keeps its separators: trailing blanks and a final line feed
  float left = 0;
  float top = 0;
};

// The lines and their top-left corners, canvas pixels. A width of 0 or less means no width:
// lines break only at line feeds and align on x. There is always at least one line.
std::vector<WrappedLine> LayoutWrappedText(const QString& text, float x, float y, float w, float h, int flags,
                                           const WrapFontMetrics& font);

// [GL] Draws the laid-out lines in the 2D layer's current font; nothing is clipped.
void DrawWrappedText(const QString& text, float x, float y, float w, float h, int flags);
