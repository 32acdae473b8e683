/*
 * Checks the process-wide MapList, the TMaps records in it and the PackedText strings they hold.
 * Records put themselves into the list when made, so the tests build a list simply by making
 * records, then sort, walk or remove and compare the order of file names. Ownership is checked
 * through shared_ptr use counts: the list holds one reference, and a test's local variable
 * another. The PackedText test needs no list and only turns texts into packed form and back.
 */
#include "catalogue/map_list.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/archive/zip_reader.h"

namespace {

// MapList is shared by all tests of the process, so it is emptied on both sides of each test; a
// leftover record would shift the counts and the First/Last checks.
class MapListTest : public ::testing::Test {
 protected:
  void SetUp() override { MapList.Clear(); }
  void TearDown() override { MapList.Clear(); }

  // The record is already in the list when New() returns, so calling Make for its side effect
  // alone is enough. Without a file name the title serves as one, which lets Files() identify it.
  static std::shared_ptr<TMaps> Make(const QString& title, const QString& file = QString()) {
    auto r = TMaps::New();
    r->title = title;
    r->fileName = file.isEmpty() ? title : file;
    return r;
  }
  static QStringList Files() {
    QStringList out;
    for (const auto& r : MapList.Records()) out << r->fileName;
    return out;
  }
};

TEST_F(MapListTest, NewRecordHasStartValuesAndAppendsItself) {
  auto a = TMaps::New();
  auto b = TMaps::New();
  ASSERT_EQ(MapList.Count(), 2);
  EXPECT_EQ(MapList.First(), a);
  EXPECT_EQ(MapList.Last(), b);
  EXPECT_TRUE(a->mappath.isEmpty() && a->fileName.isEmpty() && a->pk3name.isEmpty() && a->mapname.isEmpty());
  EXPECT_TRUE(a->arenatext.isEmpty() && a->briefing.isEmpty() && a->title.isEmpty());
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(a->y, 0);
  EXPECT_EQ(a->timelimit, 0);
  EXPECT_EQ(a->id, 0);
  EXPECT_EQ(a->org, 0);
  EXPECT_EQ(a->bots, 0);
  EXPECT_EQ(a->dx, 0.0f);
  EXPECT_FALSE(a->image);
  EXPECT_FALSE(a->commandmap);
  ASSERT_TRUE(a->categories);
  EXPECT_EQ(*a->categories, std::vector<int>(22, 0));
  EXPECT_NE(a->categories, b->categories) << "one flag array per record";
  for (const QString& n : a->nav) EXPECT_TRUE(n.isEmpty());
}

TEST_F(MapListTest, CompareTable) {
  struct Row {
    QString a, b;
    int expected;
  } rows[] = {
      {"Oasis", "oasis", 0},
      {"", "a", -1},
      {"", "", 0},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"ab", "abc", -1},              // a prefix comes first
      {"\tET: Oasis", "0 Zero", -1},  // TAB before every printable character
      {"\tET: Oasis", "A", -1},
      {"", "\tET: Oasis", -1},
      {QString::fromUtf8("Ärger"), QString::fromUtf8("ärger"), 0},  // from U+00C0 by simple mapping
      {QString::fromUtf8("ÉCOLE"), QString::fromUtf8("école"), 0},
      {QString::fromUtf8("İzmir"), "izmir", 0},  // simple mapping: one character, no dot above
      {"Z", QString::fromUtf8("é"), -1},         // by code value after lower-casing: z (7A) < é (E9)
      {"[", "a", -1},                            // '[' stays 5B; 'A'..'Z' would be lowered to 61..
      {"_x", "Ax", -1},                          // '_' (5F) < 'a' (61)
  };
  for (const Row& r : rows) {
    // Make appends to the list, so without this the records of earlier rows would pile up.
    MapList.Clear();
    auto a = Make(r.a);
    auto b = Make(r.b);
    EXPECT_EQ(a->compare(*b), r.expected) << r.a.toStdString() << " vs " << r.b.toStdString();
    // Swapping the operands must flip the sign, and 0 stays 0; an order that is not antisymmetric
    // would break the sort.
    EXPECT_EQ(b->compare(*a), -r.expected);
  }
}

TEST_F(MapListTest, SortIsStableAndAscending) {
  Make("beta", "1");
  Make("Alpha", "2");
  Make("ALPHA", "3");
  Make("\tET: Radar", "4");
  Make("", "5");
  Make("alpha", "6");
  Make("9 lives", "7");
  Make("Beta", "8");
  MapList.Sort();
  // The empty title (5) comes first, then TAB (4) and '9' (7). The three spellings of alpha
  // compare equal and keep their insertion order 2, 3, 6, as do beta and Beta with 1, 8.
  EXPECT_EQ(Files(), (QStringList{"5", "4", "7", "2", "3", "6", "1", "8"}));
}

TEST_F(MapListTest, RemoveTakesOnlyThatRecord) {
  auto first = Make("Same", "first");
  auto second = Make("Same", "second");
  Make("Other", "third");
  second->Remove();
  EXPECT_EQ(Files(), (QStringList{"first", "third"}));
  second->Remove();  // no longer there: nothing happens
  EXPECT_EQ(MapList.Count(), 2);
  // One reference is the local variable, the other the list's.
  EXPECT_EQ(first.use_count(), 2) << "the list still holds the first record";
}

