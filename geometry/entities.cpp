#include "geometry/entities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "base/text.h"

namespace {

bool IsLeadingSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

int SaturatedInt(float v) {
  if (std::isnan(v)) return 0;
  if (v <= float(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v >= float(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(v);
}

bool IsTrimmed(QChar c) { return c.unicode() <= 32; }

QString TrimControls(const QString& text) {
  qsizetype b = 0, e = text.size();
  while (b < e && IsTrimmed(text[b])) ++b;
  while (e > b && IsTrimmed(text[e - 1])) --e;
  return text.mid(b, e - b);
}

// Where key first occurs in text, exactly as QString::indexOf finds it, -1 when absent. Entity
// texts are short: a plain search beats setting up a matcher for every key.
qsizetype Find(const QString& text, const QString& key) {
  const std::u16string_view hay(reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size()));
  const std::size_t at =
      hay.find(std::u16string_view(reinterpret_cast<const char16_t*>(key.constData()), std::size_t(key.size())));
  return at == std::u16string_view::npos ? -1 : qsizetype(at);
}

}  // namespace

double DecimalValue(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && IsLeadingSpace(text[i].unicode())) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) negative = text[i++] == QLatin1Char('-');
  std::string number;
  int digits = 0;
  // Decimal exponent of the first significant digit, for telling overflow from underflow.
  long magnitude = 0;
  bool significant = false;
  for (; i < n && IsDigit(text[i].unicode()); ++i, ++digits) {
    number += char(text[i].unicode());
    if (text[i] != QLatin1Char('0')) significant = true;
    if (significant) ++magnitude;
  }
  if (i < n && text[i] == QLatin1Char('.')) {
    number += '.';
    for (++i; i < n && IsDigit(text[i].unicode()); ++i, ++digits) {
      number += char(text[i].unicode());
      if (!significant) --magnitude;
      if (text[i] != QLatin1Char('0')) significant = true;
    }
  }
  if (digits == 0) return 0.0;
  long exponent = 0;
  if (i + 1 < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    qsizetype j = i + 1;
    std::string e = "e";
    if (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')) e += char(text[j++].unicode());
    if (j < n && IsDigit(text[j].unicode())) {
      for (; j < n && IsDigit(text[j].unicode()); ++j) {
        e += char(text[j].unicode());
        if (exponent < 1000000) exponent = exponent * 10 + (text[j].unicode() - '0');
      }
      if (e[1] == '-') exponent = -exponent;
      number += e;
    }
  }
  double value = 0.0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range)
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

std::shared_ptr<TBSPentity> TBSPentity::New() {
  auto e = std::make_shared<TBSPentity>();
  BSP_EntityList.push_back(e);
  return e;
}

void TBSPentity::Remove() {
  // The entity being filled is the last one added, so search from the back.
  for (auto it = BSP_EntityList.end(); it != BSP_EntityList.begin();) {
    --it;
    if (it->get() == this) {
      BSP_EntityList.erase(it);
      return;
    }
  }
}

std::shared_ptr<TBSPTexture> TBSPTexture::New() {
  auto t = std::make_shared<TBSPTexture>();
  BSP_TextureList.push_back(t);
  return t;
}

int TBSP::ParseEntity(const QByteArray& buffer, int start) {
  const qsizetype size = buffer.size();
  if (start < 0 || start >= size) return 0;
  const char* from = buffer.constData() + start;
  const qsizetype window = std::min<qsizetype>(size - start, qsizetype(kMaxEntityBlockBytes) + 1);
  const void* close = std::memchr(from, '}', std::size_t(window));
  qsizetype length;
  if (close)
    length = static_cast<const char*>(close) - from;
  else if (size - start <= kMaxEntityBlockBytes)
    length = size - start;
  else
    return 0;  // no real entity block is this long

  std::shared_ptr<TBSPentity> entity = TBSPentity::New();
  // In one pass what these give, in this order: the last two characters cut off, every
  // quotation mark, space, quotation mark replaced by "=" (left to right), every space by "*",
  // every quotation mark and semicolon removed.
  const qsizetype n = length >= 2 ? length - 2 : 0;
  QString text(n, Qt::Uninitialized);
  QChar* out = text.data();
  qsizetype kept = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char c = from[i];
    if (c == '"' && i + 2 < n && from[i + 1] == ' ' && from[i + 2] == '"') {
      out[kept++] = QLatin1Char('=');
      i += 2;
    } else if (c == ' ') {
      out[kept++] = QLatin1Char('*');
    } else if (c != '"' && c != ';') {
      out[kept++] = QChar(char16_t(static_cast<unsigned char>(c)));
    }
  }
  text.truncate(kept);
  GetEntityValues(*entity, text);
  return 0;
}

QString TBSP::PatchUTF(const QString& text) {
  static const struct {
    char16_t second;
    char16_t letter;
  } pairs[] = {{0xA4, 0xE4}, {0x84, 0xC4}, {0xB6, 0xF6}, {0x96, 0xD6}, {0xBC, 0xFC}, {0x9C, 0xDC}, {0x9F, 0xDF}};
  QString out = text;
  if (!out.contains(QChar(char16_t(0xC3)))) return out;  // nothing to patch
  for (const auto& p : pairs) {
    const QChar pair[2] = {QChar(char16_t(0xC3)), QChar(p.second)};
    out.replace(QString(pair, 2), QString(QChar(p.letter)));
  }
  return out;
}

