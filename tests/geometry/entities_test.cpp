// The entity text parser: blocks into TBSPentity values, and its text helpers.
#include <chrono>
#include <cmath>
#include <limits>

#include "tests/geometry/geometry_fixture.h"

namespace bsp_testing {
namespace {

class EntityParserTest : public ::testing::Test {
 protected:
  // Parses the first block of `text` as LoadBSP does; null when the entity left the list.
  std::shared_ptr<TBSPentity> Parse(const QByteArray& text) {
    parser.BSP_EntityList.clear();
    const int start = int(text.indexOf("{\n\"")) + 2;
    EXPECT_GE(start, 2);
    parser.ParseEntity(text, start);
    return parser.BSP_EntityList.empty() ? nullptr : parser.BSP_EntityList.back();
  }
  std::shared_ptr<TBSPentity> Parse(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
    return Parse(EntityBlock(pairs));
  }

  TBSP parser;
};

TEST_F(EntityParserTest, SpawnPointFromTheFile) {
  auto e = Parse({{"classname", "team_CTF_redspawn"}, {"origin", "128 -256 40"}, {"angle", "90"}});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ClassName, QStringLiteral("team_CTF_redspawn"));
  EXPECT_EQ(e->x, 128);
  EXPECT_EQ(e->y, 40);
  EXPECT_EQ(e->z, -256);
  EXPECT_EQ(e->angle, 0);
  EXPECT_EQ(e->Scale, 0);
  EXPECT_EQ(e->spawnflags, 0);
  EXPECT_EQ(parser.BSP_EntityCount, 1);
  EXPECT_EQ(parser.BSP_EntityList.size(), 1u);
}

TEST_F(EntityParserTest, OriginFlooredAndZeroOriginLeavesTheList) {
  struct Row {
    const char* origin;
    bool kept;
    float x, y, z;
  };
  // Numbers are rounded down before the test for zero: 0.5 0.2 0.9 turns into 0 0 0 and is
  // removed, while -0.5 becomes -1 and stays.
  const Row rows[] = {
      {"0.5 0.2 0.9", false, 0, 0, 0},  {"-0.5 0 0", true, -1, 0, 0}, {"0 0 0", false, 0, 0, 0},
      {"1.9 -2.1 3.5", true, 1, 3, -3}, {"5", true, 5, 0, 0},  // missing numbers count as 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.origin);
    // An earlier split leaves parts behind; they must not leak into a shorter value.
    parser.SplitString(QStringLiteral("7*8*9"), QLatin1Char('*'));
    auto e = Parse({{"classname", "info_player_deathmatch"}, {"origin", r.origin}});
    ASSERT_EQ(e != nullptr, r.kept);
    if (!e) continue;
    EXPECT_EQ(e->x, r.x);
    EXPECT_EQ(e->y, r.y);
    EXPECT_EQ(e->z, r.z);
  }
  // A removed entity was still counted and fully parsed.
  EXPECT_EQ(parser.BSP_EntityCount, 5);
}

TEST_F(EntityParserTest, PositionKeyAndKeysThatAreAbsent) {
  // The position key fills the same fields as origin, with the same swap of y and z.
  auto e = Parse({{"classname", "misc_cabinet_supply"}, {"position", "10 20 30"}});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->x, 10);
  EXPECT_EQ(e->y, 30);
  EXPECT_EQ(e->z, 20);
  // No origin: stays at 0, 0, 0 and is kept.
  auto bare = Parse({{"classname", "team_WOLF_checkpoint"}});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->x, 0);
  // A missing angle counts as 0, less 90.
  EXPECT_EQ(bare->angle, -90);
  EXPECT_EQ(bare->model, QString());
  EXPECT_EQ(bare->r, 0);
}

