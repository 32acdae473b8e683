/*
 * Tests the regular expression wrapper: compiling, matching with group positions, and replacing
 * all matches. Most rules are rows of a table that one parameterized test compiles, runs and
 * compares, so a new replacement rule needs only a new row. Separate tests cover what a row can't
 * express: error messages, group offsets, text that is not valid UTF-16, and a search that must be
 * cut short.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using plat::Regex;

// Rows using this set rely on several options at once: "." stops at any kind of line end, ^ and $
// work at each line, and letters match without regard to case beyond ASCII.
constexpr unsigned kCleanOptions = plat::RegexCaseless | plat::RegexMultiline | plat::RegexUtf | plat::RegexAnyNewline;

struct ReplaceCase {
  const char* pattern;
  unsigned options;
  const char* subject;
  const char* replacement;
  const char* expected;
};
// Test names stay one printable line.
void PrintTo(const ReplaceCase& c, std::ostream* os) {
  // Works byte by byte: anything outside printable ASCII, as well as a space or #, becomes a dot,
  // so a two-byte UTF-8 letter prints as two dots.
  for (const char* p = c.pattern; *p; ++p) *os << (*p >= 0x21 && *p < 0x7f && *p != '#' ? *p : '.');
}

class ReplaceAll : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, Gives) {
  const ReplaceCase& c = GetParam();
  auto re = Regex::Compile(QString::fromUtf8(c.pattern), c.options);
  // Stops here on a bad pattern, because the next step uses the compiled expression.
  ASSERT_TRUE(re) << c.pattern;
  EXPECT_EQ(re->ReplaceAll(QString::fromUtf8(c.subject), QString::fromUtf8(c.replacement)),
            QString::fromUtf8(c.expected))
      << c.pattern << " on " << c.subject;
}

// In the ^ row, \r\n counts as one line end, so no ">" lands between the two characters. The lazy
// .+? and the ungreedy .+ both stop at the first b, so "a1ba2b" gives two replacements, not one.
// In the last row the literal is split because the b would otherwise be read as another hex digit
// of \xa8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    ::testing::Values(
        ReplaceCase{"b", 0, "abcabc", "X", "aXcaXc"}, ReplaceCase{"B", plat::RegexCaseless, "abcABC", "x", "axcAxC"},
        ReplaceCase{"aa", 0, "aaaaa", "b", "bba"},   // no overlap
        ReplaceCase{"a", 0, "aaa", "aa", "aaaaaa"},  // replaced text is not searched again
        ReplaceCase{"(\\w+)-(\\w+)", 0, "ab-cd ef-gh", "\\2+\\1", "cd+ab gh+ef"},
        ReplaceCase{"(x)|(y)", 0, "xy", "[\\1\\2]", "[x][y]"},  // a group that took no part is empty
        ReplaceCase{"a", 0, "a", "\\\\\\q\\", "\\\\q\\"},       // "\\" is one backslash, other backslashes stay
        ReplaceCase{"x*", 0, "abc", "-", "-a-b-c-"},            // empty matches, one between each character
        ReplaceCase{"x*", 0, "", "-", "-"}, ReplaceCase{"x*", plat::RegexNotEmpty, "axxb", "-", "a-b"},
        ReplaceCase{"^", plat::RegexMultiline | plat::RegexAnyNewline, "a\r\nb\nc", ">", ">a\r\n>b\n>c"},
        ReplaceCase{"a.*b", kCleanOptions, "a1b\na2b", "X", "X\nX"},  // "." stops at a line end
        ReplaceCase{"a.*b", kCleanOptions | plat::RegexDotAll, "a1b\na2b", "X", "X"},
        ReplaceCase{"a.+?b", 0, "a1ba2b", "X", "XX"}, ReplaceCase{"a.+b", plat::RegexUngreedy, "a1ba2b", "X", "XX"},
        ReplaceCase{"\\d", kCleanOptions, "a1\xd9\xa3", "#", "a#\xd9\xa3"},       // \d is ASCII only
        ReplaceCase{"\xc3\xa9", kCleanOptions, "\xc3\x89t\xc3\xa9", "e", "ete"},  // caseless beyond ASCII
        ReplaceCase{"$", kCleanOptions,
                    "a\xe2\x80\xa8"
                    "b",
                    "!",
                    "a!\xe2\x80\xa8"
                    "b!"}));

TEST(Regex, BadPatternGivesNullAndMessage) {
  QString error;
  EXPECT_FALSE(Regex::Compile("(unclosed", 0, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(Regex, MatchReportsGroups) {
  auto re = Regex::Compile("(a)(b)?c", 0);
  ASSERT_TRUE(re);
  // The count leaves out the whole match, which is why the vector below has three entries for two
  // groups.
  EXPECT_EQ(re->GroupCount(), 2);
  std::vector<std::pair<qsizetype, qsizetype>> g;
  ASSERT_TRUE(re->Match("xxac", 0, &g));
  ASSERT_EQ(g.size(), 3u);
  // Positions are start and end, with the end one past the last character: "ac" in "xxac" is 2 to
  // 4.
  EXPECT_EQ(g[0], std::make_pair(qsizetype(2), qsizetype(4)));
  EXPECT_EQ(g[1], std::make_pair(qsizetype(2), qsizetype(3)));
  // A group that took no part is -1, -1, which differs from one that matched an empty text.
  EXPECT_EQ(g[2], std::make_pair(qsizetype(-1), qsizetype(-1)));
  // From offset 3 only "c" is left, so the required a is missing.
  EXPECT_FALSE(re->Match("xxac", 3, &g));
  EXPECT_FALSE(re->Match("ac", 5, &g)) << "an offset beyond the text";
}

// The text starts with a lone low surrogate and ends with a lone high one. Only "^1" between them
// is removed; both stray units must come through unchanged, and they must not make the whole match
// fail.
TEST(Regex, InvalidUtf16IsMatchedAround) {
  auto re = Regex::Compile("\\^.", kCleanOptions);
  ASSERT_TRUE(re);
  const QString lone = QString(QChar(0xDC00)) + "^1x" + QChar(0xD800);
  EXPECT_EQ(re->ReplaceAll(lone, ""), QString(QChar(0xDC00)) + "x" + QChar(0xD800));
}

TEST(Regex, HostileTextEndsInBoundedTime) {
  // Nested quantifiers on a text that never matches: the work limit ends the search.
  auto re = Regex::Compile("(a+)+$", 0);
  ASSERT_TRUE(re);
  // The "!" keeps $ from matching after the run of a's. Forty of them can be split into groups in
  // 2^39 ways, far too many to try.
  const QString text = QString(40, 'a') + "!";
  const auto start = std::chrono::steady_clock::now();
  // A search cut off by the limit counts as no match, so the text comes back unchanged.
  EXPECT_EQ(re->ReplaceAll(text, "x"), text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
