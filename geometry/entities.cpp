#include "geometry/entities.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace {

// The entity text is worked on as characters of either width: one byte per character as the
// reader hands a block over, or a QString given to GetEntityValues.
template <typename Char>
using Text = std::basic_string_view<Char>;

Text<char16_t> View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size())};
}
QString ToQString(Text<char> text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
QString ToQString(Text<char16_t> text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

template <typename Char>
bool IsLeadingSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
template <typename Char>
bool IsDigit(Char c) {
  return c >= '0' && c <= '9';
}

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

// The characters GetSingleText changes in a value: '*' back to a blank, an apostrophe to a
// quotation mark.
QString RestoreBlanksAndQuotes(QString text) {
  text.replace(QLatin1Char('*'), QLatin1Char(' '));
  text.replace(QLatin1Char('\''), QLatin1Char('"'));
  return text;
}

// The keys an entity is filled from. They are looked up as plain, case-sensitive substrings
// of the rewritten text, always the first occurrence: "target=" is also found at the end of a
// longer key such as "killtarget=" when that comes first.
enum EntityKey : int {
  kClassname,
  kModelscale,
  kModel,
  kTargetname,
  kTarget,
  kSpawnflags,
  kAngle,
  kRotation,
  kOrigin,
  kPosition,
  kColour,
  kAngles,
  kEntityKeys
};
constexpr std::string_view kEntityKeyText[kEntityKeys] = {
    "classname=", "modelscale=", "model=",  "targetname=", "target=", "spawnflags=",
    "angle=",     "rotation=",   "origin=", "position=",   "_color=", "angles=",
};
static_assert(kEntityKeys <= 32);

// For every character, the keys whose character before the "=" it is: an "=" after any other
// character ends no key.
constexpr std::array<std::uint32_t, 256> kKeysBeforeEquals = [] {
  std::array<std::uint32_t, 256> keys{};
  for (int k = 0; k < kEntityKeys; ++k) {
    const std::string_view key = kEntityKeyText[k];
    keys[static_cast<unsigned char>(key[key.size() - 2])] |= std::uint32_t(1) << k;
  }
  return keys;
}();

// The values of the keys in one entity text. Every key ends in "=", so every occurrence of one
// ends at an "=" of the text: where each key first occurs is found by looking back from each
// "=" in turn, until every key is placed or the text ends.
template <typename Char>
class EntityValues {
 public:
  explicit EntityValues(Text<Char> text) : text_(text) {
    at_.fill(Text<Char>::npos);
    std::uint32_t missing = (std::uint32_t(1) << kEntityKeys) - 1;
    for (std::size_t e = text.find(Char('=')); e != Text<Char>::npos && missing != 0; e = text.find(Char('='), e + 1)) {
      if (e == 0) continue;
      const auto before = static_cast<std::make_unsigned_t<Char>>(text[e - 1]);
      if (before >= kKeysBeforeEquals.size()) continue;
      for (std::uint32_t m = missing & kKeysBeforeEquals[before]; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        const std::string_view key = kEntityKeyText[k];
        if (e + 1 >= key.size() && EndsAt(e, key)) {
          at_[std::size_t(k)] = e + 1 - key.size();
          missing &= ~(std::uint32_t(1) << k);
        }
      }
    }
  }
  // The text after the key up to the next line feed (or to the end); none when the key does
  // not occur.
  std::optional<Text<Char>> Find(EntityKey key) const {
    const std::size_t at = at_[std::size_t(key)];
    if (at == Text<Char>::npos) return std::nullopt;
    const Text<Char> rest = text_.substr(at + kEntityKeyText[key].size());
    return rest.substr(0, rest.find(Char('\n')));
  }
  // The same, empty when the key does not occur.
  Text<Char> operator[](EntityKey key) const { return Find(key).value_or(Text<Char>()); }

 private:
  // Whether key's last character is text_[end] and the rest come before it.
  bool EndsAt(std::size_t end, std::string_view key) const {
    const std::size_t start = end + 1 - key.size();
    for (std::size_t j = key.size(); j-- > 0;)
      if (text_[start + j] != Char(static_cast<unsigned char>(key[j]))) return false;
    return true;
  }

  Text<Char> text_;
  std::array<std::size_t, kEntityKeys> at_;
};

template <typename Char>
double DecimalValueOf(Text<Char> text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && IsLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  int digits = 0;
  // Decimal exponent of the first significant digit, for telling overflow from underflow.
  long magnitude = 0;
  bool significant = false;
  for (; i < n && IsDigit(text[i]); ++i, ++digits) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits) {
      if (!significant) --magnitude;
      if (text[i] != '0') significant = true;
    }
  }
  if (digits == 0) return 0.0;
  long exponent = 0;
  if (i + 1 < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool minus = text[j] == '-';
    if (text[j] == '+' || text[j] == '-') ++j;
    if (j < n && IsDigit(text[j])) {
      for (; j < n && IsDigit(text[j]); ++j)
        if (exponent < 1000000) exponent = exponent * 10 + (text[j] - '0');
      if (minus) exponent = -exponent;
      i = j;  // the exponent belongs to the number
    }
  }
  // The number scanned, without its sign, is what from_chars reads.
  double value = 0.0;
  std::from_chars_result r{};
  if constexpr (std::is_same_v<Char, char>) {
    r = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
  } else {
    std::string number(i - start, '0');
    for (std::size_t k = start; k < i; ++k) number[k - start] = char(text[k]);
    r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  }
  if (r.ec == std::errc::result_out_of_range)
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

// The first three '*'-separated numbers of a value; a number the value does not hold counts
// as 0.
template <typename Char>
std::array<double, 3> ThreeNumbers(Text<Char> value) {
  std::array<double, 3> out{0, 0, 0};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t separator = value.find(Char('*'));
    out[i] = DecimalValueOf(value.substr(0, separator));
    if (separator == Text<Char>::npos) break;
    value.remove_prefix(separator + 1);
  }
  return out;
}