TEST_F(EntityParserTest, AngleRotationColourAndAngles) {
  struct Row {
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    float angle, pitch, yaw, roll;
    int r, g, b;
  };
  // The angle is the value less 90, and rotation wins over angle: 180 gives 90. From angles, the
  // second number is yaw, the first is negated into roll, and the third is taken from 360 for
  // pitch: 30 gives 330 and 370 gives -10, but all zeros give 0. Colours are scaled by 255 and cut
  // to whole numbers, so 0.5 gives 127. Values too large end at the limits of int, and nan counts
  // as 0.
  const Row rows[] = {
      {{{"classname", "a"}}, -90, 0, 0, 0, 0, 0, 0},
      {{{"angle", "45"}}, -45, 0, 0, 0, 0, 0, 0},
      {{{"rotation", "180"}}, 90, 0, 0, 0, 0, 0, 0},
      {{{"angle", "45"}, {"rotation", "180"}}, 90, 0, 0, 0, 0, 0, 0},
      {{{"_color", "1 0.5 0"}}, -90, 0, 0, 0, 255, 127, 0},
      {{{"angles", "10 90 30"}}, -90, 330, 90, -10, 0, 0, 0},
      {{{"angles", "0 0 0"}}, -90, 0, 0, 0, 0, 0, 0},
      {{{"angles", "0 0 370"}}, -90, -10, 0, 0, 0, 0, 0},
      {{{"_color", "1e30 -1e30 nan"}},
       -90,
       0,
       0,
       0,
       std::numeric_limits<int>::max(),
       std::numeric_limits<int>::min(),
       0},
  };
  for (const Row& r : rows) {
    // A copy, because the origin is added to it and the table is const.
    auto pairs = r.pairs;
    pairs.insert(pairs.begin(), {"origin", "1 1 1"});
    auto e = Parse(pairs);
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(EntityBlock(pairs).toStdString());
    EXPECT_FLOAT_EQ(e->angle, r.angle);
    EXPECT_FLOAT_EQ(e->pitch, r.pitch);
    EXPECT_FLOAT_EQ(e->yaw, r.yaw);
    EXPECT_FLOAT_EQ(e->roll, r.roll);
    EXPECT_EQ(e->r, r.r);
    EXPECT_EQ(e->g, r.g);
    EXPECT_EQ(e->b, r.b);
  }
}

TEST_F(EntityParserTest, TextValues) {
  auto e = Parse({{"classname", "func_constructible"},
                  {"origin", "1 2 3"},
                  {"model", "  models/it's here.md3 "},
                  {"targetname", "door 1;x"},
                  {"modelscale", "1.5"},
                  {"spawnflags", "12"},
                  {"target", "gate"}});
  ASSERT_NE(e, nullptr);
  // The model value gets its blanks back, loses those at its ends, and has its apostrophe turned
  // into a quotation mark.
  EXPECT_EQ(e->model, QStringLiteral("models/it\"s here.md3"));
  EXPECT_EQ(e->targetname, QStringLiteral("door*1x"));  // blanks stay '*', ';' is dropped
  EXPECT_EQ(e->target, QStringLiteral("gate"));
  EXPECT_FLOAT_EQ(e->Scale, 1.5f);
  EXPECT_EQ(e->spawnflags, 12);

  // "target=" is a plain substring: a longer key ending in target found first wins.
  auto k = Parse({{"classname", "trigger"}, {"origin", "1 1 1"}, {"killtarget", "boom"}, {"target", "gate"}});
  ASSERT_NE(k, nullptr);
  // killtarget= contains target= and stands earlier in the block, so its value is returned.
  EXPECT_EQ(k->target, QStringLiteral("boom"));
}

TEST_F(EntityParserTest, Utf8LettersBecomeTheirCharacters) {
  struct Row {
    QByteArray bytes;
    char16_t letter;
  };
  // Each two-byte sequence listed here has to come out as one character: C3 A4 as E4.
  const Row rows[] = {{"\xC3\xA4", 0xE4}, {"\xC3\x84", 0xC4}, {"\xC3\xB6", 0xF6}, {"\xC3\x96", 0xD6},
                      {"\xC3\xBC", 0xFC}, {"\xC3\x9C", 0xDC}, {"\xC3\x9F", 0xDF}};
  for (const Row& r : rows) {
    auto e = Parse({{"classname", "K" + r.bytes + "ln"}, {"origin", "1 1 1"}});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ClassName, QStringLiteral("K") + QChar(r.letter) + QStringLiteral("ln"));
  }
  // This letter is not among those converted. Its two bytes stay two characters, which makes five
  // with the three before them.
  auto other = Parse({{"classname", "caf\xC3\xA9"}, {"origin", "1 1 1"}});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ClassName.size(), 5);
  EXPECT_EQ(other->ClassName[3].unicode(), 0xC3);
  EXPECT_EQ(other->ClassName[4].unicode(), 0xA9);
}

