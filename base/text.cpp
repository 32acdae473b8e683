/*
 * Holds small conversions for text and numbers, plus a lookup in the shared zip reader. TextToInt
 * is what the other parsing helpers build on. It reports no failure, so its callers cannot tell a
 * real 0 from text without digits.
 */
#include "base/text.h"

#include <algorithm>
#include <cmath>

#include "base/state.h"
#include "platform/archive/zip_reader.h"

int TextToInt(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto isSpace = [](QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < n && text[i] == '%') {
    base = 2;
    ++i;
  } else if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  }
  std::uint32_t value = 0;  // wraps like a 32-bit register
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // In binary a 2 ends the number: "%102" reads as "%10" and gives 2.
    if (d >= base) break;
    value = value * base + d;
  }
  // Negating the unsigned value wraps instead of overflowing, so "-2147483648" comes out right.
  if (negative) value = 0u - value;
  return std::int32_t(value);
}

QString FormatThousands(const QString& text) {
  const int n = int(text.size());
  const int negative = TextToInt(text) < 0 ? 1 : 0;
  QString result;
  for (int i = n; i >= 0; --i) {
    const int pos = n - i;  // 1-based; 0 appends nothing
    if (pos >= 1) result += text[pos - 1];
    // i is the number of characters still to come. "1234567" gets its dots with 6 and 3 left; in
    // "-123456" the sign's place is excluded, giving "-123.456" and not "-.123.456".
    if (i % 3 == 0 && i > 0 && i < n - negative) result += '.';
  }
  return result;
}

int ZipHasFile(const QString& name) {
  if (!Controls.ArchiveReader || !Controls.ArchiveReader->IsOpen()) return 0;
  int found = 0;
  Controls.ArchiveReader->ForEachEntry([&](const QString& stored) {
    if (stored == name) found = 1;
    return found == 0;
  });
  return found;
}

int BinToInt(const QString& text) {
  const int n = int(text.size());
  double result = 0;
  for (int i = 1; i <= n; ++i) {
    // Characters are parsed one at a time, so a non-digit counts as 0 but keeps its place: "1x1"
    // gives 4 + 0 + 1 = 5.
    const int d = TextToInt(QString(text[i - 1]));
    if (d != 0) result = std::trunc(result + double(d) * std::pow(2.0, n - i));
  }
  return int(result);
}

double Distance(float x1, float y1, float x2, float y2) {
  const double dx = double(x1) - x2, dy = double(y1) - y2;
  return std::sqrt(dx * dx + dy * dy);
}

int ArrayMinMax(const std::vector<int>& values, int mode) {
  if (values.empty()) return 0;
  // Sorting a copy leaves the caller's order alone.
  std::vector<int> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return mode == 0 ? sorted.front() : sorted.back();
}

QString PadLeft(const QString& text, int width, const QString& pad) {
  if (text.size() >= width) return text;
  // The pad is repeated once per missing character, so the width is exact only for a one-character
  // pad.
  return pad.repeated(width - int(text.size())) + text;
}

QString PadRight(const QString& text, int width, const QString& pad) {
  if (text.size() >= width) return text;
  return text + pad.repeated(width - int(text.size()));
}

int TruncToInt(float value) { return int(std::trunc(value)); }

QString JoinStrings(const QStringList& parts) { return parts.join(QString()); }

double RemapValue(float v, float a1, float a2, float b1, float b2) {
  // Linear and not clamped: 15 from the range 0 to 10 into 0 to 100 gives 150. a1 and a2 must
  // differ.
  return b1 + (double(v) - a1) / (double(a2) - a1) * (double(b2) - b1);
}
