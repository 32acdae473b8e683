#include "catalogue/clean_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* input;
  const char* expected;
};
// Test names stay one printable line.
void PrintTo(const Case& c, std::ostream* os) {
  for (const char* p = c.input; *p; ++p) *os << (*p >= 0x21 && *p < 0x7f && *p != '#' ? *p : '.');
}

class CleanTextTable : public ::testing::TestWithParam<Case> {};

TEST_P(CleanTextTable, GivesExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(CleanText(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanTextTable,
    ::testing::Values(Case{"", ""}, Case{"^1North ^7Harbour", "North Harbour"},
                      Case{"^^12 Town", "^2 Town"},       // a caret code uncovered by a removal stays
                      Case{"^a^Z^ ^!x", "x"},             // caret and any non-digit
                      Case{"Old|Mill", "Old Mill"},       // plain phase
                      Case{"Old|Mill|b1", "OldMill b1"},  // first pipe removed, last one a blank
                      Case{"[a]b[c]d", "a]b[c d"},        // first "[" and last "]" of the line only
                      Case{"[XY] Harbour_b2", "XY Harbour b2"}, Case{"{Fort} Knox", "Fort Knox"},
                      Case{"Goldrush(TE)", "Goldrush TE"},  // a blank is put before "(" first
                      Case{"Goldrush (TE)", "Goldrush TE"}, Case{"line one\\nline two", "line one\nline two"},
                      Case{"a   b", "a  b"},  // one pass: three blanks become two
                      Case{"a    b", "a  b"}, Case{"*Star*Wars*", " Star Wars "},
                      Case{"__Hidden__ Base", "Hidden Base"},
                      Case{"__a__ and __b__", "a  and  b"},  // greedy: the outermost pair on the line
                      Case{"-=Frame=- x", "Frame x"}, Case{"-=)Frame(=- x", "Frame x"},
                      Case{"my_map TTW_final", "my mapTTW final"}, Case{"x(y)", "x (y)"},
                      Case{"[a\nb]", "[a\nb]"},        // the closing bracket must stand on the same line
                      Case{"[a]\r\n[b]", "a \r\nb "},  // one match per line, CR LF ends the line
                      Case{"[a]\xe2\x80\xa8[b]",
                           "a \xe2\x80\xa8"
                           "b "},         // U+2028 ends a line as well
                      Case{"^\n1", "1"},  // a caret takes the line end after it
                      Case{"__x__", "x"}));

TEST(CleanText, AnyCharactersPass) {
  // Every character from outside passes: bytes 0-255 and text beyond them.
  QString all;
  for (int c = 0; c < 256; ++c) all += QChar(char16_t(c));
  const QString out = CleanText(all);
  EXPECT_FALSE(out.contains('*'));
  EXPECT_FALSE(out.contains('_'));
  EXPECT_FALSE(out.contains('|'));
  EXPECT_EQ(CleanText(QString(QChar(0xD800)) + "^1a"), QString(QChar(0xD800)) + "a") << "a lone surrogate is kept";
}

}  // namespace