// Block texts that are not one quoted pair per line: the rewriting and the plain substring
// lookups decide, as they stand.
TEST_F(EntityParserTest, AwkwardBlockTexts) {
  struct Row {
    const char* what;
    QByteArray block;
    QString className, target;
    float x, y, z;
  };
  // Quotation marks are dropped, and the mark, blank, mark between key and value becomes '='. This
  // is why "gate" "x" reads as gate=x and "ori"gin" as origin. Lookups take the first match, also
  // inside another value, and a value runs to the line feed, so a carriage return stays in it. In
  // the first row the origin lies behind the brace and is never seen; the entity keeps 0 0 0 and
  // stays in the list.
  const Row rows[] = {
      {"a brace inside a value ends the block there",
       "{\n\"classname\" \"team_CTF_redspawn\"\n\"message\" \"a}b\"\n\"origin\" \"1 2 3\"\n}\n", "team_CTF_redspawn",
       "", 0, 0, 0},
      {"a key inside an earlier value is found first",
       "{\n\"classname\" \"light\"\n\"message\" \"origin=5 6 7\"\n\"origin\" \"1 2 3\"\n}\n", "light", "", 5, 7, 6},
      {"quotation mark, blank, quotation mark inside a value",
       "{\n\"classname\" \"light\"\n\"target\" \"gate\" \"x\"\n\"origin\" \"1 2 3\"\n}\n", "light", "gate=x", 1, 3, 2},
      {"carriage returns stay in the values",
       "{\n\"classname\" \"light\"\r\n\"target\" \"t\"\r\n\"origin\" \"1 2 3\"\r\n}\n", "light\r", "t\r", 1, 3, 2},
      {"a key split by a quotation mark is still found", "{\n\"classname\" \"light\"\n\"ori\"gin\" \"4 5 6\"\n}\n",
       "light", "", 4, 6, 5},
      {"a key at the very end without a value", "{\n\"origin\" \"1 2 3\"\n\"target\" \"\"\n}\n", "", "", 1, 3, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto e = Parse(r.block);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ClassName, r.className);
    EXPECT_EQ(e->target, r.target);
    EXPECT_EQ(e->x, r.x);
    EXPECT_EQ(e->y, r.y);
    EXPECT_EQ(e->z, r.z);
  }
}

// GetEntityValues takes the rewritten text as characters of any code, not only bytes.
TEST_F(EntityParserTest, EntityValuesFromText) {
  TBSPentity e;
  // Already in rewritten form, with '*' for blanks and '=' after keys. The euro sign lies beyond
  // one byte and must survive, while the pair C3 96 beside it still becomes one letter.
  const QString text = QStringLiteral("classname=K\u00C3\u0096ln\u20AC\nkilltarget=a\ntarget=b\nmodel=*x*'y'*\n") +
                       QStringLiteral("angles=10*90*30\norigin=1.5*-2*3\nspawnflags=7\nrotation=100");
  parser.GetEntityValues(e, text);
  EXPECT_EQ(e.ClassName, QStringLiteral("K\u00D6ln\u20AC"));
  EXPECT_EQ(e.target, QStringLiteral("a"));
  EXPECT_EQ(e.model, QStringLiteral("x \"y\""));
  EXPECT_EQ(e.spawnflags, 7);
  // rotation=100 less 90; the angles key has no part in this.
  EXPECT_FLOAT_EQ(e.angle, 10);
  EXPECT_FLOAT_EQ(e.pitch, 330);
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.y, 3);
  EXPECT_EQ(e.z, -2);
  // The count goes up in GetEntityValues itself, since ParseEntity was not called here.
  EXPECT_EQ(parser.BSP_EntityCount, 1);
}

TEST_F(EntityParserTest, BlockWithoutClosingBraceEndsAtTheBuffer) {
  // The two characters dropped at the end are the quotation mark and the line break, so the 6
  // survives.
  auto e = Parse(QByteArray("{\n\"classname\" \"team_CTF_bluespawn\"\n\"origin\" \"4 5 6\"\n"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ClassName, QStringLiteral("team_CTF_bluespawn"));
  EXPECT_EQ(e->x, 4);
  EXPECT_EQ(e->y, 6);
  // The last two characters are dropped even without a "}": the 6 and its quotation mark.
  auto cut = Parse(QByteArray("{\n\"origin\" \"4 5 66\""));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->y, 6);
}

