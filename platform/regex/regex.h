#pragma once
// Regular expressions over UTF-16 text (PCRE2, 16-bit code units).
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace plat {

enum RegexOption : unsigned {
  RegexCaseless = 1u << 0,
  RegexMultiline = 1u << 1,   // ^ and $ also at line ends inside the text
  RegexUtf = 1u << 2,         // the text is UTF-16; invalid code units are matched as non-characters
  RegexAnyNewline = 1u << 3,  // CR, LF, CR LF, VT, FF, U+0085, U+2028 and U+2029 all end a line
  RegexDotAll = 1u << 4,      // "." also matches line ends
  RegexUngreedy = 1u << 5,    // quantifiers lazy by default
  RegexNotEmpty = 1u << 6,    // empty matches are not taken
};

class Regex {
 public:
  // Null when the pattern does not compile; the message goes to *error when given.
  static std::unique_ptr<Regex> Compile(const QString& pattern, unsigned options, QString* error = nullptr);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match starting at or after offset: the (start, end) of the whole match and of every
  // group, (-1, -1) for a group that took no part. False when there is none or the matcher gave up.
  bool Match(const QString& subject, qsizetype offset, std::vector<std::pair<qsizetype, qsizetype>>* groups) const;

  // Every match replaced, left to right; the search goes on behind each match, so matches never
  // overlap and replaced text is not searched again. In the replacement "\1" to "\9" stand for
  // the groups (empty when a group took no part) and "\\" for one backslash; any other backslash
  // stays as it is. When the matcher gives up (its work limit), the rest of the text is kept.
  QString ReplaceAll(const QString& subject, const QString& replacement) const;

  int GroupCount() const { return groups_; }

 private:
  Regex() = default;
  void* code_ = nullptr;
  void* context_ = nullptr;
  unsigned options_ = 0;
  int groups_ = 0;
};

}  // namespace plat