// The UTF-8 letters that PatchUTF turns into their characters, in place; returns the new
// length. One pass does what replacing the pairs one after the other does: every pair starts
// with 0xC3, which is no pair's second character, and no letter is 0xC3 or a second character,
// so replacing one pair neither makes nor breaks another.
template <typename Char>
qsizetype PatchLetters(Char* text, qsizetype n) {
  static constexpr struct {
    unsigned char second;
    unsigned char letter;
  } kPairs[] = {{0xA4, 0xE4}, {0x84, 0xC4}, {0xB6, 0xF6}, {0x96, 0xD6}, {0xBC, 0xFC}, {0x9C, 0xDC}, {0x9F, 0xDF}};
  qsizetype kept = 0;
  for (qsizetype i = 0; i < n; ++i) {
    Char c = text[i];
    if (Char(0xC3) == c && i + 1 < n) {
      for (const auto& p : kPairs)
        if (text[i + 1] == Char(p.second)) {
          c = Char(p.letter);
          ++i;
          break;
        }
    }
    text[kept++] = c;
  }
  return kept;
}

// GetEntityValues on a text whose UTF-8 letters are already patched.
template <typename Char>
void FillEntity(TBSP& parser, TBSPentity& entity, Text<Char> text) {
  const EntityValues<Char> values(text);
  entity.angle = 0;
  entity.ClassName = ToQString(values[kClassname]);
  entity.Scale = float(DecimalValueOf(values[kModelscale]));
  entity.model = TrimControls(RestoreBlanksAndQuotes(ToQString(values[kModel])));
  entity.targetname = ToQString(values[kTargetname]);
  entity.target = ToQString(values[kTarget]);
  const Text<Char> spawnflags = values[kSpawnflags];
  entity.spawnflags = spawnflags.empty() ? 0 : TextToInt(ToQString(spawnflags));
  entity.angle = float(DecimalValueOf(values[kAngle]) - 90.0);
  ++parser.BSP_EntityCount;

  if (const auto rotation = values.Find(kRotation)) entity.angle = float(DecimalValueOf(*rotation) - 90.0);
  if (const auto origin = values.Find(kOrigin)) {
    const auto v = ThreeNumbers(*origin);
    entity.x = float(std::floor(v[0]));
    entity.y = float(std::floor(v[2]));
    entity.z = float(std::floor(v[1]));
    if (entity.x == 0 && entity.y == 0 && entity.z == 0) entity.Remove();
  }
  if (const auto position = values.Find(kPosition)) {
    const auto v = ThreeNumbers(*position);
    entity.x = float(std::floor(v[0]));
    entity.y = float(std::floor(v[2]));
    entity.z = float(std::floor(v[1]));
  }
  if (const auto colour = values.Find(kColour)) {
    const auto v = ThreeNumbers(*colour);
    entity.r = SaturatedInt(parser.RoundValue(float(v[0] * 255.0)));
    entity.g = SaturatedInt(parser.RoundValue(float(v[1] * 255.0)));
    entity.b = SaturatedInt(parser.RoundValue(float(v[2] * 255.0)));
  }
  if (const auto angles = values.Find(kAngles)) {
    const auto v = ThreeNumbers(*angles);
    entity.pitch = float(std::fmod(360.0 - v[2], 360.0));
    entity.yaw = float(v[1]);
    entity.roll = float(v[0] * -1.0);
  }
}

}  // namespace

