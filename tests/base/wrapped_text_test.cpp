/*
 * Checks where LayoutWrappedText breaks a text and where it puts the resulting lines. The break
 * cases run from a table and compare the line texts alone, through a helper that drops the
 * positions. The placement tests call the layout directly and compare left and top. Both use a
 * font of fixed advance, so an expected number can be worked out by hand from the count of
 * characters.
 */
#include "base/wrapped_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QStringList>

namespace {

// Every printable character advances 10 pixels; control characters (tab, CR, LF) have no
// glyph and add nothing. Lines are 20 pixels high.
class TenPixelFont : public WrapFontMetrics {
 public:
  int TextWidth(const QString& text) const override {
    int w = 0;
    // The blank is code 32 and so counts like a letter: "ab " is 30 wide, while "bbb\n" is 30 and
    // not 40.
    for (QChar c : text) w += c.unicode() >= 32 ? 10 : 0;
    return w;
  }
  int Height() const override { return 20; }
};

// Position, height and flags are passed as 0, so a row's result depends on its text and width
// alone.
QStringList Lines(const QString& text, float width) {
  QStringList lines;
  for (const WrappedLine& l : LayoutWrappedText(text, 0, 0, width, 0, 0, TenPixelFont())) lines << l.text;
  return lines;
}

struct BreakCase {
  const char* name;
  QString text;
  float width;
  QStringList lines;
};

// Keeps the test names readable: the row prints as its name.
void PrintTo(const BreakCase& row, std::ostream* os) { *os << row.name; }

class WrapBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(WrapBreaks, GivesTheseLines) {
  const BreakCase& c = GetParam();
  EXPECT_EQ(Lines(c.text, c.width), c.lines);
}

// A word's trailing blank counts toward the width: "aaaa bbb " is 90 and stays, then "cc" would
// make 110 and moves down. A word ending in a line feed gains a leading blank when it moves, and
// it moves even off an empty line, which leaves "" behind; a wide word without a line feed stays
// where it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapBreaks,
    testing::Values(BreakCase{"empty", "", 100, {""}}, BreakCase{"one_character", "a", 100, {"a"}},
                    BreakCase{"last_word_one_letter", "abc d", 100, {"abc d"}},
                    BreakCase{"line_feed", "one\ntwo", 100, {"one\n", "two"}},
                    BreakCase{"trailing_line_feed", "one\n", 100, {"one\n", ""}},
                    // "aaaa bbbb " is exactly 100: equal does not fit
                    BreakCase{"exact_fill_moves_last_word", "aaaa bbbb cc", 100, {"aaaa ", "bbbb cc"}},
                    BreakCase{"just_under_fits", "aaaa bbb cc", 100, {"aaaa bbb ", "cc"}},
                    BreakCase{"wide_word_on_empty_line", "abcdefghijklmno", 100, {"abcdefghijklmno"}},
                    BreakCase{"wide_word_after_text", "ab abcdefghijkl", 100, {"ab ", "abcdefghijkl"}},
                    BreakCase{"break_word_not_fitting", "aaaaaaa bbb\nccc", 100, {"aaaaaaa ", " bbb\n", "ccc"}},
                    BreakCase{"wide_break_word_on_empty_line", "abcdefghijkl\nx", 100, {"", " abcdefghijkl\n", "x"}},
                    BreakCase{"two_blanks_stay", "a  b", 100, {"a  b"}},
                    BreakCase{"blank_may_begin_a_line", "ab  c", 30, {"ab ", " c"}},
                    BreakCase{"tab_and_cr_separate", "aaaa\tbbbb\rcc", 100, {"aaaa\tbbbb\r", "cc"}},
                    BreakCase{
                        "no_width_breaks_only_at_lf", "aaaa bbbb cccc dddd\nee", 0, {"aaaa bbbb cccc dddd\n", "ee"}},
                    BreakCase{"negative_width_is_no_width", "aaaa bbbb cccc", -5, {"aaaa bbbb cccc"}}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// The box is 1000 high and the block only 40, so a vertical shift would show at once in the first
// top.
TEST(WrapPlacement, LeftFromTheTopByDefault) {
  const auto lines = LayoutWrappedText("aaaa bbbb cc", 30, 40, 100, 1000, 0, TenPixelFont());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].left, 30);
  EXPECT_FLOAT_EQ(lines[0].top, 40);
  EXPECT_FLOAT_EQ(lines[1].left, 30);
  EXPECT_FLOAT_EQ(lines[1].top, 60);
}

// Centring wins where its flag is combined with right or bottom. Worked for the first line:
// centred 100 + (100 - 50) / 2 = 125, right 100 + 100 - 50 = 150; for the block: centred 50 + (60
// - 40) / 2 = 60, bottom 50 + 60 - 40 = 70.
TEST(WrapPlacement, Alignments) {
  struct Row {
    int flags;
    float left0, left1, top0;
  };
  // box (100, 50, 100, 60); lines "aaaa " (50) and "bbbb cc" (70), block 40 high
  for (const Row& r :
       {Row{kWrapCentreH, 125, 115, 50}, Row{kWrapRight, 150, 130, 50}, Row{kWrapCentreH | kWrapRight, 125, 115, 50},
        Row{kWrapCentreV, 100, 100, 60}, Row{kWrapBottom, 100, 100, 70}, Row{kWrapCentreV | kWrapBottom, 100, 100, 60},
        Row{kWrapRight | kWrapBottom, 150, 130, 70}}) {
    const auto lines = LayoutWrappedText("aaaa bbbb cc", 100, 50, 100, 60, r.flags, TenPixelFont());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].left, r.left0) << r.flags;
    EXPECT_FLOAT_EQ(lines[1].left, r.left1) << r.flags;
    EXPECT_FLOAT_EQ(lines[0].top, r.top0) << r.flags;
    EXPECT_FLOAT_EQ(lines[1].top, r.top0 + 20) << r.flags;
  }
}

TEST(WrapPlacement, NoWidthCentresOnX) {
  // width 0 with 1 + 4: lines centred on x, the block centred on y + h / 2
  const auto lines = LayoutWrappedText("aa bb\ncc", 100, 50, 0, 40, kWrapCentreH | kWrapCentreV, TenPixelFont());
  ASSERT_EQ(lines.size(), 2u);
  // Half of each line's own width: "aa bb\n" is 50 and "cc" is 20, as the line feed adds nothing.
  EXPECT_FLOAT_EQ(lines[0].left, 100 - 25);
  EXPECT_FLOAT_EQ(lines[1].left, 100 - 10);
  // The middle is 50 + 40 / 2 = 70, and half of the 40 high block above it gives 50.
  EXPECT_FLOAT_EQ(lines[0].top, 50);
  // flag 2 without width ends each line at x
  const auto right = LayoutWrappedText("aa bb", 100, 50, 0, 40, kWrapRight, TenPixelFont());
  EXPECT_FLOAT_EQ(right[0].left, 50);
}

TEST(WrapPlacement, EmptyTextTakesOneLineHeight) {
  const auto lines = LayoutWrappedText("", 0, 100, 200, 100, kWrapCentreV, TenPixelFont());
  // Even an empty text gives one line, so the centring has 20 pixels to place.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_FLOAT_EQ(lines[0].top, 100 + 50 - 10);
  // a trailing line feed's empty line counts toward the block's height
  const auto two = LayoutWrappedText("a\n", 0, 0, 200, 100, kWrapBottom, TenPixelFont());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[0].top, 100 - 40);
}

}  // namespace