TEST_F(EntityParserTest, OverlongBlockIsSkipped) {
  // The message alone is as long as the cap, so the other keys push the block over it.
  QByteArray block = EntityBlock(
      {{"classname", "team_CTF_redspawn"}, {"origin", "1 1 1"}, {"message", QByteArray(kMaxEntityBlockBytes, 'x')}});
  EXPECT_EQ(Parse(block), nullptr);
  // A skipped block is not counted, unlike an entity removed for its zero origin.
  EXPECT_EQ(parser.BSP_EntityCount, 0);
  // Just inside the cap it is parsed.
  QByteArray fits = EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "1 1 1"}, {"message", ""}});
  // The four bytes taken off are the braces with their line breaks. The filler goes between the
  // quotation marks of the empty message and brings the text inside the braces to exactly the cap.
  fits.insert(fits.indexOf("\"\"\n") + 1, QByteArray(kMaxEntityBlockBytes - (fits.size() - 4), 'x'));
  ASSERT_EQ(fits.indexOf('}') - 2, kMaxEntityBlockBytes);
  EXPECT_NE(Parse(fits), nullptr);
}

TEST_F(EntityParserTest, SplitString) {
  EXPECT_EQ(parser.SplitString(QStringLiteral("1*2*3"), QLatin1Char('*')), 2);
  EXPECT_EQ(parser.BSP_SplitParts[0], QStringLiteral("1"));
  EXPECT_EQ(parser.BSP_SplitParts[1], QStringLiteral("2"));
  EXPECT_EQ(parser.BSP_SplitParts[2], QStringLiteral("3"));
  EXPECT_EQ(parser.SplitString(QString(), QLatin1Char('*')), 0);
  EXPECT_EQ(parser.BSP_SplitParts[0], QString());
  EXPECT_EQ(parser.BSP_SplitParts[1], QStringLiteral("2"));  // entries above the result keep their text
  EXPECT_EQ(parser.SplitString(QStringLiteral("**"), QLatin1Char('*')), 2);
  EXPECT_EQ(parser.BSP_SplitParts[2], QString());

  // 120 separators: parts 0 to 98, the last holding everything after the 98th.
  QStringList numbers;
  for (int i = 0; i <= 120; ++i) numbers << QString::number(i);
  EXPECT_EQ(parser.SplitString(numbers.join('*'), QLatin1Char('*')), 98);
  EXPECT_EQ(parser.BSP_SplitParts[97], QStringLiteral("97"));
  EXPECT_EQ(parser.BSP_SplitParts[98], numbers.mid(98).join('*'));
}

TEST_F(EntityParserTest, TextHelpers) {
  EXPECT_EQ(parser.RoundValue(2.7f), 2.0f);
  // Cut towards zero, unlike the origin, where -2.1 goes down to -3.
  EXPECT_EQ(parser.RoundValue(-2.7f), -2.0f);
  EXPECT_EQ(parser.RoundValue(0.0f), 0.0f);

  const QString text = QStringLiteral("a=1\nkey=two*words\nlast=end");
  // A value ends at the line break or at the end of the text, and a missing key gives an empty
  // string. GetSingleValue leaves each '*' in place; GetSingleText turns it into a blank.
  EXPECT_EQ(parser.GetSingleValue(QStringLiteral("key="), text), QStringLiteral("two*words"));
  EXPECT_EQ(parser.GetSingleValue(QStringLiteral("last="), text), QStringLiteral("end"));
  EXPECT_EQ(parser.GetSingleValue(QStringLiteral("none="), text), QString());
  EXPECT_EQ(parser.GetSingleText(QStringLiteral("key="), text), QStringLiteral("two words"));
  // The tab, the blanks and the control character at the ends are all trimmed.
  EXPECT_EQ(parser.GetSingleText(QStringLiteral("k="), QStringLiteral("k=\t*it's**\x01")), QStringLiteral("it\"s"));
  // Positions count from 1, so a start of 2 passes over the first <a> and finds the second.
  EXPECT_EQ(parser.SearchBetween(QStringLiteral("<a>x<a>y</a>"), QStringLiteral("<a>"), QStringLiteral("</a>"), 2),
            QStringLiteral("y"));
  // Without the closing mark, the result runs to the end of the text.
  EXPECT_EQ(parser.SearchBetween(QStringLiteral("[a"), QStringLiteral("["), QStringLiteral("]"), 1),
            QStringLiteral("a"));
  // The first pair is converted and the second, not a known letter, stays as it was.
  EXPECT_EQ(parser.PatchUTF(QString::fromLatin1("\xC3\xA4\xC3\xA9")),
            QString(QChar(0xE4)) + QString::fromLatin1("\xC3\xA9"));
}

