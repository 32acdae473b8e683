/*
 * Checks how arena texts are read, first with plain functions on strings and then with whole
 * parses of archives in a temporary game folder. There ScanPK3 fills the global MapList from the
 * map folder, and ParseMaps gives each record its arena text, from the copy in temp if there is
 * one and otherwise from the archive, drops records without a usable text and appends the standard
 * maps of pak0.pk3. The tests read the outcome from MapList, the log, the counters in Catalogue
 * and the files in temp. Copies are written only if temp exists, so tests that look for them
 * create it before parsing.
 */
#include "catalogue/arena.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "base/state.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "catalogue/scan.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/proc_status.h"

namespace catalogue_testing {
namespace {

// ---- the five key functions ----

struct KeyCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits only.
  const char* name;
  QByteArray arena;
  QString longname;
  QString briefing;
  int x, y, timelimit;
};
// Found by GoogleTest through the type's namespace, so a failure shows the case's name instead of
// a dump of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ArenaKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ArenaKeys, ReadTheValues) {
  const KeyCase& c = GetParam();
  // Latin-1 turns each byte into one character of the same value, so byte positions and character
  // positions agree.
  const QString text = QString::fromLatin1(c.arena);
  EXPECT_EQ(ArenaLongname(text), c.longname);
  EXPECT_EQ(ArenaBriefing(text), c.briefing);
  EXPECT_EQ(ArenaMapX(text), c.x);
  EXPECT_EQ(ArenaMapY(text), c.y);
  EXPECT_EQ(ArenaTimelimit(text), c.timelimit);
}

// The text that stands in for a briefing that is missing or empty.
const QString kNone = "No description available.";