TEST_F(MapListTest, RemoveAfterTheSortFindsTheRecordWhereItNowStands) {
  auto c = Make("c");
  auto a = Make("a");
  auto b = Make("b");
  MapList.Sort();
  ASSERT_EQ(Files(), (QStringList{"a", "b", "c"}));
  c->Remove();
  a->Remove();
  EXPECT_EQ(Files(), QStringList{"b"});
  EXPECT_EQ(MapList.Count(), 1);
  EXPECT_EQ(MapList.First(), b);
  EXPECT_EQ(MapList.Last(), b);
  MapList.Clear();
  // The local b keeps the record alive after Clear(), so the pointer is still valid and only the
  // lookup fails.
  EXPECT_FALSE(MapList.Remove(b.get())) << "no longer in the list";
  EXPECT_TRUE(MapList.IsEmpty());
}

TEST_F(MapListTest, WalkSurvivesRemovals) {
  for (int i = 0; i < 6; ++i) Make(QString::number(i));
  QStringList visited;
  MapList.ForEach([&](const std::shared_ptr<TMaps>& r) {
    visited << r->fileName;
    // Covers the first, a middle and the last entry; the walk must neither skip the following
    // record nor run past the end.
    if (r->fileName == "0" || r->fileName == "2" || r->fileName == "5") r->Remove();  // the one just reached
  });
  EXPECT_EQ(visited, (QStringList{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(Files(), (QStringList{"1", "3", "4"}));

  // Removing a record further ahead: the walk never reaches it.
  visited.clear();
  MapList.ForEach([&](const std::shared_ptr<TMaps>& r) {
    visited << r->fileName;
    // The list is 1, 3, 4 here, so the last record is 4 and goes before the walk gets to it.
    if (r->fileName == "1") MapList.Last()->Remove();
  });
  EXPECT_EQ(visited, (QStringList{"1", "3"}));
  EXPECT_EQ(Files(), (QStringList{"1", "3"}));
}

TEST_F(MapListTest, RemovedRecordLivesWhileHeld) {
  auto r = Make("held");
  MapList.ForEach([](const std::shared_ptr<TMaps>& rec) { rec->Remove(); });
  EXPECT_TRUE(MapList.IsEmpty());
  EXPECT_EQ(r.use_count(), 1);
  EXPECT_EQ(r->title, "held");
}

TEST(PackedTextTest, GivesBackExactlyTheTextItWasGiven) {
  // The texts cover null, Latin-1, characters beyond it and a surrogate pair. The one-character
  // texts of code 0, 1 and 2 must not be taken for an empty text or for the mark.
  const QString texts[] = {QString(),
                           QStringLiteral("oasis"),
                           QString::fromLatin1("\xC4rger \xFF\xB5"),
                           QStringLiteral("\u263A wide \U0001D11E"),
                           QString(QChar(0)),
                           QString(QChar(1)),
                           QString(QChar(2)),
                           QStringLiteral("ends in a byte that marks\x01")};
  for (const QString& t : texts) {
    const PackedText p(t);
    EXPECT_EQ(p.Text(), t);
    // The size counts QChars, not stored bytes: U+1D11E counts as two.
    EXPECT_EQ(p.size(), t.size());
    EXPECT_EQ(p.isEmpty(), t.isEmpty());
    EXPECT_FALSE(p.IsMark());
    const QString back = p;
    EXPECT_EQ(back, t);
  }
  // Deflated when that is smaller: a long text of few distinct characters; a short one stays.
  const QString arena = QString::fromLatin1("{\r\n\tmap \"m\"\r\n\tlongname \"L\xE4nd\"\r\n}\r\n").repeated(8);
  plat::Deflater deflater;
  for (const QString& t : {arena, QStringLiteral("short"), QStringLiteral("\u263A wide").repeated(20), QString()}) {
    const PackedText p = PackedText::Deflated(t, deflater);
    EXPECT_EQ(p.Text(), t);
    EXPECT_EQ(p.size(), t.size());
    EXPECT_EQ(p.isEmpty(), t.isEmpty());
  }
  EXPECT_TRUE(PackedText::Deflated(arena, deflater).IsDeflated());
  EXPECT_FALSE(PackedText::Deflated(QStringLiteral("short"), deflater).IsDeflated());
  EXPECT_TRUE(PackedText::Mark().IsMark());
  EXPECT_EQ(PackedText::Mark().Text(), QString());
}

TEST_F(MapListTest, BriefingIsTheArenaTextsOrTheOneGiven) {
  auto r = Make("b");
  EXPECT_TRUE(r->briefing.isEmpty());
  EXPECT_EQ(r->Briefing(), "");
  r->arenatext = QStringLiteral("longname \"L\" briefing \"Hold the ^1bridge\"");
  // From here the briefing is worked out from arenatext at each call, which is why emptying
  // arenatext below changes the answer. The colour code ^1 is dropped from the text.
  r->briefing.FromArenaText();
  EXPECT_FALSE(r->briefing.isEmpty());
  EXPECT_EQ(r->Briefing(), "Hold the bridge");
  r->arenatext = QString();
  EXPECT_EQ(r->Briefing(), "No description available.");
  r->briefing = QStringLiteral("given");
  EXPECT_EQ(r->Briefing(), "given");
}

}  // namespace