TEST(DecimalValue, LongestLeadingNumber) {
  struct Row {
    const char* text;
    double value;
  };
  // Reading stops at the first character that no longer fits: 3*4 gives 3 and 0x10 gives 0. An
  // exponent without digits is ignored, so 1e+ is 1. Words such as inf and nan are no numbers here
  // and give 0, like empty text.
  const Row rows[] = {
      {"1.5", 1.5}, {"  -2e3x", -2000}, {"+.5", 0.5}, {"5.", 5},     {".", 0},          {"", 0},
      {"abc", 0},   {"12abc", 12},      {"1e", 1},    {"1e+", 1},    {"0x10", 0},       {"inf", 0},
      {"nan", 0},   {"*1", 0},          {"3*4", 3},   {"1e-999", 0}, {"-0.25e1", -2.5},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(DecimalValue(QString::fromLatin1(r.text)), r.value) << r.text;
  // Too large a number becomes infinite and keeps its sign, but a zero mantissa stays 0 whatever
  // the exponent.
  EXPECT_TRUE(std::isinf(DecimalValue(QStringLiteral("1e999"))));
  EXPECT_LT(DecimalValue(QStringLiteral("-123456789e999")), 0);
  EXPECT_EQ(DecimalValue(QStringLiteral("0.000e999")), 0);
}

// More blocks than the cap: the rest of the entity text is not parsed.
class EntityCapTest : public GeometryTest {};

TEST_F(EntityCapTest, BlocksBeyondTheCapAreNotParsed) {
  BspWriter w;
  for (int i = 0; i < kMaxEntityBlocks + 5; ++i)
    w.entities += EntityBlock({{"classname", "light"}, {"origin", QByteArray::number(i + 1) + " 0 0"}});
  auto bsp = Load(w.Build());
  EXPECT_EQ(bsp->BSP_EntityCount, kMaxEntityBlocks);
  EXPECT_TRUE(bsp->BSP_EntityList.empty());
}

// Entity lumps made to cost: blocks of nothing but '=', each just within the block cap, and
// block starts that lie inside the block before them. The text parsed stays bounded per map
// and no block is parsed twice.
TEST_F(EntityCapTest, HostileLumpsParseABoundedText) {
  {
    // 1,024 blocks of 16 KB of '=': 16 MB of entity text, 32 KB in the archive.
    const QByteArray block = "{\n\"" + QByteArray(kMaxEntityBlockBytes - 2, '=') + "}";
    BspWriter w;
    w.entities = block.repeated(1024);
    const auto start = std::chrono::steady_clock::now();
    auto bsp = Load(w.Build());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome_.Built());
    EXPECT_GT(bsp->BSP_EntityCount, 0);
    EXPECT_LE(qint64(bsp->BSP_EntityCount) * (block.size() - 3), kMaxEntityTextBytes);
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  {
    // 5,000 block starts back to back before one closing brace: every start lies inside the
    // block that the first one opens.
    BspWriter w;
    w.entities = QByteArray("{\n\"").repeated(5000) + "}";
    auto bsp = Load(w.Build());
    ASSERT_TRUE(outcome_.Built());
    EXPECT_EQ(bsp->BSP_EntityCount, 1);
  }
  {
    // Blocks after a brace inside a value still start where the text shows them.
    BspWriter w;
    w.entities = EntityBlock({{"classname", "a}b"}, {"origin", "1 2 3"}}) +
                 EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "4 5 6"}});
    auto bsp = Load(w.Build());
    EXPECT_EQ(bsp->BSP_EntityCount, 2);
    ASSERT_NE(Selection.PreviewMarkers, nullptr);
    EXPECT_EQ(Selection.PreviewMarkers->GetSurface(1)->CountVertices(), 36);
  }
}

}  // namespace
}  // namespace bsp_testing
