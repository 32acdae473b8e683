/*
 * Compiles patterns with PCRE2 and runs them over QString text, whose 16-bit units the library
 * reads in place, so its offsets serve as QString positions unchanged. Compile builds the code and
 * a match context with work limits; Match and ReplaceAll share both but create their own match
 * data for each call. Some options are fixed at compile time, while RegexNotEmpty is kept in
 * options_ and applied at each match.
 */
#include "platform/regex/regex.h"

// Must stand before the include, since pcre2.h reads the code unit width from it.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace plat {

namespace {

// Bounds the work of one match attempt so that hostile text cannot hold the program for long.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 100'000;

// The pointer belongs to the string, which must outlive its use and stay unmodified meanwhile.
PCRE2_SPTR16 Units(const QString& s) { return reinterpret_cast<PCRE2_SPTR16>(s.utf16()); }

// Frees the block on each way out of a call. data is null when the allocation failed, so callers
// test it before use.
struct MatchData {
  explicit MatchData(const pcre2_code_16* code) : data(pcre2_match_data_create_from_pattern_16(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free_16(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data_16* data;
};

}  // namespace

std::unique_ptr<Regex> Regex::Compile(const QString& pattern, unsigned options, QString* error) {
  uint32_t flags = 0;
  if (options & RegexCaseless) flags |= PCRE2_CASELESS;
  if (options & RegexMultiline) flags |= PCRE2_MULTILINE;
  // PCRE2_MATCH_INVALID_UTF lets a subject with a lone surrogate be searched instead of rejected;
  // the pattern itself must still be valid UTF-16.
  if (options & RegexUtf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & RegexDotAll) flags |= PCRE2_DOTALL;
  if (options & RegexUngreedy) flags |= PCRE2_UNGREEDY;

  pcre2_compile_context_16* cc = pcre2_compile_context_create_16(nullptr);
  if (!cc) return nullptr;
  // The newline rule goes in through the compile context, not a flag, and becomes part of the
  // compiled code, so the context can be freed right after compiling.
  if (options & RegexAnyNewline) pcre2_set_newline_16(cc, PCRE2_NEWLINE_ANY);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code_16* re = pcre2_compile_16(Units(pattern), PCRE2_SIZE(pattern.size()), flags, &code, &offset, cc);
  pcre2_compile_context_free_16(cc);
  if (!re) {
    if (error) {
      PCRE2_UCHAR16 buf[256];
      const int n = pcre2_get_error_message_16(code, buf, 256);
      *error = n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buf), n) : QString();
    }
    return nullptr;
  }
  // JIT where the library has it; the interpreter otherwise gives the same results.
  pcre2_jit_compile_16(re, PCRE2_JIT_COMPLETE);

  std::unique_ptr<Regex> r(new Regex);
  r->code_ = re;
  r->options_ = options;
  uint32_t captures = 0;
  pcre2_pattern_info_16(re, PCRE2_INFO_CAPTURECOUNT, &captures);
  r->groups_ = int(captures);
  pcre2_match_context_16* mc = pcre2_match_context_create_16(nullptr);
  if (mc) {
    pcre2_set_match_limit_16(mc, kMatchLimit);
    pcre2_set_depth_limit_16(mc, kDepthLimit);
  }
  // May be null; matching then runs with the library's default limits.
  r->context_ = mc;
  return r;
}

Regex::~Regex() {
  pcre2_match_context_free_16(static_cast<pcre2_match_context_16*>(context_));
  pcre2_code_free_16(static_cast<pcre2_code_16*>(code_));
}

bool Regex::Match(const QString& subject, qsizetype offset,
                  std::vector<std::pair<qsizetype, qsizetype>>* groups) const {
  // An offset equal to the size is allowed, since an empty match can still lie at the end of the
  // text.
  if (offset < 0 || offset > subject.size()) return false;
  auto* re = static_cast<pcre2_code_16*>(code_);
  MatchData md(re);
  if (!md.data) return false;
  const uint32_t flags = (options_ & RegexNotEmpty) ? PCRE2_NOTEMPTY : 0;
  // The whole subject goes in together with the offset, so lookbehind, \b and ^ still see the text
  // before it.
  const int rc = pcre2_match_16(re, Units(subject), PCRE2_SIZE(subject.size()), PCRE2_SIZE(offset), flags, md.data,
                                static_cast<pcre2_match_context_16*>(context_));
  if (rc < 0) return false;
  if (groups) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(md.data);
    const uint32_t pairs = pcre2_get_ovector_count_16(md.data);
    groups->clear();
    for (uint32_t i = 0; i <= uint32_t(groups_) && i < pairs; ++i) {
      // rc is one more than the highest group that took part. For (a)|(b)|(c) on "b" rc is 3:
      // group 1 is unset in the vector, group 2 is (0, 1), and group 3 lies beyond rc.
      if (i >= uint32_t(rc) || ov[2 * i] == PCRE2_UNSET)
        groups->emplace_back(-1, -1);
      else
        groups->emplace_back(qsizetype(ov[2 * i]), qsizetype(ov[2 * i + 1]));
    }
  }
  return true;
}