// Pairs of blanks are removed before the key is looked up, which is why three blanks still work
// and "Old  Town" becomes one word. A position ends at the carriage return, so a number on the
// next line gives 0, while timelimit reads on past it. Keys are found anywhere in the text:
// "mybriefing" holds "briefing". That row has no longname, so its title starts at the 9th
// character, "ng", and ends at the quote: "Ng".
INSTANTIATE_TEST_SUITE_P(
    Cases, ArenaKeys,
    ::testing::Values(
        KeyCase{"Tabs",
                "{\r\n\tlongname\t\"Oasis\"\r\n\tbriefing\t\"Hot\"\r\n\tmapposition_x\t500\r\n"
                "\tmapposition_y\t300\r\n\ttimelimit\t30\r\n}",
                "Oasis", "Hot", 500, 300, 30},
        KeyCase{"OneBlank", "longname \"Oasis\" briefing \"Hot\" mapposition_x 5\r mapposition_y 6\r timelimit 7",
                "Oasis", "Hot", 5, 6, 7},
        KeyCase{"TwoBlanks", "longname  \"Oasis\" briefing  \"Hot\"", "Oasis", "Hot", 0, 0, 0},
        KeyCase{"ThreeBlanks", "longname   \"Oasis\" briefing   \"Hot\"", "Oasis", "Hot", 0, 0, 0},
        KeyCase{"TwoBlanksJoinWords", "longname \"Old  Town\"", "OldTown", kNone, 0, 0, 0},
        KeyCase{"FirstLetterUp", "longname \"oasis ^1ruins\"", "Oasis ruins", kNone, 0, 0, 0},
        KeyCase{"FirstLetterUpLatin1", "longname \"\xe9lan\"", QString::fromLatin1("\xc9lan"), kNone, 0, 0, 0},
        KeyCase{"LongerKeyMatchesFirst", "mybriefing \"Mine\"\r\nbriefing \"Real\"", "Ng", "Mine", 0, 0, 0},
        KeyCase{"EmptyBriefing", "longname \"A\" briefing \"\"", "A", kNone, 0, 0, 0},
        KeyCase{"BriefingRunsToEnd", "longname \"A\" briefing \"no end\r\nstill", "A", "no end\r\nstill", 0, 0, 0},
        KeyCase{"PositionOnNextLine",
                "longname \"P\" briefing \"B\"\r\nmapposition_x\r\n 100\r\nmapposition_y\r\n200\r\ntimelimit\r\n 15",
                "P", "B", 0, 0, 15},
        KeyCase{"NumberInQuotes", "longname \"N\" briefing \"B\" timelimit \"20\" mapposition_x \"5\"\r", "N", "B", 0,
                0, 0},
        KeyCase{"HexAndBinary", "longname \"H\" briefing \"B\" mapposition_x $1F\rmapposition_y %101\rtimelimit -4",
                "H", "B", 31, 5, -4},
        KeyCase{"PositionWithoutCr", "longname \"W\" briefing \"B\" mapposition_x 12 mapposition_y 34", "W", "B", 12,
                34, 0},
        // A missing key counts as position 0: the value starts at the 9th (or 13th) character.
        KeyCase{"NoLongname", "abcdefghijk\"rest", "Ijk", "ijk", 0, 0, 0},
        KeyCase{"NinthCharacterCounts", "12345678905", "905", "905", 0, 0, 905},
        KeyCase{"Empty", "", "", kNone, 0, 0, 0}, KeyCase{"Short", "ab", "", kNone, 0, 0, 0},
        KeyCase{"JustEightCharacters", "12345678", "", kNone, 0, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(ArenaKeysAnyBytes, NeverFail) {
  QByteArray all;
  // Four rounds of all 256 values give 1024 bytes, with zeros, quotes, carets and line ends among
  // them. The three number functions have no expected value here; they only have to return.
  for (int round = 0; round < 4; ++round)
    for (int c = 0; c < 256; ++c) all.append(char(c));
  const QString text = QString::fromLatin1(all + "longname \"^1[x]" + all + "\" briefing \"" + all);
  EXPECT_FALSE(ArenaLongname(text).isNull());
  EXPECT_FALSE(ArenaBriefing(text).isEmpty());
  ArenaMapX(text);
  ArenaMapY(text);
  ArenaTimelimit(text);
}

TEST(ArenaKeysAnyBytes, LongValuesAreCut) {
  const QString text = "longname \"" + QString(3 * kMaxArenaValueChars, 'x') + "\"";
  // The cut value has exactly the limit's length, and raising the first letter doesn't change
  // that: one "X" and limit - 1 times "x".
  EXPECT_EQ(ArenaLongname(text), "X" + QString(kMaxArenaValueChars - 1, 'x'));
}

// ---- ParseMaps and AddStandardMap over real archives ----

class ParseTest : public CatalogueTest {
 protected:
  // The scan has to come first, because ParseMaps works on the records it finds in MapList. Tests
  // that reorder the records or press a key between the two steps call them separately.
  void Parse() {
    ScanPK3(Settings.MapFolder);
    ParseMaps();
  }
  // Returns the first match only. Two archives of the same name in different folders, or a scanned
  // map named like a standard one, have to be told apart by their place in the list.
  std::shared_ptr<TMaps> Find(const QString& pk3name) const {
    for (const auto& r : MapList.Records())
      if (r->pk3name == pk3name) return r;
    return nullptr;
  }
  // Leaves out single members by map name, so that a test can have a standard map without its
  // arena or without its bsp. The assertion ends only this helper, not the calling test.
  void WritePak0(const QStringList& names, const QStringList& withoutArena = {}, const QStringList& withoutBsp = {}) {
    std::vector<testing_support::ZipEntry> entries;
    for (const QString& n : names) {
      if (!withoutBsp.contains(n)) entries.push_back({"maps/" + n + ".bsp", "IBSP"});
      if (!withoutArena.contains(n)) entries.push_back({"scripts/" + n + ".arena", ArenaText("std " + n)});
    }
    QDir().mkpath(Settings.EtmainPath);
    ASSERT_TRUE(testing_support::WriteZip(Settings.EtmainPath + "/pak0.pk3", entries));
  }
  // The order matters: the standard maps are appended in this order, and their error lines come in
  // it too.
  const QStringList kStandard = {"oasis", "goldrush", "battery", "radar", "railgun", "fueldump"};
};

TEST_F(ParseTest, FillsRecordAndWritesCacheCopy) {
  // The colour codes are removed from title and briefing, but the record's arenatext and the cache
  // copy keep them.
  const QByteArray arena = ArenaText("^3super ^7supply", "Steal the ^1gold", 410, 222, 5);
  WriteMap("supply.pk3", "supply", arena);
  WriteCatalogue({"CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)",
                  "INSERT INTO pk3 VALUES (NULL, 'supply', '4,9', '48')"});
  QDir().mkpath(game->File("temp"));
  LoadCatalogue();  // the file exists: no download
  // Drops the lines logged while the catalogue was loaded, so that the checks below see the parse
  // alone.
  ClearLog();
  Parse();

  auto r = Find("supply");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mapname, "supply");
  EXPECT_EQ(r->mappath, "maps");
  EXPECT_EQ(r->fileName, "supply.pk3");
  EXPECT_EQ(r->title, "Super supply");
  EXPECT_EQ(r->Briefing(), "Steal the gold");
  EXPECT_EQ(r->x, 410);
  EXPECT_EQ(r->y, 222);
  EXPECT_EQ(r->timelimit, 5);
  EXPECT_EQ(r->org, 0);
  EXPECT_EQ(r->arenatext, QString::fromLatin1(arena));
  // This value and the two categories come from the catalogue row whose mapfile is the archive's
  // name without its extension. The text "4,9" sets flags 4 and 9.
  EXPECT_EQ(r->bots, 48);
  EXPECT_EQ((*r->categories)[4], 1);
  EXPECT_EQ((*r->categories)[9], 1);
  EXPECT_EQ(game->Read("temp/supply.arena"), arena) << "the cache copy holds exactly the member's bytes";
  EXPECT_TRUE(LogHas("Arenafile loaded from PK3, added to cache: supply.arena"));
  EXPECT_EQ(Catalogue.ParsedCount, 1);
  EXPECT_EQ(Catalogue.SkippedCount, 0);
  EXPECT_FALSE(Controls.ArchiveReader->IsOpen());
}

// A cache copy is found by name alone and is not compared with the archive, so it goes on
// supplying the map after the archive has changed.
TEST_F(ParseTest, CacheCopyIsReadOnTheNextStart) {
  WriteMap("supply.pk3", "supply", ArenaText("Supply"));
  QDir().mkpath(game->File("temp"));
  Parse();
  ASSERT_TRUE(plat::FileExists("temp/supply.arena"));

  // Next start: the archive is no longer even a zip, yet the cache copy supplies the map.
  ResetCatalogueState();
  ClearLog();
  // The file has to stay in place under its name, because the scan still makes the record from it;
  // only its content has become useless.
  ASSERT_TRUE(game->Write("maps/supply.pk3", "not a zip"));
  Parse();
  auto r = Find("supply");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Supply");
  EXPECT_TRUE(LogHas("Arenafile loaded from cache: supply.arena"));
  EXPECT_FALSE(LogHas("Arenafile loaded from PK3, added to cache: supply.arena"));
}

// The cache name has no folder in it. The first archive writes temp/dup.arena and the second then
// reads that copy, so both records have the first one's title and the second archive's own arena
// goes unused.
TEST_F(ParseTest, TwoArchivesShareOneCacheName) {
  QDir().mkpath(game->File("temp"));
  WriteMap("one/dup.pk3", "dup", ArenaText("First"));
  WriteMap("two/dup.pk3", "dup", ArenaText("Second"));
  Parse();
  ASSERT_EQ(MapList.Count(), 2);
  for (const auto& r : MapList.Records()) EXPECT_EQ(r->title, "First");
  EXPECT_EQ(LogCount("Arenafile loaded from PK3, added to cache: dup.arena"), 1);
  EXPECT_EQ(LogCount("Arenafile loaded from cache: dup.arena"), 1);
}

TEST_F(ParseTest, HundredsOfMapsOfEveryKindGiveWhatOneByOneGives) {
  // Enough maps for the arena reads to run ahead on more than one thread, in groups of every
  // kind: from the archive, from a cache copy that differs from the archive, without arena,
  // a second archive of a name whose copy the first writes, an empty arena.
  QDir().mkpath(game->File("temp"));
  constexpr int kGroups = 120;
  for (int g = 0; g < kGroups; ++g) {
    const QString n = QString::number(g);
    // The group's number is stored as the x position as well, but only in the text that should
    // win. The archives of k1 and the second archives of k0 lack it, so a text from the wrong
    // source shows in x as well as in the title.
    WriteMap("a/k0_" + n + ".pk3", "k0_" + n, ArenaText("Zip " + n, "B", g));
    WriteMap("a/k1_" + n + ".pk3", "k1_" + n, ArenaText("Zip " + n));
    ASSERT_TRUE(game->Write("temp/k1_" + n + ".arena", ArenaText("Cached " + n, "B", g)));
    WriteArchive("a/k2_" + n + ".pk3", {{"maps/k2_" + n + ".bsp", "IBSP"}});
    WriteMap("b/k0_" + n + ".pk3", "k0_" + n, ArenaText("Other " + n));
    WriteMap("a/k4_" + n + ".pk3", "k4_" + n, QByteArray());
  }
  ScanPK3(Settings.MapFolder);
  // This copy shares ownership of the records and keeps them alive while the list is cleared and
  // filled again.
  std::vector<std::shared_ptr<TMaps>> order = MapList.Records();
  // Group by group, each second archive right behind the first: well inside the reads ahead.
  auto place = [](const std::shared_ptr<TMaps>& r) {
    const QString name = QString(r->fileName).chopped(4);
    // Sorts by group number, then by kind. In group 7 a/k0_7 gets (7, 0), b/k0_7 gets (7, 1) and
    // a/k1_7 gets (7, 2), so the odd number puts the second archive between k0 and k1.
    return std::make_pair(name.mid(3).toInt(), r->mappath.endsWith("b") ? 1 : name.mid(1, 1).toInt() * 2);
  };
  std::sort(order.begin(), order.end(), [&](const auto& l, const auto& r) { return place(l) < place(r); });
  MapList.Clear();
  for (auto& r : order) MapList.Append(r);
  QStringList expected;
  for (const auto& r : order) {
    const QString name = QString(r->fileName).chopped(4);
    // The second archives count as cached, because the first of the same name is parsed just
    // before them and has written its copy by then. Reading ahead must not change that.
    if (name.startsWith("k1_") || r->mappath.endsWith("b")) {
      expected << "Arenafile loaded from cache: " + name + ".arena";
    } else if (name.startsWith("k2_")) {
      expected << "Arenafile not found, skipped " + name;
    } else {
      expected << "Arenafile loaded from PK3, added to cache: " + name + ".arena";
      // An empty arena is read and cached like any other, and only then is its map dropped, so
      // this kind logs two lines.
      if (name.startsWith("k4_")) expected << "Warning! Map has no Arena file, skipped: " + name;
    }
  }
  ClearLog();
  testing::internal::CaptureStdout();
  ParseMaps();
  testing::internal::GetCapturedStdout();

  QStringList logged;
  for (const QString& line : LogLines())
    if (line.startsWith("Arenafile") || line.startsWith("Warning!")) logged << line;
  // The lines are compared as one text, which checks their order as well: reads may run on several
  // threads, but the log has to read as if one map followed the other.
  EXPECT_EQ(logged.join("\n").toStdString(), expected.join("\n").toStdString());
  // Of the five kinds, those without an arena and those with an empty one are removed, which
  // leaves 3 * 120 = 360 records.
  ASSERT_EQ(MapList.Count(), 3 * kGroups);
  for (const auto& r : MapList.Records()) {
    const QString n = r->mapname.mid(3);
    const QString want = r->mapname.startsWith("k1_") ? "Cached " + n : "Zip " + n;
    EXPECT_EQ(r->title, want) << (r->mappath + " " + r->mapname).toStdString();
    EXPECT_EQ(r->x, n.toInt()) << r->mapname.toStdString();
  }
  for (int g = 0; g < kGroups; ++g) {
    const QString n = QString::number(g);
    EXPECT_EQ(game->Read("temp/k0_" + n + ".arena"), ArenaText("Zip " + n, "B", g)) << g;
    EXPECT_TRUE(plat::FileExists("temp/k4_" + n + ".arena")) << g;
    EXPECT_FALSE(plat::FileExists("temp/k2_" + n + ".arena")) << g;
  }
  // All kinds but k2 count as parsed, 4 * 120 = 480, although the records with an empty arena are
  // gone from the list.
  EXPECT_EQ(Catalogue.ParsedCount, 4 * kGroups);
  EXPECT_EQ(Catalogue.SkippedCount, kGroups);
}

TEST_F(ParseTest, SkipsWhatHasNoArena) {
  WriteArchive("noarena.pk3", {{"maps/noarena.bsp", "IBSP"}});
  // 300 times the letter P: long enough to be searched for a zip's structures, but with none in
  // it.
  ASSERT_TRUE(game->Write("maps/notzip.pk3", QByteArray(300, '\x50')));
  ASSERT_TRUE(QDir().mkpath(game->File("maps/folder.pk3")));
  // Without its extension this name is empty, so its log line ends with the blank behind
  // "skipped".
  ASSERT_TRUE(game->Write("maps/.pk3", "x"));
  WriteMap("empty.pk3", "empty", QByteArray());
  WriteMap("good.pk3", "good", ArenaText("Good"));
  testing::internal::CaptureStdout();
  Parse();
  const std::string out = testing::internal::GetCapturedStdout();

  ASSERT_EQ(MapList.Count(), 1);
  EXPECT_EQ(MapList.First()->pk3name, "good");
  for (const char* n : {"noarena", "notzip", "folder", ""}) {
    EXPECT_TRUE(LogHas(QString("Arenafile not found, skipped ") + n)) << n;
    // The line end is part of the search, so that the empty name matches only its own line and not
    // the start of another.
    EXPECT_NE(out.find(std::string("Not found: ") + n + "\n"), std::string::npos) << n;
  }
  EXPECT_TRUE(LogHas("Warning! Map has no Arena file, skipped: empty"));
  // The four are noarena, notzip, folder and the empty name. The map with an empty arena has a
  // warning of its own and isn't among them.
  EXPECT_EQ(Catalogue.SkippedCount, 4);
  EXPECT_EQ(Catalogue.ParsedCount, 2) << "an empty arena text still counts as parsed";
}

TEST_F(ParseTest, ArchivesWithNamesOutsideAscii) {
  using testing_support::ZipEntry;
  // Zipped on Linux: UTF-8 names with the archive's flag set.
  WriteArchive("Größe.pk3",
               {ZipEntry::Utf8("scripts/Größe.arena", ArenaText("Size")), ZipEntry::Utf8("maps/Größe.bsp", "IBSP")});
  // Without the flag the names are IBM 437: 0x82 is e with acute, 0x8E A with diaeresis.
  WriteArchive("Café.pk3", {ZipEntry::Raw("scripts/Caf\x82.arena", ArenaText("Corner")),
                            ZipEntry::Raw("maps/Caf\x82.bsp", "IBSP")});
  // The escape ends before the "r" because that is no hexadecimal digit. A letter from a to f in
  // its place would be taken into the escape.
  WriteArchive("Ärger.pk3", {ZipEntry::Raw("scripts/\x8erger.arena", ArenaText("Trouble"))});
  // Letter case of the entry differs from the archive's: still found.
  WriteArchive("Öde.pk3", {ZipEntry::Utf8("SCRIPTS/öDE.ARENA", ArenaText("Waste"))});
  QDir().mkpath(game->File("temp"));
  Parse();
  for (const char* n : {"Größe", "Café", "Ärger", "Öde"}) {
    const QString name = QString::fromUtf8(n);
    EXPECT_TRUE(Find(name)) << n;
    EXPECT_TRUE(LogHas("Arenafile loaded from PK3, added to cache: " + name + ".arena")) << n;
    EXPECT_FALSE(LogHas("Arenafile not found, skipped " + name)) << n;
  }
  // A skip would mean that a name was decoded differently from the archive's file name, since the
  // entry is looked up by that name.
  EXPECT_EQ(Catalogue.SkippedCount, 0);
  ASSERT_TRUE(Find("Größe"));
  EXPECT_EQ(Find("Größe")->title, "Size");
  EXPECT_TRUE(plat::FileExists(QString::fromUtf8("temp/Größe.arena")));
}

TEST_F(ParseTest, FifoAndFolderNamedPk3AreNoArchives) {
  ASSERT_TRUE(QDir().mkpath(game->File("maps")));
  // Opening a FIFO to read normally blocks until someone writes to it, so a parse that tried would
  // hang. The watch tells whether anyone opened it, which a log line alone could not show.
  testing_support::FifoWatch fifo(game->File("maps/pipe.pk3"));
  ASSERT_TRUE(fifo.Made());
  ASSERT_TRUE(QDir().mkpath(game->File("maps/x.pk3")));
  WriteMap("good.pk3", "good", ArenaText("Good"));
  Parse();
  EXPECT_FALSE(fifo.ReaderSeen()) << "the FIFO was opened";
  ASSERT_EQ(MapList.Count(), 1);
  EXPECT_EQ(MapList.First()->pk3name, "good");
  EXPECT_TRUE(LogHas("Arenafile not found, skipped pipe"));
  EXPECT_TRUE(LogHas("Arenafile not found, skipped x"));
}

// All occurrences of ".pk3" are taken out, not just the last: "a.pk3b.pk3" gives "ab", and the
// entries in the archive are looked up by that name.
TEST_F(ParseTest, EveryPk3InTheNameGoes) {
  WriteMap("a.pk3b.pk3", "ab", ArenaText("Twice"));
  Settings.MapFolder = game->Path() + "/maps";  // an absolute folder, joined with '\\' like any other
  Parse();
  ASSERT_EQ(MapList.Count(), 1);
  EXPECT_EQ(MapList.First()->mapname, "ab");
  EXPECT_EQ(MapList.First()->pk3name, "ab");
}

TEST_F(ParseTest, ProgressStatusAndLoaderFrames) {
  QStringList statusAtFrames;
  LoaderFrameHook = [&] { statusAtFrames << Controls.MainWindow->StatusText(); };
  WriteMap("a.pk3", "a", ArenaText("A"));
  WriteArchive("b.pk3", {{"x", "y"}});
  WriteMap("c.pk3", "c", ArenaText("C"));
  WriteMap("d.pk3", "d", ArenaText("D"));
  ScanPK3(Settings.MapFolder);
  // Drops whatever the scan recorded, so that only frames from ParseMaps are compared.
  statusAtFrames.clear();
  // Put the records in a known order.
  std::vector<std::shared_ptr<TMaps>> order = MapList.Records();
  std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l->fileName < r->fileName; });
  MapList.Clear();
  for (auto& r : order) MapList.Append(r);
  // The percentage is the parsed count over the maps found, 1 of 4 for a.pk3. As b.pk3 has no
  // arena the count stays at 1, which draws another frame, again with 25%. With c.pk3 it reaches 2
  // and no more frames follow.
  ParseMaps();
  // Parsed counts after each record: 1, 1, 2, 3: frames where it is 1 modulo 10.
  EXPECT_EQ(statusAtFrames,
            (QStringList{"4 Maps found. [25%] Parsing maps\\a.pk3", "4 Maps found. [25%] Parsing maps\\b.pk3"}));
}