QString TBSP::SearchBetween(const QString& text, const QString& startMarker, const QString& endMarker, int position) {
  const qsizetype at = text.indexOf(startMarker, std::max(0, position - 1));
  if (at < 0) return QString();
  const qsizetype begin = at + startMarker.size();
  const qsizetype end = text.indexOf(endMarker, begin);
  return end < 0 ? text.mid(begin) : text.mid(begin, end - begin);
}

QString TBSP::GetSingleValue(const QString& key, const QString& text) {
  const qsizetype at = Find(text, key);
  if (at < 0) return QString();
  // What SearchBetween(text, key, "\n", 1) gives, without searching for the key again.
  const qsizetype begin = at + key.size();
  const qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
  return end < 0 ? text.mid(begin) : text.mid(begin, end - begin);
}

QString TBSP::GetSingleText(const QString& key, const QString& text) {
  auto patch = [](QString t) {
    t.replace(QLatin1Char('*'), QLatin1Char(' '));
    t.replace(QLatin1Char('\''), QLatin1Char('"'));
    return t;
  };
  // The replacements keep every position; a key without the characters involved is found at
  // the same place in the text before them, so only its value needs them.
  const bool keyUntouched = !key.contains(QLatin1Char('*')) && !key.contains(QLatin1Char(' ')) &&
                            !key.contains(QLatin1Char('\'')) && !key.contains(QLatin1Char('"'));
  if (keyUntouched) return TrimControls(patch(GetSingleValue(key, text)));
  return TrimControls(GetSingleValue(key, patch(text)));
}

float TBSP::RoundValue(float value) { return std::trunc(value); }

int TBSP::SplitString(const QString& text, QChar separator) {
  int n = 0;
  BSP_SplitParts[0].clear();
  for (const QChar c : text) {
    if (c == separator && n < kBspSplitEntries - 1) {
      ++n;
      BSP_SplitParts[std::size_t(n)].clear();
    } else {
      BSP_SplitParts[std::size_t(n)] += c;
    }
  }
  return n;
}

int TBSP::GetEntityValues(TBSPentity& entity, const QString& source) {
  entity.angle = 0;
  const QString text = PatchUTF(source);
  entity.ClassName = GetSingleValue(QStringLiteral("classname="), text);
  entity.Scale = float(DecimalValue(GetSingleValue(QStringLiteral("modelscale="), text)));
  entity.model = GetSingleText(QStringLiteral("model="), text);
  entity.targetname = GetSingleValue(QStringLiteral("targetname="), text);
  entity.target = GetSingleValue(QStringLiteral("target="), text);
  entity.spawnflags = TextToInt(GetSingleValue(QStringLiteral("spawnflags="), text));
  entity.angle = float(DecimalValue(GetSingleValue(QStringLiteral("angle="), text)) - 90.0);
  ++BSP_EntityCount;

  const QString rotation = QStringLiteral("rotation=");
  if (Find(text, rotation) >= 0) entity.angle = float(DecimalValue(GetSingleValue(rotation, text)) - 90.0);

  // The three numbers of a value; a number the value does not hold counts as 0 rather than
  // whatever an earlier split left behind.
  auto split = [&](const QString& key, double out[3]) {
    const int n = SplitString(GetSingleValue(key, text), QLatin1Char('*'));
    for (int i = 0; i < 3; ++i) out[i] = i <= n ? DecimalValue(BSP_SplitParts[std::size_t(i)]) : 0.0;
  };
  double v[3];
  const QString origin = QStringLiteral("origin=");
  if (Find(text, origin) >= 0) {
    split(origin, v);
    entity.x = float(std::floor(v[0]));
    entity.y = float(std::floor(v[2]));
    entity.z = float(std::floor(v[1]));
    if (entity.x == 0 && entity.y == 0 && entity.z == 0) entity.Remove();
  }
  const QString position = QStringLiteral("position=");
  if (Find(text, position) >= 0) {
    split(position, v);
    entity.x = float(std::floor(v[0]));
    entity.y = float(std::floor(v[2]));
    entity.z = float(std::floor(v[1]));
  }
  const QString colour = QStringLiteral("_color=");
  if (Find(text, colour) >= 0) {
    split(colour, v);
    entity.r = SaturatedInt(RoundValue(float(v[0] * 255.0)));
    entity.g = SaturatedInt(RoundValue(float(v[1] * 255.0)));
    entity.b = SaturatedInt(RoundValue(float(v[2] * 255.0)));
  }
  const QString angles = QStringLiteral("angles=");
  if (Find(text, angles) >= 0) {
    split(angles, v);
    entity.pitch = float(std::fmod(360.0 - v[2], 360.0));
    entity.yaw = float(v[1]);
    entity.roll = float(v[0] * -1.0);
  }
  return 0;
}
