// The text and number helpers.
#include <gtest/gtest.h>

#include "base/state.h"
#include "base/text.h"
#include "platform/archive/zip_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

// Blanks and control characters in front are skipped, then one sign is taken, then "$" selects
// hexadecimal and "%" binary. Reading stops at the first character that is no digit of that base,
// so "%102" gives binary 10, which is 2. Large values wrap modulo 2^32: 4294967297 is 2^32 + 1 and
// gives 1.
TEST(TextToInt, Rules) {
  const struct {
    const char* text;
    int value;
  } rows[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  \t\r\n\v\f7", 7},
      {"+5", 5},
      {"-17x", -17},
      {"1x", 1},
      {"$ff", 255},
      {"$FFg", 255},
      {"$", 0},
      {"%101", 5},
      {"%102", 2},
      {"-$10", -16},
      {"+-3", 0},
      {" - 3", 0},
      {"2147483647", 2147483647},
      {"2147483648", int(0x80000000u)},
      {"4294967297", 1},
      {"$ffffffff", -1},
      {"12 34", 12},
  };
  for (const auto& r : rows) EXPECT_EQ(TextToInt(QString::fromLatin1(r.text)), r.value) << r.text;
}

// Groups are counted from the right end and a leading minus is left out of the count, so "-123456"
// becomes "-123.456" with no point behind the sign. The characters need not be digits, as "abcd"
// shows.
TEST(FormatThousands, GroupsByCharacterCount) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"0", "0"},          {"999", "999"},          {"1000", "1.000"}, {"1234567", "1.234.567"}, {"-123", "-123"},
      {"-1234", "-1.234"}, {"-123456", "-123.456"}, {"", ""},          {"123456", "123.456"},    {"abcd", "a.bcd"},
  };
  for (const auto& r : rows) EXPECT_EQ(FormatThousands(QString::fromLatin1(r.in)), QString::fromLatin1(r.out)) << r.in;
}

// Each digit counts with its own value at its place, even a 2: "12" is 1 * 2 + 2 = 4. A letter
// counts as 0.
TEST(BinToInt, WeightsByPlace) {
  const struct {
    QString in;
    int out;
  } rows[] = {
      {"101", 5}, {QString(19, '0') + "1", 1}, {QString(20, '1'), 1048575}, {"12", 4}, {"", 0}, {"a1", 1}, {"2", 2},
  };
  for (const auto& r : rows) EXPECT_EQ(BinToInt(r.in), r.out) << r.in.toStdString();
}

TEST(ZipHasFile, ComparesStoredNamesExactly) {
  testing_support::TempFolder dir;
  const QString path = dir.File("oasis.pk3");
  ASSERT_TRUE(testing_support::WriteZip(path, {{"scripts/oasis.arena", "a"}, {"Scripts/Radar.arena", "b"}}));
  plat::ZipReader reader;
  Controls.ArchiveReader = &reader;
  EXPECT_EQ(ZipHasFile("scripts/oasis.arena"), 0);  // no archive open
  ASSERT_TRUE(reader.Open(path));
  EXPECT_EQ(ZipHasFile("scripts/oasis.arena"), 1);
  EXPECT_EQ(ZipHasFile("Scripts/Oasis.arena"), 0);
  EXPECT_EQ(ZipHasFile("oasis.arena"), 0);
  EXPECT_EQ(ZipHasFile("scripts/radar.arena"), 0);
  EXPECT_EQ(ZipHasFile("Scripts/Radar.arena"), 1);
  reader.Close();
  EXPECT_EQ(ZipHasFile("scripts/oasis.arena"), 0);

  ASSERT_TRUE(testing_support::WriteZip(dir.File("empty.pk3"), {}));
  reader.Open(dir.File("empty.pk3"));
  EXPECT_EQ(ZipHasFile(""), 0);
  // The global points at the local reader, so it is cleared before the reader goes out of scope.
  Controls.ArchiveReader = nullptr;
}

TEST(UncalledHelpers, DoWhatTheySay) {
  EXPECT_EQ(PadLeft("abc", 5, "0"), "00abc");
  // The pad string is repeated once for each missing character, whatever its length: 5 - 3 = 2
  // copies of "xy" give seven characters.
  EXPECT_EQ(PadLeft("abc", 5, "xy"), "xyxyabc");
  EXPECT_EQ(PadLeft("abcdef", 5, "0"), "abcdef");
  EXPECT_EQ(PadRight("abc", 5, "xy"), "abcxyxy");
  EXPECT_DOUBLE_EQ(Distance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(ArrayMinMax({5, -2, 9}, 0), -2);
  EXPECT_EQ(ArrayMinMax({5, -2, 9}, 1), 9);
  EXPECT_EQ(TruncToInt(-2.7f), -2);
  EXPECT_EQ(TruncToInt(2.7f), 2);
  EXPECT_EQ(JoinStrings({"a", "b", "c"}), "abc");
  EXPECT_DOUBLE_EQ(RemapValue(5, 0, 10, 100, 200), 150.0);
  // Values outside the source range are extrapolated, not clamped: 100 + 20 / 10 * 100 = 300.
  EXPECT_DOUBLE_EQ(RemapValue(20, 0, 10, 100, 200), 300.0);
}

}  // namespace