QString Regex::ReplaceAll(const QString& subject, const QString& replacement) const {
  auto* re = static_cast<pcre2_code_16*>(code_);
  auto* mc = static_cast<pcre2_match_context_16*>(context_);
  MatchData md(re);
  if (!md.data) return subject;
  const PCRE2_SPTR16 text = Units(subject);
  const PCRE2_SIZE length = PCRE2_SIZE(subject.size());
  const uint32_t baseFlags = (options_ & RegexNotEmpty) ? PCRE2_NOTEMPTY : 0;

  QString out;
  PCRE2_SIZE copied = 0;  // text before this offset is in `out` already
  PCRE2_SIZE pos = 0;
  uint32_t flags = baseFlags;
  // pos may equal length so that an empty match at the end is found. Replacing x* by - in "axb"
  // gives "-a--b-": empty at 0, "x" at 1, empty at 2 and empty at 3.
  while (pos <= length) {
    const int rc = pcre2_match_16(re, text, length, pos, flags, md.data, mc);
    if (rc == PCRE2_ERROR_NOMATCH && (flags & PCRE2_NOTEMPTY_ATSTART)) {
      // After an empty match: step over one character (a CR LF pair or a surrogate pair as one).
      if (pos >= length) break;
      PCRE2_SIZE step = 1;
      if ((options_ & RegexAnyNewline) && text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') step = 2;
      if ((options_ & RegexUtf) && QChar::isHighSurrogate(text[pos]) && pos + 1 < length &&
          QChar::isLowSurrogate(text[pos + 1]))
        step = 2;
      pos += step;
      flags = baseFlags;
      continue;
    }
    if (rc < 0) break;  // no further match, or the work limit was reached
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(md.data);
    const PCRE2_SIZE start = ov[0], end = ov[1];
    if (start < copied || end < start) break;  // \K tricks could move the start back; stop safely
    out += subject.mid(qsizetype(copied), qsizetype(start - copied));
    for (qsizetype i = 0; i < replacement.size(); ++i) {
      const QChar c = replacement[i];
      if (c == '\\' && i + 1 < replacement.size()) {
        const QChar n = replacement[i + 1];
        // One digit is read, so \12 means group 1 followed by the character 2. Other sequences,
        // such as \0, fall through and are copied as they stand.
        if (n >= '1' && n <= '9') {
          const int g = n.unicode() - '0';
          if (g < rc && ov[2 * g] != PCRE2_UNSET)
            out += subject.mid(qsizetype(ov[2 * g]), qsizetype(ov[2 * g + 1] - ov[2 * g]));
          ++i;
          continue;
        }
        if (n == '\\') {
          out += '\\';
          ++i;
          continue;
        }
      }
      out += c;
    }
    copied = end;
    pos = end;
    // After an empty match the same position is tried once more, for a match that is not empty and
    // starts right there. Without these flags the same empty match would come back forever.
    flags = baseFlags | (start == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0);
  }
  // Reached from each way out of the loop, so the text behind the last match is kept.
  out += subject.mid(qsizetype(copied));
  return out;
}

}  // namespace plat
