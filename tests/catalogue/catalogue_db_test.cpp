/*
 * Runs the catalogue's start against a scripted HTTP server on this machine and against SQLite
 * files built on the spot. A test typically prepares or removes Brakmoor.db, calls LoadCatalogue,
 * then compares the log, the file's bytes and the category names, flags and bots that were read.
 * The later fixtures add ScanMaps, edits through WriteMapRow and a second connection that holds a
 * lock. Results land in the globals Catalogue, Selection, Settings and MapList, so a test that
 * loads more than once has to clear the log and put the file into a known state between rounds.
 */
#include "catalogue/catalogue_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <cstring>

#include "base/state.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "catalogue/refresh.h"
#include "catalogue/scan.h"
#include "catalogue/selection.h"
#include "platform/input/keys.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/http_test_server.h"

namespace catalogue_testing {
namespace {

// The log lines are compared word for word and in order, so a change of wording in the program has
// to be made here too. This one also marks the place from which LinesAfterFetch cuts the log.
const QString kFetchLine = "Error: Local Database not found or is corrupt. Trying to load Brakmoor.db from internet.";
const QString kRequested = "File requested. Starting to load Brakmoor.db from internet.";
const QString kLoaded = "Brakmoor successfully loaded from internet.";
// Expected after kRequested: the reply's head was accepted, and then the target turned out to be
// read-only or a folder.
const QString kCantWrite = "Error! Brakmoor.db can't be written.";

// Tests also use the elements singly, [0] for the categories table and [1] for pk3, so their order
// matters. The bots column is TEXT, on which the case OrderOfTheOwnIndex relies: as text '16'
// sorts before '8'.
const QStringList kSchema = {
    "CREATE TABLE categories (id INTEGER, name TEXT)",
    "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)",
};

class CatalogueDbTest : public CatalogueTest {
 protected:
  // Limits short enough that a server which stalls is given up within seconds. Fields not set
  // here, such as maxBodyBytes and busyTimeoutMs, keep their defaults. Tests of the program's own
  // limits build a plain CatalogueFetchOptions instead.
  CatalogueFetchOptions Options(int port) const {
    CatalogueFetchOptions o;
    o.port = port;
    o.connectTimeoutMs = 1000;
    o.headTimeoutMs = 1000;
    o.minRateWindowMs = 400;
    o.bodyTimeoutMs = 5000;
    return o;
  }
  // The bytes of a real catalogue with some categories, made in a side file; padRows more
  // rows make it larger.
  QByteArray CatalogueBytes(int padRows = 0) {
    // A served catalogue has its index on the map name, so opening it changes nothing in it.
    QStringList rows = kSchema + QStringList{"CREATE INDEX served ON pk3 (mapfile)",
                                             "INSERT INTO categories VALUES (1, 'Small'), (2, 'Large')",
                                             "INSERT INTO pk3 VALUES (NULL, 'supply', '2', '24')"};
    // The guard is needed because the recursive query yields its first row, 1, before it tests the
    // limit: with padRows 0 it would still insert 'pad1'. With 3000 it inserts 'pad1' to
    // 'pad3000'.
    if (padRows > 0)
      rows << QString(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "INSERT INTO pk3 SELECT NULL, 'pad' || i, '1', '8' FROM n")
                  .arg(padRows);
    // Built under another name so that Brakmoor.db stays as the test left it, usually absent, and
    // LoadCatalogue still has a reason to fetch.
    WriteCatalogue(rows, "side.db");
    QByteArray bytes = game->Read("side.db");
    plat::DeleteFile("side.db");
    return bytes;
  }
  // The caller passes the whole length header, and nothing here checks it against the body. The
  // body is joined as a QByteArray, so the zero bytes of a SQLite file survive.
  static QByteArray Ok(const QByteArray& body, const QByteArray& lengthLine) {
    return "HTTP/1.1 200 OK\r\nServer: test\r\n" + lengthLine + "\r\nConnection: close\r\n\r\n" + body;
  }
  // A record that is not in MapList, for tests that call LoadMapFilter directly without a scan.
  std::shared_ptr<TMaps> Record(const QString& pk3name) {
    auto r = TMaps::New();
    r->pk3name = pk3name;
    return r;
  }
  // The indexes whose flag is set, in rising order: categories '3,7' read into an empty record
  // give {3, 7}. It covers entries 0 and 21 as well, although rows can set just 1 to 20, so that a
  // write outside that range shows up.
  static std::vector<int> Flags(const TMaps& r) {
    std::vector<int> on;
    for (int i = 0; i < 22; ++i)
      if ((*r.categories)[size_t(i)] != 0) on.push_back(i);
    return on;
  }
  // Starts behind the first fetch line, so a test that loads twice must call ClearLog in between
  // or it sees the lines of both loads. Without a fetch line the result is empty, which fails any
  // comparison that expects at least "Database loaded.".
  QStringList LinesAfterFetch() const {
    const QStringList lines = LogLines();
    const qsizetype at = lines.indexOf(kFetchLine);
    return at < 0 ? QStringList() : lines.mid(at + 1);
  }
};

TEST_F(CatalogueDbTest, DownloadsMissingCatalogue) {
  const QByteArray body = CatalogueBytes();
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
  LoadCatalogue(Options(server.Port()));

  // The request is compared byte by byte. The port given through Options does not appear in the
  // Host header; HostWithPortIsUsedWithThatPort covers a port that is part of DownloadHost.
  EXPECT_EQ(server.Request(), QByteArray("GET /et/Brakmoor.db HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "User-Agent: Brakmoor\r\nAccept: */*\r\n\r\n"));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), body);
  // The download is collected under this name first, and nothing of it may stay behind after
  // success or failure.
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  ASSERT_TRUE(Catalogue.CatalogueDb);
  EXPECT_EQ(Selection.CategoryNames[1], "Small");
  EXPECT_EQ(Selection.CategoryNames[2], "Large");
  // The catalogue's row is named 'supply', so finding it from "Supply" shows that the look-up
  // lower-cases the name.
  auto r = Record("Supply");
  LoadMapFilter(*r, r->pk3name);
  EXPECT_EQ(r->bots, 24);
  EXPECT_EQ(Flags(*r), std::vector<int>{2});
}

// One reply that must not end up as Brakmoor.db. An empty logAfterFetch also means that kRequested
// is not logged, because the reply is refused by its head, before the body is asked for.
struct RefusedCase {
  const char* name;
  QByteArray response;
  const char* logAfterFetch;  // the one line logged between the fetch line and "Database loaded.", or ""
};
// GoogleTest finds this function by the argument's type and uses it in failure messages, which
// then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDownload : public CatalogueDbTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDownload, NeverBecomesTheCatalogue) {
  HttpTestServer server({GetParam().response});
  LoadCatalogue(Options(server.Port()));
  QStringList expected;
  // A case with a line of its own got past the head, so kRequested comes before that line.
  if (*GetParam().logAfterFetch) expected << kRequested << GetParam().logAfterFetch;
  expected << "Database loaded.";
  EXPECT_EQ(LinesAfterFetch(), expected);
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0) << "left empty, so that the next start fetches again";
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  // One connection in total: a refused reply does not lead to a second try.
  EXPECT_EQ(server.Connections(), 1);
}

// The replies below announce this size in their own text, so the number 500 there and the length
// here have to change together.
const QByteArray kBody500(500, 'x');
// All but CutShort fail at the head: wrong version, "Ok" instead of "OK", a redirect, a lower-case
// header name, a length of 0, no length at all, or no HTTP. CutShort has a good head but sends 100
// of the 500 bytes announced, so it logs the request and then the incomplete download. Garbage
// passes its length of 7 explicitly because its first byte is zero and would otherwise end the
// string.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDownload,
    ::testing::Values(RefusedCase{"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n" + kBody500, ""},
                      RefusedCase{"ReasonCase", "HTTP/1.1 200 Ok\r\nContent-Length: 500\r\n\r\n" + kBody500, ""},
                      RefusedCase{"Redirect",
                                  "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1/x\r\n"
                                  "Content-Length: 500\r\n\r\n" +
                                      kBody500,
                                  ""},
                      RefusedCase{"LowerCaseHeader", "HTTP/1.1 200 OK\r\ncontent-length: 500\r\n\r\n" + kBody500, ""},
                      RefusedCase{"LengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
                      RefusedCase{"Chunked",
                                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", ""},
                      RefusedCase{"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + QByteArray(100, 'x'),
                                  "Error! Brakmoor.db download incomplete."},
                      RefusedCase{"Garbage", QByteArray("\x00\xff\r\n\r\n\x01", 7), ""}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The announced length is one above the limit, 501 against 500, and the body really has 501 bytes.
// The refusal comes from the head, so kRequested is not logged.
TEST_F(CatalogueDbTest, TooLargeIsReported) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 501\r\n\r\n" + kBody500 + "x"});
  CatalogueFetchOptions o = Options(server.Port());
  o.maxBodyBytes = 500;
  LoadCatalogue(o);
  EXPECT_EQ(LinesAfterFetch(), (QStringList{"Error! Brakmoor.db download too large.", "Database loaded."}));
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0);
}

// Two tolerances in one reply: extra blanks in front of the number, and 8 bytes ("trailing") sent
// after the announced length, which must not reach the file.
TEST_F(CatalogueDbTest, ThreeBlanksBeforeTheLengthStillCount) {
  const QByteArray body = CatalogueBytes();
  HttpTestServer server(
      {"HTTP/1.1 200 OK\r\nContent-Length:   " + QByteArray::number(body.size()) + "\r\n\r\n" + body + "trailing"});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), body) << "exactly the length, nothing behind it";
  EXPECT_EQ(Selection.CategoryNames[2], "Large");
}

// A download that arrives complete over correct HTTP but whose content is no usable catalogue.
// Either statements or bytes is filled; statements win if both are.
struct NotACatalogueCase {
  const char* name;
  QStringList statements;  // the downloaded file is made with these; none: the bytes below
  QByteArray bytes;
};
void PrintTo(const NotACatalogueCase& c, std::ostream* os) { *os << c.name; }

class NotACatalogue : public CatalogueDbTest, public ::testing::WithParamInterface<NotACatalogueCase> {};

// The reply itself is faultless, so kRequested is logged, and the refusal has to come from looking
// into the downloaded file before it takes the catalogue's name.
TEST_P(NotACatalogue, IsNotMovedIntoPlace) {
  QByteArray body = GetParam().bytes;
  if (!GetParam().statements.isEmpty()) {
    WriteCatalogue(GetParam().statements, "side.db");
    body = game->Read("side.db");
    plat::DeleteFile("side.db");
  }
  // Guards the table of cases: an entry with neither statements nor bytes would send a length of 0
  // and be refused for that reason instead.
  ASSERT_FALSE(body.isEmpty());
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, "Error! Brakmoor.db download failed: not a catalogue database.",
                                            "Database loaded."}));
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0) << "left empty, so that the next start fetches again";
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));

  // The next start asks again.
  ClearLog();
  // The first load ended with "Database loaded.", so a connection to the empty file may be open;
  // it is dropped as a new start would find it.
  Catalogue.CatalogueDb.reset();
  LoadCatalogue(Options(server.Port()));
  // The first line is enough: it shows that the empty file left behind does not pass for a
  // catalogue. value(0) gives an empty string if nothing was logged, so the test fails instead of
  // reading past the list.
  EXPECT_EQ(LogLines().value(0), kFetchLine);
}

// The cases go from plainly wrong to nearly right. SqliteHeaderOnly has the correct 16-byte
// signature and is filled up to 100 bytes, the length of a SQLite header, so checking the
// signature is not enough. The last three are valid databases that lack a table or the mapfile
// column.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotACatalogue,
    ::testing::Values(
        NotACatalogueCase{"FiveBytes", {}, "hello"}, NotACatalogueCase{"FiveHundredBytes", {}, QByteArray(500, 'x')},
        NotACatalogueCase{"SqliteHeaderOnly", {}, QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0')},
        NotACatalogueCase{"NoCategoriesTable", {kSchema[1]}, {}}, NotACatalogueCase{"NoPk3Table", {kSchema[0]}, {}},
        NotACatalogueCase{
            "Pk3WithoutMapfile", {kSchema[0], "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, name TEXT)"}, {}}),
    [](const ::testing::TestParamInfo<NotACatalogueCase>& info) { return std::string(info.param.name); });

// Unlike DownloadsMissingCatalogue, a file of 0 bytes already exists. That is the state a failed
// download leaves behind, so this is the start that recovers from it.
TEST_F(CatalogueDbTest, DownloadedCatalogueReplacesAnEmptyOne) {
  const QByteArray body = CatalogueBytes();
  ASSERT_TRUE(game->Write("Brakmoor.db", QByteArray()));
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(Selection.CategoryNames[1], "Small");
}

// Replacing Brakmoor.db by a rename would turn the link into a plain file and leave the shared
// file as it was. The test therefore checks both sides: the link still names the same target, and
// the target holds the catalogue.
TEST_F(CatalogueDbTest, ACatalogueThatIsALinkGetsTheDownloadInTheFileItNames) {
  // An empty file shared from elsewhere, named by a link (or a link to a link); a link whose
  // file is still missing gets it made.
  const QByteArray body = CatalogueBytes();
  // The targets are relative to the folder of the link. With "again" the chain is Brakmoor.db,
  // again, shared/catalogue.db. The last target does not exist when the load begins.
  for (const char* target : {"shared/catalogue.db", "again", "shared/missing.db"}) {
    SCOPED_TRACE(target);
    catalogue_testing::ClearLog();
    Catalogue.CatalogueDb.reset();
    // Emptied so that 'Small' at the end of a round must have been read in that round, not in the
    // one before.
    Selection.CategoryNames.fill(QString());
    // symlink fails if the name is taken, so both links of the previous round have to go before
    // they are made anew.
    plat::DeleteFile("Brakmoor.db");
    plat::DeleteFile("again");
    ASSERT_TRUE(game->Write("shared/catalogue.db", QByteArray()));
    ASSERT_EQ(symlink("shared/catalogue.db", "again"), 0);
    ASSERT_EQ(symlink(target, "Brakmoor.db"), 0);
    HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
    LoadCatalogue(Options(server.Port()));
    EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
    // readlink does not terminate what it writes. The zeroed buffer and the size reduced by one
    // make sure that a zero follows the text.
    char text[256] = {};
    EXPECT_EQ(readlink("Brakmoor.db", text, sizeof text - 1), qsizetype(std::strlen(target))) << "still a link";
    EXPECT_STREQ(text, target);
    // "again" is itself a link, so the download belongs in the file at the end of the chain.
    const QString named = QString(target) == "again" ? "shared/catalogue.db" : target;
    EXPECT_EQ(game->Read(named).left(100), body.left(100)) << "the file the link names has the catalogue";
    EXPECT_EQ(game->Read(named).size(), body.size());
    EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
    EXPECT_EQ(Selection.CategoryNames[1], "Small") << "read through the link";
    // Closes the connection before the next round replaces the files under it, and after the last
    // round before the fixture cleans up.
    Catalogue.CatalogueDb.reset();
  }
}

// SQLite keeps -wal and -shm files beside a database in this mode while it is open. Checking the
// download under its .part name can therefore create two more files, and these have to be gone as
// well.
TEST_F(CatalogueDbTest, CatalogueInWalModeIsTaken) {
  WriteCatalogue({"PRAGMA journal_mode=WAL", kSchema[0], kSchema[1], "INSERT INTO categories VALUES (3, 'Wal')"},
                 "side.db");
  const QByteArray body = game->Read("side.db");
  plat::DeleteFile("side.db");
  // Byte 18 of a SQLite header is the write version, 2 for a database in WAL mode. Without this
  // check the test could pass with an ordinary file and prove nothing.
  ASSERT_EQ(body.at(18), 2) << "the file says WAL";
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(Selection.CategoryNames[3], "Wal");
  for (const char* side : {"Brakmoor.db.part", "Brakmoor.db.part-wal", "Brakmoor.db.part-shm"})
    EXPECT_FALSE(plat::FileExists(side)) << side;
}

// ---- slow servers: the real limits, against a server that trickles ----

struct SlowCase {
  const char* name;
  // Filled by position in the cases: the fourth value is how many bytes go out at once, the fifth
  // the size of each later piece, the sixth the pause between pieces in milliseconds. So 50 and
  // 1000 make 50 bytes a second. The seventh, where given, is text repeated without end.
  HttpTestServer::Behaviour behaviour;
  // Empty where the server never completes its head, since kRequested is logged after the head has
  // been accepted.
  QStringList logAfterFetch;
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowServer : public CatalogueDbTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowServer, GivesUpWithinSeconds) {
  HttpTestServer server(GetParam().behaviour);
  CatalogueFetchOptions o;  // the program's own limits
  o.port = server.Port();
  const auto start = std::chrono::steady_clock::now();
  LoadCatalogue(o);
  const auto took = std::chrono::steady_clock::now() - start;
  // A limit on single waits would not be enough. StatusLineByByte sends one byte every 4 s, so its
  // 17-byte status line alone would take over a minute while no wait is longer than 4 s.
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(server.Connections(), 1);
  // For BodyBelowTheMinimumRate this comparison decides, not the time: 500 bytes at 50 a second
  // would be complete after about 10 s, within the 15 s, so the expected "incomplete" line shows
  // that the rate ended it.
  EXPECT_EQ(LinesAfterFetch(), GetParam().logAfterFetch + QStringList{"Database loaded."});
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0);
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
}

// Its length, 40 bytes, is also passed to the server as the number of bytes to send at once, which
// puts the start of the slow part exactly at the body.
const QByteArray kHead500 = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n";
// Three cases stall in the head, in the status line, between header lines and inside one line,
// because a limit on one of these would not stop the others. The fourth stalls in the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlowServer,
    ::testing::Values(
        // One byte every 4 s: each single wait is short, the status line never completes in time.
        SlowCase{"StatusLineByteByByte", {kHead500 + kBody500, true, 0, 0, 1, 4000}, {}},
        // A status line and then header lines without end, a new one every 100 ms.
        SlowCase{"EndlessHeaderLines", {"HTTP/1.1 200 OK\r\n", true, 0, 100, 1, 100, "X-More: yes\r\n"}, {}},
        // A long header line that never ends.
        SlowCase{"EndlessHeaderLine", {"HTTP/1.1 200 OK\r\nX-Long: ", true, 0, 100, 1, 20, QByteArray(200, 'y')}, {}},
        // The head at once, then the body at 50 bytes a second.
        SlowCase{"BodyBelowTheMinimumRate",
                 {kHead500 + kBody500, true, 0, int(kHead500.size()), 50, 1000},
                 {kRequested, "Error! Brakmoor.db download incomplete."}}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.name); });

// The counterpart of SlowServer with the same default limits: a slow transfer that keeps moving
// must not be cut off.
TEST_F(CatalogueDbTest, SlowButSteadyBodyArrives) {
  const QByteArray body = CatalogueBytes(3000);
  // More than two pieces of 20 KiB, so the transfer has to outlast pauses of 2 s in the middle of
  // the body. If the catalogue shrank, the test would no longer cover that.
  ASSERT_GT(body.size(), 40 * 1024);
  const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
  // 20 KiB every 2 s: slow, but above the minimum rate.
  HttpTestServer server({head + body, true, 0, int(head.size()), 20 * 1024, 2000});
  CatalogueFetchOptions o;
  o.port = server.Port();
  LoadCatalogue(o);
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), body);
}

// Esc has to be noticed both while waiting for the head and while receiving the body, so the loop
// runs once for each.
TEST_F(CatalogueDbTest, EscDuringTheDownloadEndsTheProgram) {
  for (const bool inBody : {false, true}) {
    SCOPED_TRACE(inBody ? "in the body" : "in the head");
    plat::DeleteFile("Brakmoor.db");
    // Sends 3 bytes of the status line, or the whole head, and then one byte a second. The reply
    // would take minutes, so the program is sure to be waiting when it looks at the key.
    HttpTestServer server({kHead500 + kBody500, true, 0, inBody ? int(kHead500.size()) : 3, 1, 1000});
    CatalogueFetchOptions o;
    o.port = server.Port();
    // Held down from before the load, so no timing between the test and the download is needed.
    plat::ScriptKeyDown(plat::VK_Escape, true);
    const auto start = std::chrono::steady_clock::now();
    try {
      LoadCatalogue(o);
      ADD_FAILURE() << "Esc did not end the program";
    } catch (const plat::ProcessExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    plat::ScriptKeyDown(plat::VK_Escape, false);
    // The Win32 function of this name also reports a press since the last call. This read, with
    // its result dropped, uses that up so the next round starts with the key untouched.
    plat::GetAsyncKeyState(plat::VK_Escape);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Shows that Esc interrupted a running download and did not merely prevent one.
    EXPECT_EQ(server.Connections(), 1) << "the download had started";
  }
}

// ---- DownloadHost with a port ----

TEST_F(CatalogueDbTest, HostWithPortIsUsedWithThatPort) {
  const QByteArray body = CatalogueBytes();
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});
  for (const QString& host : {QString("127.0.0.1:%1"), QString("localhost:%1")}) {
    SCOPED_TRACE(host.toStdString());
    plat::DeleteFile("Brakmoor.db");
    ClearLog();
    Settings.DownloadHost = host.arg(server.Port());
    // Options names a port where nothing listens, so the load can succeed only if the port in
    // DownloadHost takes its place.
    LoadCatalogue(Options(HttpTestServer::UnusedPort()));
    EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
    // Here the Host header does carry the port, exactly as written in the setting.
    EXPECT_TRUE(server.Request().contains("\r\nHost: " + Settings.DownloadHost.toLatin1() + "\r\n"))
        << server.Request().constData();
  }
  EXPECT_EQ(server.Connections(), 2);
}

// Options carries the port of a running server, so falling back to it would be seen as a
// connection at the end.
TEST_F(CatalogueDbTest, HostWithABadPortIsRefusedWithALine) {
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  const QString port = QString::number(server.Port());
  // No digits, 0, one above the highest port 65535, a letter behind the number, a sign in front of
  // it, and brackets that are not closed or are followed by text. The signs and the trailing
  // letter hold the real port, so a lenient number parser would connect.
  for (const QString& host :
       {QString("127.0.0.1:"), QString("127.0.0.1:0"), QString("127.0.0.1:65536"), QString("127.0.0.1:" + port + "x"),
        QString("127.0.0.1:-" + port), QString("127.0.0.1:+" + port), QString("[127.0.0.1"), QString("[127.0.0.1]x")}) {
    SCOPED_TRACE(host.toStdString());
    ClearLog();
    Settings.DownloadHost = host;
    LoadCatalogue(Options(server.Port()));
    // Brakmoor.db is not deleted between rounds: what a refused round leaves must again count as
    // no catalogue, or the fetch line would be absent from the second round on.
    EXPECT_EQ(LogLines(),
              (QStringList{kFetchLine, "Error! DownloadHost has no valid port: " + host, "Database loaded."}));
  }
  EXPECT_EQ(server.Connections(), 0);
}

// ---- the look-up of a map's row ----

int IndexCount(const QString& file) {
  // Counts the indexes on pk3 through a connection of its own, opened read-only so that counting
  // cannot change the file under test.
  sqlite3* db = nullptr;
  // Stays -1 if opening, preparing or stepping fails, which keeps a failure apart from a table
  // without an index. The INTEGER PRIMARY KEY adds no index entry, so kSchema alone gives 0.
  int n = -1;
  if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'pk3'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    // The statement must be finalized before the close, which otherwise refuses. Finalizing null,
    // after a failed prepare, does nothing.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

// The index covers mapfile and bots, so it is not the plain one on the map name, yet it has to be
// accepted as it is and still find the row.
TEST_F(CatalogueDbTest, ACatalogueWithItsOwnIndexGetsNoOther) {
  WriteCatalogue(kSchema + QStringList{"CREATE INDEX by_name ON pk3 (mapfile, bots)",
                                       "INSERT INTO pk3 VALUES (NULL, 'm', '2', '16')"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(IndexCount(game->File("Brakmoor.db")), 1);
  auto r = Record("m");
  LoadMapFilter(*r, "m");
  EXPECT_EQ(Flags(*r), std::vector<int>{2});
}

// ---- the start: the rows of the maps found, read once ----

class StartTest : public CatalogueDbTest {
 protected:
  // Three maps in the map folder; rows in the catalogue for two of them and for others.
  void WriteMaps() {
    WriteMap("one.pk3", "one", ArenaText("One"));
    WriteMap("sub/Two.pk3", "Two", ArenaText("Two"));
    WriteMap("three.pk3", "three", ArenaText("Three"));
  }
  // 'two' has two rows, whose categories add up to 5 and 9 and whose empty bots leaves 16 in
  // force. 'other' belongs to no map in the folder and must not disturb the list.
  QStringList Rows() const {
    return {"INSERT INTO categories VALUES (3, 'Three'), (7, 'Seven')",
            "INSERT INTO pk3 VALUES (NULL, 'one', '3,7', '40')", "INSERT INTO pk3 VALUES (NULL, 'two', '5', '')",
            "INSERT INTO pk3 VALUES (NULL, 'two', '9', '16')", "INSERT INTO pk3 VALUES (NULL, 'other', '1', '8')"};
  }
  // LoadCatalogue and ScanMaps, as the program starts.
  void Start(const CatalogueFetchOptions& options) {
    // The order matters: the scan takes the filters from the connection that LoadCatalogue opened.
    LoadCatalogue(options);
    ScanMaps();
  }
  // The port has no listener, so a start that tries to fetch gets nothing and the local file is
  // all it can show.
  void Start() { Start(Options(HttpTestServer::UnusedPort())); }
  // The comparison is exact, so the map is asked for as "Two" although its catalogue rows say
  // 'two'. Null if it is not listed.
  std::shared_ptr<TMaps> Map(const QString& pk3name) const {
    for (const auto& r : MapList.Records())
      if (r->pk3name == pk3name) return r;
    return nullptr;
  }
  // "flags/bots" of a map, or "missing".
  QString Filter(const QString& pk3name) const {
    // Examples: "3,7/40" for two flags and 40 bots, "/32" for a map without a row, 32 being the
    // value used when no row gives a positive one.
    const auto r = Map(pk3name);
    if (!r) return "missing";
    QStringList on;
    for (int c : Flags(*r)) on << QString::number(c);
    return on.join(',') + "/" + QString::number(r->bots);
  }
  // The program's state as a new run finds it, the folder kept.
  void Restart() {
    // FreshState has to come first, as the window and settings are set up on top of it. Files
    // stay, so what the next Start shows must have come from the catalogue on disk.
    FreshState();
    EnsureWindow();
    Settings.EtmainPath = game->Path() + "/etmain";
    Settings.MapFolder = "maps";
  }
  // The files SQLite puts beside a database when it writes or works in WAL mode. One of them left
  // after a start means that the start did more than read.
  static QStringList SideFiles() {
    QStringList out;
    for (const char* side : {"Brakmoor.db-journal", "Brakmoor.db-wal", "Brakmoor.db-shm"})
      if (plat::FileExists(side)) out << side;
    return out;
  }
};

struct UntouchedCase {
  const char* name;
  QStringList schema;  // statements before the rows
  bool readOnly;
};
void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class StartLeavesTheFile : public StartTest, public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(StartLeavesTheFile, AsItWas) {
  WriteMaps();
  WriteCatalogue(GetParam().schema + Rows());
  const QString file = game->File("Brakmoor.db");
  if (GetParam().readOnly) {
    // A read-only catalogue makes LoadCatalogue try the download, as
    // ReadOnlyCatalogueIsFetchedButKept shows. Nobody answers here, and the file is then read as
    // it is.
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0444), 0);
  }
  // The bytes, time and index count are taken after the file is finished and its mode set, so any
  // difference later comes from the start.
  const QByteArray before = game->Read("Brakmoor.db");
  const std::optional<QDateTime> modified = plat::FileModified("Brakmoor.db");
  const int indexes = IndexCount(file);

  Start();
  EXPECT_EQ(Filter("one"), "3,7/40");
  EXPECT_EQ(Filter("Two"), "5,9/16") << "the rows of a name accumulate, found by the lower-cased name";
  EXPECT_EQ(Filter("three"), "/32") << "no row";
  EXPECT_EQ(Selection.CategoryNames[7], "Seven");

  // Covers the NoIndex case in particular: the look-up must manage without adding an index of its
  // own to the file.
  EXPECT_EQ(game->Read("Brakmoor.db"), before) << "a start that edits nothing changes no byte";
  EXPECT_EQ(plat::FileModified("Brakmoor.db"), modified);
  EXPECT_EQ(IndexCount(file), indexes);
  EXPECT_EQ(SideFiles(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartLeavesTheFile,
    ::testing::Values(UntouchedCase{"NoIndex", kSchema, false},
                      UntouchedCase{"OwnIndex", kSchema + QStringList{"CREATE INDEX own ON pk3 (mapfile)"}, false},
                      UntouchedCase{"ReadOnly", kSchema, true}),
    [](const ::testing::TestParamInfo<UntouchedCase>& info) { return std::string(info.param.name); });

// A query per map would show up as about 28 more prepared statements with 30 maps than with 2.
TEST_F(StartTest, StatementsDoNotGrowWithTheMaps) {
  WriteCatalogue(kSchema + Rows());
  auto statements = [&](int maps) {
    Restart();
    for (int i = 0; i < maps; ++i) WriteMap(QString("m%1.pk3").arg(i), QString("m%1").arg(i), ArenaText("M"));
    Start();
    EXPECT_EQ(Catalogue.ListedCount, maps);
    const int n = Catalogue.CatalogueDb->PreparedCount();
    // Selecting other maps and refreshing the list ask the catalogue nothing more.
    Selection.SelectedMap.title = QString();
    RefreshMapList();
    // The last map of the list, so selecting it cannot be answered by a selection that was already
    // there.
    SelectMap(maps - 1);
    EXPECT_EQ(Catalogue.CatalogueDb->PreparedCount(), n);
    return n;
  };
  const int few = statements(2);
  const int many = statements(30);
  EXPECT_EQ(many, few);
  EXPECT_LE(few, 2) << "the category names and the rows of every map, one statement each";
}

// Follows edits along two ways: RefreshMapList shows them from the running program, and Restart
// with Start reads them back from the file.
TEST_F(StartTest, EditsShowAtOnceAndSurviveARestart) {
  WriteMaps();
  WriteCatalogue(kSchema + Rows());
  Start();
  EXPECT_EQ(WriteMapRow("three", "2,4", "48"), RowWrite::Inserted);
  // The rows of 'two' held 5 and 9. The update goes by name and reaches both; had it changed just
  // one, the other's category would still be in the flags.
  EXPECT_EQ(WriteMapRow("two", "1", "24"), RowWrite::Updated);
  RefreshMapList();
  EXPECT_EQ(Filter("three"), "2,4/48");
  EXPECT_EQ(Filter("Two"), "1/24") << "both rows of the name were updated";
  EXPECT_EQ(WriteMapRow("three", "", "8"), RowWrite::Updated) << "the row inserted before is found";
  RefreshMapList();
  EXPECT_EQ(Filter("three"), "/8");

  Restart();
  Start();
  EXPECT_EQ(Filter("three"), "/8");
  EXPECT_EQ(Filter("Two"), "1/24");
  EXPECT_EQ(Filter("one"), "3,7/40");
}

// The running program has read a row for 'one' that is gone by the time of the edit. Whether to
// update or insert has to be decided by the file, or the edit would change no row and be lost.
TEST_F(StartTest, ARowTakenAwayMeanwhileIsWrittenAgain) {
  WriteMaps();
  WriteCatalogue(kSchema + Rows());
  Start();
  WriteCatalogue({"DELETE FROM pk3 WHERE mapfile = 'one'"});  // by another program
  EXPECT_EQ(WriteMapRow("one", "6", "32"), RowWrite::Inserted);
  Restart();
  Start();
  // 32 is also the value without a row, so it is flag 6 that proves the row was written.
  EXPECT_EQ(Filter("one"), "6/32");
}

TEST_F(StartTest, EditThatCannotBeWrittenFails) {
  WriteMaps();
  WriteCatalogue(kSchema + Rows());
  Start();
  // No journal can be made beside the file, so no statement can change it (also for root,
  // whom file modes do not stop).
  ASSERT_TRUE(plat::CreateFolder("Brakmoor.db-journal"));
  const QByteArray before = game->Read("Brakmoor.db");
  EXPECT_EQ(WriteMapRow("one", "1", "8"), RowWrite::Failed);
  // 'one' has a row and 'three' has none, so both the update and the insert are seen to fail.
  EXPECT_EQ(WriteMapRow("three", "1", "8"), RowWrite::Failed);
  RefreshMapList();
  // The rows kept in memory may change only after the file has; otherwise the list would show 1/8
  // until the next start.
  EXPECT_EQ(Filter("one"), "3,7/40") << "the list shows what the catalogue holds";
  EXPECT_EQ(Filter("three"), "/32");
  EXPECT_EQ(game->Read("Brakmoor.db"), before);
}

// Another program holds the catalogue: a second connection of its own, in an exclusive
// transaction from before the start.
class LockedCatalogue : public StartTest {
 protected:
  // An exclusive transaction keeps other connections from reading as well as writing.
  // WriteCatalogue must have run before, since it could not change the file afterwards.
  void Lock() {
    ASSERT_EQ(sqlite3_open(QFile::encodeName(game->File("Brakmoor.db")).constData(), &other_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Does nothing if no lock is held, so a test may call it and TearDown may call it again.
  void Unlock() {
    if (!other_) return;
    sqlite3_exec(other_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other_);
    other_ = nullptr;
  }
  // Releases the lock even when a failed ASSERT leaves the test early, and does so before the base
  // class cleans up.
  void TearDown() override {
    Unlock();
    StartTest::TearDown();
  }
  sqlite3* other_ = nullptr;
};

const QString kBusy = "Warning! Local Database is locked by another program: no categories or filters read.";

TEST_F(LockedCatalogue, StartWaitsOnceAndGoesOnWithoutRows) {
  WriteMaps();
  WriteCatalogue(kSchema + Rows());
  Lock();
  CatalogueFetchOptions o = Options(HttpTestServer::UnusedPort());
  o.busyTimeoutMs = 1500;
  const auto start = std::chrono::steady_clock::now();
  Start(o);
  const auto took = std::chrono::steady_clock::now() - start;
  // 1400 of the 1500 ms, which leaves a little room for the timer.
  EXPECT_GE(took, std::chrono::milliseconds(1400)) << "it waited for the lock";
  // The start reads twice, the category names and the map rows. If both waited for the lock it
  // would take at least 3000 ms, so the second must not wait again after the first gave up.
  EXPECT_LT(took, std::chrono::milliseconds(2 * 1500)) << "once";
  EXPECT_EQ(LogCount(kBusy), 1);
  EXPECT_EQ(LogLines().indexOf(kBusy), LogLines().indexOf("Database loaded.") + 1);
  // Compared by its beginning, since the time taken follows.
  EXPECT_TRUE(LogLines().last().startsWith("Result: 3 PK3 found. 3 parsed in")) << LogLines().last().toStdString();
  EXPECT_EQ(Catalogue.ListedCount, 3);
  EXPECT_EQ(Selection.CategoryNames[7], "");
  EXPECT_EQ(Filter("one"), "/32") << "as a catalogue that gives no rows";
  EXPECT_EQ(Filter("Two"), "/32");

  // An edit while the lock is still held fails and changes nothing.
  Catalogue.CatalogueDb->SetBusyTimeout(0);
  EXPECT_EQ(WriteMapRow("one", "5", "16"), RowWrite::Failed);
  RefreshMapList();
  EXPECT_EQ(Filter("one"), "/32");

  // Once the other program lets go, an edit writes as usual: the existing row is updated.
  Unlock();
  // The start could read no rows, yet the result is Updated and not Inserted: the edit looks in
  // the file, so no second row for 'one' appears.
  EXPECT_EQ(WriteMapRow("one", "5", "16"), RowWrite::Updated);
  EXPECT_EQ(WriteMapRow("three", "2", "8"), RowWrite::Inserted);
  RefreshMapList();
  EXPECT_EQ(Filter("one"), "5/16");
  EXPECT_EQ(Filter("three"), "2/8");
  EXPECT_EQ(LogCount(kBusy), 1);
  Restart();
  Start();
  EXPECT_EQ(Filter("one"), "5/16");
  EXPECT_EQ(Filter("three"), "2/8");
  EXPECT_EQ(Selection.CategoryNames[7], "Seven");
}

// Here the names are read before the lock, so the wait falls on the map rows during ScanMaps. It
// too must happen once for all three maps, not once per map.
TEST_F(LockedCatalogue, LockTakenAfterTheCategoryNamesWaitsOnceForTheRows) {
  WriteMaps();
  WriteCatalogue(kSchema + Rows());
  CatalogueFetchOptions o = Options(HttpTestServer::UnusedPort());
  o.busyTimeoutMs = 1000;
  LoadCatalogue(o);
  EXPECT_EQ(Selection.CategoryNames[7], "Seven");
  Lock();
  const auto start = std::chrono::steady_clock::now();
  ScanMaps();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * 1000));
  EXPECT_EQ(LogCount(kBusy), 1);
  EXPECT_EQ(Filter("one"), "/32");
}

TEST_F(CatalogueDbTest, SilentServerAndNoServerEndQuickly) {
  {
    // Accepts the connection and never answers, so it is headTimeoutMs that ends the wait.
    HttpTestServer silent({{}, false});
    const auto start = std::chrono::steady_clock::now();
    LoadCatalogue(Options(silent.Port()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(silent.Connections(), 1);
    EXPECT_EQ(LinesAfterFetch(), QStringList{"Database loaded."});
  }
  // A server that sends its head and then stalls in the body.
  ClearLog();
  plat::DeleteFile("Brakmoor.db");
  {
    // Sends 3 of 500 bytes and then pauses for 10 s, longer than the 5 s that Options allows for
    // the whole body.
    HttpTestServer stalling({"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nabc", true, 10000});
    LoadCatalogue(Options(stalling.Port()));
    EXPECT_EQ(LinesAfterFetch(),
              (QStringList{kRequested, "Error! Brakmoor.db download incomplete.", "Database loaded."}));
    EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0);
  }
  ClearLog();
  plat::DeleteFile("Brakmoor.db");
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, "Database loaded."}));
  ClearLog();
  // Names under .invalid are reserved and never resolve, so this is a failing name look-up and not
  // a refused connection.
  Settings.DownloadHost = "no-such-host.invalid";
  LoadCatalogue(Options(80));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, "Database loaded."}));
}

// Put into the request unchanged, the break would end the Host header and add a line of its own.
// The host is refused before any connection is made.
TEST_F(CatalogueDbTest, HostWithLineBreakIsNotSent) {
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  Settings.DownloadHost = "127.0.0.1\r\nX-Injected: 1";
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, "Database loaded."}));
}

// The server could deliver in both halves, so the connection count tells whether the program chose
// to ask.
TEST_F(CatalogueDbTest, ProbeDecidesWhetherToFetch) {
  const QByteArray body = CatalogueBytes();
  HttpTestServer server({Ok(body, "Content-Length: " + QByteArray::number(body.size()))});

  // A good catalogue: no fetch.
  ASSERT_TRUE(game->Write("Brakmoor.db", body));
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), QStringList{"Database loaded."});
  EXPECT_EQ(server.Connections(), 0);

  // 0 bytes: fetched again.
  ClearLog();
  ASSERT_TRUE(game->Write("Brakmoor.db", QByteArray()));
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), body);
}

// The reply's body is no catalogue either, but the log must give the write error: the target is
// found unwritable first, and the old content stays.
TEST_F(CatalogueDbTest, ReadOnlyCatalogueIsFetchedButKept) {
  const QByteArray old = CatalogueBytes();
  ASSERT_TRUE(game->Write("Brakmoor.db", old));
  ASSERT_EQ(chmod(QFile::encodeName(game->File("Brakmoor.db")).constData(), 0444), 0);
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kCantWrite, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), old);
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  EXPECT_EQ(Selection.CategoryNames[1], "Small") << "the read-only catalogue is still read";
}

TEST_F(CatalogueDbTest, CatalogueThatIsAFolder) {
  ASSERT_TRUE(plat::CreateFolder("Brakmoor.db"));
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kCantWrite, "Error: Local Database not found."}));
  EXPECT_FALSE(Catalogue.CatalogueDb);
  auto r = Record("x");
  (*r->categories)[4] = 1;
  // With no connection just the bots fall back to 32. Compare MissingTablesGiveNoRows, where a
  // connection exists and the flags are reset.
  LoadMapFilter(*r, "x");
  EXPECT_EQ(r->bots, 32);
  EXPECT_EQ(Flags(*r), std::vector<int>{4}) << "without a connection the flags stay";
}

// Valid ids are 1 to 20, so 0, 21 and -3 are skipped and must not write outside or into entry 0.
// The text '7' becomes the number 7 through the column's INTEGER type.
TEST_F(CatalogueDbTest, CategoryNames) {
  WriteCatalogue(kSchema + QStringList{
                               "INSERT INTO categories VALUES (4, 'First'), (1, 'One'), (4, 'Second')",
                               "INSERT INTO categories VALUES (0, 'Zero'), (21, 'Big'), (-3, 'Neg'), (20, 'Twenty')",
                               "INSERT INTO categories VALUES ('7', 'Text seven')",
                           });
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(Selection.CategoryNames[0], "");
  EXPECT_EQ(Selection.CategoryNames[1], "One");
  EXPECT_EQ(Selection.CategoryNames[4], "Second") << "a later row replaces an earlier one";
  EXPECT_EQ(Selection.CategoryNames[7], "Text seven");
  EXPECT_EQ(Selection.CategoryNames[20], "Twenty");
}

struct RowCase {
  const char* name;
  QStringList rows;  // INSERT statements into pk3
  // Given in the map's own spelling; LoadMapFilter lower-cases it for the query.
  QString lookup;    // the name passed to LoadMapFilter
  std::vector<int> flags;
  int bots;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class MapRows : public CatalogueDbTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(MapRows, FillTheRecord) {
  WriteCatalogue(kSchema + GetParam().rows);
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  // Read as the start reads them, all names in one pass, and by the row query of the one name.
  for (const bool onePass : {true, false}) {
    SCOPED_TRACE(onePass ? "one pass" : "row query");
    // The rows of the first round would otherwise answer the second one, and the single-name query
    // would never run.
    Catalogue.MapRows.clear();
    // Two more names go along to show that rows read together are kept apart: in the case NoRow,
    // the row of 'other' must not reach 'm'. Where the look-up is 'm' too, the name is passed
    // twice and has to count once.
    if (onePass) ReadMapRows({GetParam().lookup, "other", "m"});
    auto r = Record(GetParam().lookup);
    for (int i = 0; i < 22; ++i) (*r->categories)[size_t(i)] = 1;  // every earlier flag of 1 to 20 is reset
    LoadMapFilter(*r, GetParam().lookup);
    std::vector<int> expected = GetParam().flags;
    // All 22 flags were set beforehand and the look-up resets 1 to 20, so the expected {3, 7}
    // becomes {0, 3, 7, 21}.
    expected.insert(expected.begin(), 0);  // entries 0 and 21 are left alone
    expected.push_back(21);
    EXPECT_EQ(Flags(*r), expected);
    EXPECT_EQ(r->bots, GetParam().bots);
  }
}

// Together the cases fix the rules. Categories of all rows add up, and parts outside 1 to 20 or
// without a number are dropped: '0,21,99,-1,20, 4,x' gives 4 and 20. For bots the last positive
// value in row order wins, 32 if there is none. The name is lower-cased and then compared as the
// column compares, so a row stored as 'MP_Beach' is found just in the NOCASE table.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapRows,
    ::testing::Values(
        RowCase{"ThreeAndSeven", {"INSERT INTO pk3 VALUES (NULL, 'm', '3,7', '40')"}, "m", {3, 7}, 40},
        RowCase{"EmptyBots", {"INSERT INTO pk3 VALUES (NULL, 'm', '1', '')"}, "m", {1}, 32},
        RowCase{"ZeroBots", {"INSERT INTO pk3 VALUES (NULL, 'm', '1', '0')"}, "m", {1}, 32},
        RowCase{"NegativeBots", {"INSERT INTO pk3 VALUES (NULL, 'm', '', '-8')"}, "m", {}, 32},
        RowCase{"NullValues", {"INSERT INTO pk3 VALUES (NULL, 'm', NULL, NULL)"}, "m", {}, 32},
        RowCase{"TwoRows",
                {"INSERT INTO pk3 VALUES (NULL, 'm', '1,2', '16')", "INSERT INTO pk3 VALUES (NULL, 'm', '5', '')"},
                "m",
                {1, 2, 5},
                16},
        RowCase{"NoRow", {"INSERT INTO pk3 VALUES (NULL, 'other', '1', '8')"}, "m", {}, 32},
        RowCase{"MixedCaseName", {"INSERT INTO pk3 VALUES (NULL, 'mp_beach', '9', '56')"}, "MP_Beach", {9}, 56},
        RowCase{"RowKeyIsExact", {"INSERT INTO pk3 VALUES (NULL, 'MP_Beach', '9', '56')"}, "MP_Beach", {}, 32},
        RowCase{"OutOfRange", {"INSERT INTO pk3 VALUES (NULL, 'm', '0,21,99,-1,20, 4,x', '20')"}, "m", {4, 20}, 20},
        RowCase{"QuoteInName",
                {"INSERT INTO pk3 VALUES (NULL, 'o''brien\"; drop table pk3;--', '6', '8')"},
                "O'Brien\"; DROP TABLE pk3;--",
                {6},
                8},
        RowCase{"IntegerColumns", {"INSERT INTO pk3 VALUES (NULL, 'm', 12, 48)"}, "m", {12}, 48},
        // The catalogue's own index gives the rows of a name in its order: bots as text, so
        // the row with 8 comes last and decides.
        RowCase{"OrderOfTheOwnIndex",
                {"CREATE INDEX by_bots ON pk3 (mapfile, bots)", "INSERT INTO pk3 VALUES (NULL, 'm', '1', '8')",
                 "INSERT INTO pk3 VALUES (NULL, 'm', '2', '16')"},
                "m",
                {1, 2},
                8},
        RowCase{"LastPositiveInTableOrder",
                {"INSERT INTO pk3 VALUES (NULL, 'm', '1', '8')", "INSERT INTO pk3 VALUES (NULL, 'm', '2', '16')",
                 "INSERT INTO pk3 VALUES (NULL, 'm', '3', '0')"},
                "m",
                {1, 2, 3},
                16},
        // A column that compares without regard to case finds a row the program did not write.
        RowCase{"CaselessColumn",
                {"DROP TABLE pk3",
                 "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT COLLATE NOCASE, "
                 "categories TEXT, bots TEXT)",
                 "INSERT INTO pk3 VALUES (NULL, 'MP_Beach', '9', '56')"},
                "mp_beach",
                {9},
                56},
        RowCase{"EmptyName", {"INSERT INTO pk3 VALUES (NULL, '', '4', '24')"}, "", {4}, 24}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// Both tables exist but lack a column the program reads: name in categories, bots in pk3. What is
// there must still be used, so flags 2 and 3 are set while bots takes its default.
TEST_F(CatalogueDbTest, TableLackingColumns) {
  WriteCatalogue({"CREATE TABLE categories (id INTEGER)", "INSERT INTO categories VALUES (3)",
                  "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT)",
                  "INSERT INTO pk3 VALUES (NULL, 'm', '2,3')"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(Selection.CategoryNames[3], "") << "a missing name column reads as empty";
  auto r = Record("m");
  LoadMapFilter(*r, "m");
  EXPECT_EQ(Flags(*r), (std::vector<int>{2, 3}));
  EXPECT_EQ(r->bots, 32);
}

// The file opens, so there is a connection, but neither table can be read. Flag 5, set before, is
// reset as for a map without a row.
TEST_F(CatalogueDbTest, MissingTablesGiveNoRows) {
  WriteCatalogue({"CREATE TABLE other (x)"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_TRUE(LogHas("Database loaded."));
  auto r = Record("m");
  (*r->categories)[5] = 1;
  LoadMapFilter(*r, "m");
  EXPECT_TRUE(Flags(*r).empty());
  EXPECT_EQ(r->bots, 32);
}

TEST_F(CatalogueDbTest, TriggersInTheFileDoNotRun) {
  // A catalogue from elsewhere may carry a trigger; our statements must do only what they say.
  WriteCatalogue(kSchema + QStringList{"CREATE TABLE log (x)",
                                       "CREATE TRIGGER t AFTER UPDATE ON pk3 BEGIN DELETE FROM categories; END",
                                       "INSERT INTO categories VALUES (1, 'One')",
                                       "INSERT INTO pk3 VALUES (NULL, 'm', '1', '8')"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  auto update = Catalogue.CatalogueDb->Prepare("UPDATE pk3 SET categories = ?, bots = ? WHERE mapfile = ?");
  update->BindText(1, "2");
  update->BindText(2, "16");
  update->BindText(3, "m");
  // Stepping is what runs the UPDATE, although it returns no rows. Until the Commit that follows,
  // the change is not final.
  update->NextRow();
  EXPECT_TRUE(Catalogue.CatalogueDb->Commit());
  Selection.CategoryNames.fill(QString());
  auto names = Catalogue.CatalogueDb->Prepare("SELECT * from categories");
  // Had the trigger run, the categories table would be empty and there would be no row to step to.
  ASSERT_TRUE(names->NextRow());
  // Columns count from 0, so 1 is the name, while the parameters bound above count from 1.
  EXPECT_EQ(names->ColumnText(1), "One");
}

}  // namespace
}  // namespace catalogue_testing