// The three fields stand for name.way, name.gm and name_goals.gm, in this order, and are empty
// where the file doesn't count.
TEST_F(ParseTest, NavigationFiles) {
  WriteMap("full.pk3", "full", ArenaText("Full"));
  WriteMap("part.pk3", "part", ArenaText("Part"));
  WriteMap("ro.pk3", "ro", ArenaText("Ro"));
  WriteMap("case.pk3", "case", ArenaText("Case"));
  WriteMap("dir.pk3", "dir", ArenaText("Dir"));
  WriteMap("linked.pk3", "linked", ArenaText("Linked"));
  for (const char* f : {"full.way", "full.gm", "full_goals.gm", "part.way", "part_goals.gm", "ro.way", "CASE.way",
                        "case.GM", "elsewhere.gm"})
    ASSERT_TRUE(game->Write(QString("omni-bot/et/nav/") + f, "nav"));
  // Takes away all write permission and leaves the file readable.
  ASSERT_EQ(chmod(QFile::encodeName(game->File("omni-bot/et/nav/ro.way")).constData(), 0444), 0);
  ASSERT_TRUE(QDir().mkpath(game->File("omni-bot/et/nav/dir.way")));
  // The link's target is relative to the folder of the link, so it points at the elsewhere.gm
  // written above.
  ASSERT_EQ(symlink("elsewhere.gm", QFile::encodeName(game->File("omni-bot/et/nav/linked.gm")).constData()), 0);
  Parse();
  auto nav = [&](const char* n) {
    const auto r = Find(n);
    // A record that isn't there gives "missing", to keep it apart from a record without any
    // navigation file, which gives ",,".
    return r ? r->nav[0] + "," + r->nav[1] + "," + r->nav[2] : QString("missing");
  };
  EXPECT_EQ(nav("full"), "W,S,G");
  EXPECT_EQ(nav("part"), "W,,G");
  EXPECT_EQ(nav("ro"), ",,") << "a file that may not be written counts as absent";
  EXPECT_EQ(nav("case"), ",,") << "the names are compared exactly";
  EXPECT_EQ(nav("dir"), ",,") << "a folder is no navigation file";
  EXPECT_EQ(nav("linked"), ",S,") << "a link to a file counts as the file";
  // The check asks whether the files may be written, so this makes sure that it leaves their
  // content alone.
  EXPECT_EQ(game->Read("omni-bot/et/nav/full.way"), QByteArray("nav")) << "nothing is written";
}