double DecimalValue(const QString& text) { return DecimalValueOf(View(text)); }

std::shared_ptr<TBSPentity> TBSPentity::New(TBSPentityList& list) {
  auto e = std::make_shared<TBSPentity>();
  e->list_ = &list;
  list.push_back(e);
  return e;
}

void TBSPentity::Remove() {
  if (!list_) return;
  // The entity being filled is the last one added, so search from the back.
  for (auto it = list_->end(); it != list_->begin();) {
    --it;
    if (it->get() == this) {
      TBSPentityList* list = list_;
      list_ = nullptr;
      list->erase(it);  // may release this entity: nothing of it is used after
      return;
    }
  }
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
  ParseBlock(from, length);
  return 0;
}

void TBSP::ParseBlock(const char* from, qsizetype length) {
  std::shared_ptr<TBSPentity> entity = TBSPentity::New(BSP_EntityList);
  // In one pass what these give, in this order: the last two characters cut off, every
  // quotation mark, space, quotation mark replaced by "=" (left to right), every space by "*",
  // every quotation mark and semicolon removed. The text stays one byte per character; only
  // the values kept become QStrings.
  const qsizetype n = length >= 2 ? length - 2 : 0;
  QVarLengthArray<char, 2048> text(n);
  char* out = text.data();
  qsizetype kept = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char c = from[i];
    if (c == '"' && i + 2 < n && from[i + 1] == ' ' && from[i + 2] == '"') {
      out[kept++] = '=';
      i += 2;
    } else if (c == ' ') {
      out[kept++] = '*';
    } else if (c != '"' && c != ';') {
      out[kept++] = c;
    }
  }
  kept = PatchLetters(out, kept);
  FillEntity(*this, *entity, Text<char>(out, std::size_t(kept)));
}

QString TBSP::PatchUTF(const QString& text) {
  if (!text.contains(QChar(char16_t(0xC3)))) return text;  // nothing to patch
  QString out = text;
  out.truncate(PatchLetters(reinterpret_cast<char16_t*>(out.data()), out.size()));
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
  const Text<char16_t> hay = View(text);
  const std::size_t at = hay.find(View(key));
  if (at == Text<char16_t>::npos) return QString();
  // What SearchBetween(text, key, "\n", 1) gives, without searching for the key again.
  const Text<char16_t> rest = hay.substr(at + std::size_t(key.size()));
  return ToQString(rest.substr(0, rest.find(u'\n')));
}

QString TBSP::GetSingleText(const QString& key, const QString& text) {
  // The replacements keep every position; a key without the characters involved is found at
  // the same place in the text before them, so only its value needs them.
  const bool keyUntouched = !key.contains(QLatin1Char('*')) && !key.contains(QLatin1Char(' ')) &&
                            !key.contains(QLatin1Char('\'')) && !key.contains(QLatin1Char('"'));
  if (keyUntouched) return TrimControls(RestoreBlanksAndQuotes(GetSingleValue(key, text)));
  return TrimControls(GetSingleValue(key, RestoreBlanksAndQuotes(text)));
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
  const QString text = PatchUTF(source);
  FillEntity(*this, entity, View(text));
  return 0;
}
