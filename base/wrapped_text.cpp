/*
 * Lays text out in two passes: the first cuts it into lines by measured width, the second turns
 * each line into a top-left corner. Measuring goes through a font interface, so the layout itself
 * needs no drawing layer; drawing plugs in the layer's current font and walks the result.
 */
#include "base/wrapped_text.h"

#include "platform/draw2d/draw2d.h"

namespace {

constexpr float kNoWidthLimit = 100000.0f;

std::vector<QString> BreakLines(const QString& text, float limit, const WrapFontMetrics& font) {
  std::vector<QString> lines(1);
  const int length = int(text.size());
  int s = 0;
  while (s < length) {
    int e = s;
    while (e < length && text.at(e).unicode() > 32) ++e;
    // The last word has no separator after it, so e steps back onto its final character. "ab cd"
    // gives "ab " and "cd".
    if (e >= length) e = length - 1;
    const QString piece = text.mid(s, e - s + 1);
    QString& current = lines.back();
    if (piece.endsWith(QLatin1Char('\n'))) {
      if (float(font.TextWidth(current + piece)) < limit) {
        current += piece;
      } else {
        lines.push_back(QLatin1Char(' ') + piece);
      }
      lines.emplace_back();
      s = e + 1;
    } else if (current.isEmpty() || float(font.TextWidth(current + piece)) < limit) {
      current += piece;
      s = e + 1;
    } else {
      lines.emplace_back();  // the same piece goes onto the new line next time round
    }
  }
  return lines;
}

class CurrentFont : public WrapFontMetrics {
 public:
  int TextWidth(const QString& text) const override { return plat::TextWidth(text); }
  int Height() const override {
    const plat::ImageFontRef current = plat::GetImageFont();
    return current ? current->Height() : 0;
  }
};

}  // namespace

std::vector<WrappedLine> LayoutWrappedText(const QString& text, float x, float y, float w, float h, int flags,
                                           const WrapFontMetrics& font) {
  const bool hasWidth = w > 0.0f;
  const float limit = hasWidth ? w : kNoWidthLimit;
  // Without a width, centring is around x and right-aligned lines end at x.
  const float alignWidth = hasWidth ? w : 0.0f;
  const std::vector<QString> lines = BreakLines(text, limit, font);

  const float fontHeight = float(font.Height());
  const float blockHeight = fontHeight * float(lines.size());
  float top = y;
  if (flags & kWrapCentreV) {
    // With y 10, h 100 and two lines of 20, top is 10 + 50 - 20 = 40. A block taller than h starts
    // above y.
    top = y + h * 0.5f - blockHeight * 0.5f;
  } else if (flags & kWrapBottom) {
    top = y + h - blockHeight;
  }

  std::vector<WrappedLine> placed;
  placed.reserve(lines.size());
  for (const QString& line : lines) {
    // Trailing separators count in this width and so shift centred and right-aligned lines.
    const float lineWidth = float(font.TextWidth(line));
    float left = x;
    if (flags & kWrapCentreH) {
      left = x + alignWidth * 0.5f - lineWidth * 0.5f;
    } else if (flags & kWrapRight) {
      left = x + alignWidth - lineWidth;
    }
    placed.push_back({line, left, top});
    top += fontHeight;
  }
  return placed;
}

void DrawWrappedText(const QString& text, float x, float y, float w, float h, int flags) {
  if (plat::DrawingDiscarded()) return;  // the layout would only place what is not drawn
  const CurrentFont font;
  for (const WrappedLine& line : LayoutWrappedText(text, x, y, w, h, flags, font)) {
    // Empty lines draw nothing but have already taken their height in the layout.
    if (!line.text.isEmpty()) plat::DrawText(line.text, line.left, line.top);
  }
}