TEST_F(ParseTest, EscEndsTheProgram) {
  WriteMap("a.pk3", "a", ArenaText("A"));
  ScanPK3(Settings.MapFolder);
  // Pressed after the scan, so that it is ParseMaps that meets the key. The end of the program
  // arrives here as a ProcessExit exception, which lets the test go on and look at the exit code.
  plat::ScriptKeyPress(plat::VK_Escape);
  try {
    ParseMaps();
    FAIL() << "Esc did not end the program";
  } catch (const plat::ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_FALSE(plat::FileExists("temp/a.arena")) << "nothing is written";
}

TEST_F(ParseTest, EscDownInTheMiddleEndsTheParseAtTheNextMap) {
  for (int i = 0; i < 40; ++i) WriteMap(QString("m%1.pk3").arg(i), QString("m%1").arg(i), ArenaText("M"));
  ScanPK3(Settings.MapFolder);
  LoaderFrameHook = [&] {
    // Frames come when the count is 1 modulo 10, so the first frame, at 1, is let through and the
    // key goes down at the second, at 11. The parse has to stop before a twelfth map is counted.
    if (Catalogue.ParsedCount != 11) return;
    plat::ScriptKeyDown(plat::VK_Escape, true);
    QThread::msleep(60);  // longer than the key's polling interval
  };
  try {
    ParseMaps();
    FAIL() << "Esc did not end the program";
  } catch (const plat::ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(Catalogue.ParsedCount, 11);
  // A scripted key stays down until it is released and would end the next parse too.
  plat::ScriptKeyDown(plat::VK_Escape, false);
}

TEST_F(ParseTest, AllStandardMaps) {
  WritePak0(kStandard);
  QDir().mkpath(game->File("temp"));
  // Nothing has been scanned, so the list holds the standard maps alone and their index can be
  // compared with kStandard.
  ParseMaps();
  ASSERT_EQ(MapList.Count(), 6);
  int i = 0;
  for (const auto& r : MapList.Records()) {
    EXPECT_EQ(r->pk3name, kStandard[i]);
    // The title begins with a tab and "ET: ", in front of the arena's longname with its first
    // letter raised: "std oasis" becomes "Std oasis".
    EXPECT_EQ(r->title, "\tET: Std " + kStandard[i]);
    EXPECT_EQ(r->mappath, Settings.EtmainPath);
    EXPECT_EQ(r->fileName, "pak0.pk3");
    // For standard maps pk3name holds the map's own name, while mapname and fileName refer to the
    // shared archive pak0. In scanned records pk3name and mapname are the same.
    EXPECT_EQ(r->mapname, "pak0");
    EXPECT_EQ(r->org, 1);
    EXPECT_EQ(r->Briefing(), "A briefing");
    // The log line has no "added to cache" as it has for scanned archives, though the copy is
    // written here too.
    EXPECT_TRUE(LogHas("Arenafile loaded from PK3: " + kStandard[i] + ".arena"));
    EXPECT_TRUE(plat::FileExists("temp/" + kStandard[i] + ".arena"));
    ++i;
  }
  EXPECT_EQ(LogLines().back(), "Standard maps added.");
  EXPECT_EQ(Catalogue.ParsedCount, 6);
  EXPECT_FALSE(Controls.ArchiveReader->IsOpen());
}

TEST_F(ParseTest, StandardMapWithoutBspOrArena) {
  // Radar lacks its arena and battery its bsp, with different results. Without a bsp the map isn't
  // added at all; without an arena it is kept with default values and counted as skipped. That
  // leaves 6 - 1 = 5 records.
  WritePak0(kStandard, {"radar"}, {"battery"});
  // The stored name must match exactly: a different case is not the entry.
  ParseMaps();
  EXPECT_TRUE(LogHas("Error: Can't add standard map battery!"));
  EXPECT_TRUE(LogHas("Arenafile not found, skipped radar"));
  // The closing line is logged only when no standard map failed.
  EXPECT_FALSE(LogHas("Standard maps added."));
  EXPECT_FALSE(Find("battery"));
  auto radar = Find("radar");
  ASSERT_TRUE(radar);
  EXPECT_EQ(radar->title, "\tET: ");
  EXPECT_EQ(radar->Briefing(), "No description available.");
  EXPECT_EQ(radar->x, 0);
  EXPECT_EQ(radar->timelimit, 0);
  EXPECT_EQ(MapList.Count(), 5);
  EXPECT_EQ(Catalogue.SkippedCount, 1);
}

TEST_F(ParseTest, StandardMapsNeedTheExactBspName) {
  QDir().mkpath(Settings.EtmainPath);
  // The bsp differs from the expected name only in letter case, and that is enough to refuse the
  // map even though its arena matches. The arena of a scanned archive, in contrast, is found
  // whatever its case.
  ASSERT_TRUE(testing_support::WriteZip(Settings.EtmainPath + "/pak0.pk3",
                                        {{"Maps/Oasis.bsp", "IBSP"}, {"scripts/oasis.arena", ArenaText("Oasis")}}));
  ParseMaps();
  EXPECT_TRUE(LogHas("Error: Can't add standard map oasis!"));
  EXPECT_TRUE(MapList.IsEmpty());
}

TEST_F(ParseTest, Pak0Missing) {
  ParseMaps();
  QStringList expected;
  for (const QString& n : kStandard) expected << "Error: Can't add standard map " + n + "!";
  // The whole log is compared, so apart from one error for each standard map nothing may be
  // logged.
  EXPECT_EQ(LogLines(), expected);
  EXPECT_TRUE(MapList.IsEmpty());
}

TEST_F(ParseTest, ScannedArchiveSuppliesStandardArena) {
  QDir().mkpath(game->File("temp"));
  WriteMap("oasis.pk3", "oasis", ArenaText("Custom oasis"));
  WritePak0({"oasis"});
  Parse();
  ASSERT_EQ(MapList.Count(), 2);
  // The scanned oasis is parsed first and leaves temp/oasis.arena, which the standard map of the
  // same name then reads instead of the arena in pak0.pk3. Both records have the same pk3name, so
  // the standard one is taken from the end of the list. The other five maps have no bsp here and
  // are not added.
  EXPECT_EQ(MapList.Last()->title, "\tET: Custom oasis");
  EXPECT_TRUE(LogHas("Arenafile loaded from cache: oasis.arena"));
}

// Rewrites the declared uncompressed size of every entry in a zip's headers.
void DeclareSize(const QString& path, quint32 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray b = f.readAll();
  auto put = [&](qsizetype at) {
    // Zip headers store numbers with the lowest byte first: a size of 3 is written as 3, 0, 0, 0.
    for (int i = 0; i < 4; ++i) b[at + i] = char((size >> (8 * i)) & 0xff);
  };
  // The size is 22 bytes into a local header and 24 bytes into an entry of the central directory.
  // Both are patched so that the two places agree. Headers are found by their signature, so the
  // compressed data must not happen to contain one.
  for (qsizetype at = 0; (at = b.indexOf("PK\x03\x04", at)) >= 0; at += 4) put(at + 22);
  for (qsizetype at = 0; (at = b.indexOf("PK\x01\x02", at)) >= 0; at += 4) put(at + 24);
  // Reading has moved the position to the end of the file. The length is unchanged, so writing
  // from the start replaces the whole content.
  f.seek(0);
  f.write(b);
}

TEST_F(ParseTest, AbsurdDeclaredSizeIsSkipped) {
  WriteMap("huge.pk3", "huge", ArenaText("Huge"));
  // Nearly 4 GB for an entry of a few bytes: the map has to be skipped on the strength of the
  // number, without a buffer of that size.
  DeclareSize(game->File("maps/huge.pk3"), 0xFFFFFFF0u);
  WriteMap("lie.pk3", "lie", ArenaText("Lie"));
  DeclareSize(game->File("maps/lie.pk3"), 3);  // smaller than the data: damaged
  Parse();
  EXPECT_TRUE(LogHas("Arenafile not found, skipped huge"));
  EXPECT_FALSE(Find("huge"));
  // For the second archive it is left open whether it is parsed or skipped, but each of the two
  // has to be counted exactly once.
  EXPECT_EQ(Catalogue.ParsedCount + Catalogue.SkippedCount, 2);
}

TEST_F(ParseTest, ArenaOfAnyBytesAndSize) {
  QByteArray any;
  for (int c = 255; c >= 0; --c) any.append(char(c));
  WriteMap("any.pk3", "any", any + "longname \"" + any + "\"");
  // The title is at the very start, so it survives the cut, and the filler makes the text longer
  // than the limit. As each byte becomes one character, the text and the cache copy both end at
  // kMaxArenaBytes.
  QByteArray big = "longname \"Big\"" + QByteArray(kMaxArenaBytes + 4096, '[');
  WriteMap("big.pk3", "big", big);
  QDir().mkpath(game->File("temp"));
  Parse();
  ASSERT_TRUE(Find("any"));
  auto r = Find("big");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Big");
  EXPECT_EQ(r->arenatext.size(), kMaxArenaBytes);
  EXPECT_EQ(plat::FileSize("temp/big.arena"), kMaxArenaBytes);
}

TEST_F(ParseTest, AnArenaOfHundredsOfMegabytesIsInflatedOnlyAsFarAsItIsKept) {
  // 255 MB of blanks behind the title: an archive of some 250 KB. In the second its
  // compressed data is damaged far beyond the first megabyte, which only inflating the
  // whole entry finds.
  constexpr qint64 kBlanks = qint64(255) << 20;
  QDir().mkpath(game->File("maps"));
  ASSERT_TRUE(testing_support::WriteZipWithLongEntry(game->File("maps/blanks.pk3"), "scripts/blanks.arena",
                                                     "longname \"Blanks\"\r\n", ' ', kBlanks,
                                                     {{"maps/blanks.bsp", "IBSP"}}));
  QByteArray archive = game->Read("maps/blanks.pk3");
  // Makes sure that the blanks really were compressed, since the test is about a small archive
  // with a huge entry.
  EXPECT_LT(archive.size(), 400 * 1024);
  // The same archive under a name of the same length, its data damaged 150 KB in.
  archive.replace("blanks", "farcut");
  // The name is 20 characters long, 8 for "scripts/", 6 for "farcut" and 6 for ".arena". Its first
  // occurrence is in the local header, with the compressed data behind it. A new name of the same
  // length keeps all offsets in the archive valid.
  const qsizetype data = archive.indexOf("scripts/farcut.arena") + 20;
  // Overwrites one kilobyte of compressed data. It expands to many megabytes of blanks, so the
  // damage lies well behind the part that is kept.
  for (qsizetype i = data + 150 * 1024; i < data + 151 * 1024; ++i) archive[i] = 0;
  ASSERT_TRUE(game->Write("maps/farcut.pk3", archive));
  QDir().mkpath(game->File("temp"));
  // The peak never falls by itself, so without this an earlier test's high mark could hide the
  // growth measured here.
  ResetPeakResident();
  const qint64 before = PeakResidentKiB();
  Parse();
  const qint64 grown = PeakResidentKiB() - before;
  std::printf("peak resident memory grew by %lld KiB while parsing\n", qlonglong(grown));
  // The entry whole was 255 MB; what is kept, 1 MB (and its copy as text).
  EXPECT_LT(grown, 64 * 1024);
  for (const char* name : {"blanks", "farcut"}) {
    SCOPED_TRACE(name);
    const auto r = Find(name);
    ASSERT_TRUE(r);
    // Both archives have the title "Blanks": the replacement looked for the lower-case word in the
    // raw archive, and the title is inside the compressed data.
    EXPECT_EQ(r->title, "Blanks");
    EXPECT_EQ(r->arenatext.size(), kMaxArenaBytes);
    EXPECT_EQ(plat::FileSize(QString("temp/%1.arena").arg(name)), kMaxArenaBytes);
  }
}

TEST_F(ParseTest, ReadArenaWithoutStreamOrCopy) {
  // Without a stream the text is empty and no copy is made, even though the last argument, 1, asks
  // for one.
  EXPECT_EQ(ReadArena(nullptr, "x", 1), "");
  EXPECT_FALSE(plat::FileExists("temp/x.arena"));
  // The length is given because the data begins with a zero byte, which would otherwise end it.
  auto s = plat::MemoryStream(QByteArray("\x00\xff\x80", 3));
  EXPECT_EQ(ReadArena(s.get(), "x", 0), QString::fromLatin1(QByteArray("\x00\xff\x80", 3)));
  EXPECT_FALSE(plat::FileExists("temp/x.arena"));
  // No temp folder: no copy, and nothing reported.
  auto t = plat::MemoryStream("abc");
  EXPECT_EQ(ReadArena(t.get(), "y", 1), "abc");
  QDir().mkpath(game->File("temp"));
  auto u = plat::MemoryStream("abc");
  // Seen from temp this name leads to escape.arena in the game folder, which is where the check
  // below looks. The folder temp exists by now, so a missing folder can't be the reason that
  // nothing is written there.
  ReadArena(u.get(), "../escape", 1);
  EXPECT_FALSE(plat::FileExists("escape.arena")) << "a name never leaves the cache folder";
}

}  // namespace
}  // namespace catalogue_testing
