#include "catalogue/catalogue_db.h"

#include <sys/stat.h>

#include <QFile>
#include <chrono>

#include "base/state.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/system/files.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/http_test_server.h"

namespace catalogue_testing {
namespace {

const QString kFetchLine = "Error: Local Database not found or is corrupt. Trying to load Brakmoor.db from internet.";
const QString kRequested = "File requested. Starting to load Brakmoor.db from internet.";
const QString kLoaded = "Brakmoor successfully loaded from internet.";
const QString kCantWrite = "Error! Brakmoor.db can't be written.";

const QStringList kSchema = {
    "CREATE TABLE categories (id INTEGER, name TEXT)",
    "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)",
};

class CatalogueDbTest : public CatalogueTest {
 protected:
  CatalogueFetchOptions Options(int port) const {
    CatalogueFetchOptions o;
    o.port = port;
    o.connectTimeoutMs = 1000;
    o.readTimeoutMs = 400;
    o.totalTimeoutMs = 5000;
    return o;
  }
  // The bytes of a real catalogue with some categories, made in a side file.
  QByteArray CatalogueBytes() {
    WriteCatalogue(kSchema + QStringList{"INSERT INTO categories VALUES (1, 'Small'), (2, 'Large')",
                                         "INSERT INTO pk3 VALUES (NULL, 'supply', '2', '24')"},
                   "side.db");
    return game->Read("side.db");
  }
  static QByteArray Ok(const QByteArray& body, const QByteArray& lengthLine) {
    return "HTTP/1.1 200 OK\r\nServer: test\r\n" + lengthLine + "\r\nConnection: close\r\n\r\n" + body;
  }
  std::shared_ptr<TMaps> Record(const QString& pk3name) {
    auto r = TMaps::New();
    r->pk3name = pk3name;
    CurrentMap = r;
    return r;
  }
  static std::vector<int> Flags(const TMaps& r) {
    std::vector<int> on;
    for (int i = 0; i < 22; ++i)
      if ((*r.categories)[size_t(i)] != 0) on.push_back(i);
    return on;
  }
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

  EXPECT_EQ(server.Request(), QByteArray("GET /et/Brakmoor.db HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "User-Agent: Brakmoor\r\nAccept: */*\r\n\r\n"));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), body);
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  ASSERT_TRUE(CatalogueDb);
  EXPECT_EQ(CategoryNames[1], "Small");
  EXPECT_EQ(CategoryNames[2], "Large");
  auto r = Record("Supply");
  LoadMapFilter(r->pk3name);
  EXPECT_EQ(r->bots, 24);
  EXPECT_EQ(Flags(*r), std::vector<int>{2});
}

struct RefusedCase {
  const char* name;
  QByteArray response;
  const char* logAfterFetch;  // the one line logged between the fetch line and "Database loaded.", or ""
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDownload : public CatalogueDbTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDownload, NeverBecomesTheCatalogue) {
  HttpTestServer server({GetParam().response});
  LoadCatalogue(Options(server.Port()));
  QStringList expected;
  if (*GetParam().logAfterFetch) expected << kRequested << GetParam().logAfterFetch;
  expected << "Database loaded.";
  EXPECT_EQ(LinesAfterFetch(), expected);
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0) << "left empty, so that the next start fetches again";
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  EXPECT_EQ(server.Connections(), 1);
}

const QByteArray kBody500(500, 'x');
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

TEST_F(CatalogueDbTest, TooLargeIsReported) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 501\r\n\r\n" + kBody500 + "x"});
  CatalogueFetchOptions o = Options(server.Port());
  o.maxBodyBytes = 500;
  LoadCatalogue(o);
  EXPECT_EQ(LinesAfterFetch(), (QStringList{"Error! Brakmoor.db download too large.", "Database loaded."}));
  EXPECT_EQ(plat::FileSize("Brakmoor.db"), 0);
}

TEST_F(CatalogueDbTest, ThreeBlanksBeforeTheLengthStillCount) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length:   500\r\n\r\n" + kBody500 + "trailing bytes"});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LinesAfterFetch(), (QStringList{kRequested, kLoaded, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), kBody500) << "exactly the length, nothing behind it";
  // 500 bytes of 'x' are no database: it opens, and its statements give no rows.
  ASSERT_TRUE(CatalogueDb);
  for (int i = 1; i <= 20; ++i) EXPECT_TRUE(CategoryNames[size_t(i)].isEmpty());
}

TEST_F(CatalogueDbTest, SilentServerAndNoServerEndQuickly) {
  {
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
  DownloadHost = "no-such-host.invalid";
  LoadCatalogue(Options(80));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, "Database loaded."}));
}

TEST_F(CatalogueDbTest, HostWithLineBreakIsNotSent) {
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  DownloadHost = "127.0.0.1\r\nX-Injected: 1";
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, "Database loaded."}));
}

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

TEST_F(CatalogueDbTest, ReadOnlyCatalogueIsFetchedButKept) {
  const QByteArray old = CatalogueBytes();
  ASSERT_TRUE(game->Write("Brakmoor.db", old));
  ASSERT_EQ(chmod(QFile::encodeName(game->File("Brakmoor.db")).constData(), 0444), 0);
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kCantWrite, "Database loaded."}));
  EXPECT_EQ(game->Read("Brakmoor.db"), old);
  EXPECT_FALSE(plat::FileExists("Brakmoor.db.part"));
  EXPECT_EQ(CategoryNames[1], "Small") << "the read-only catalogue is still read";
}

TEST_F(CatalogueDbTest, CatalogueThatIsAFolder) {
  ASSERT_TRUE(plat::CreateFolder("Brakmoor.db"));
  HttpTestServer server({Ok(kBody500, "Content-Length: 500")});
  LoadCatalogue(Options(server.Port()));
  EXPECT_EQ(LogLines(), (QStringList{kFetchLine, kRequested, kCantWrite, "Error: Local Database not found."}));
  EXPECT_FALSE(CatalogueDb);
  auto r = Record("x");
  (*r->categories)[4] = 1;
  LoadMapFilter("x");
  EXPECT_EQ(r->bots, 32);
  EXPECT_EQ(Flags(*r), std::vector<int>{4}) << "without a connection the flags stay";
}

TEST_F(CatalogueDbTest, CategoryNames) {
  WriteCatalogue(kSchema + QStringList{
                               "INSERT INTO categories VALUES (4, 'First'), (1, 'One'), (4, 'Second')",
                               "INSERT INTO categories VALUES (0, 'Zero'), (21, 'Big'), (-3, 'Neg'), (20, 'Twenty')",
                               "INSERT INTO categories VALUES ('7', 'Text seven')",
                           });
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(CategoryNames[0], "");
  EXPECT_EQ(CategoryNames[1], "One");
  EXPECT_EQ(CategoryNames[4], "Second") << "a later row replaces an earlier one";
  EXPECT_EQ(CategoryNames[7], "Text seven");
  EXPECT_EQ(CategoryNames[20], "Twenty");
}

struct RowCase {
  const char* name;
  QStringList rows;  // INSERT statements into pk3
  QString lookup;    // the name passed to LoadMapFilter
  std::vector<int> flags;
  int bots;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class MapRows : public CatalogueDbTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(MapRows, FillTheRecord) {
  WriteCatalogue(kSchema + GetParam().rows);
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  auto r = Record(GetParam().lookup);
  for (int i = 0; i < 22; ++i) (*r->categories)[size_t(i)] = 1;  // every earlier flag of 1 to 20 is reset
  LoadMapFilter(GetParam().lookup);
  std::vector<int> expected = GetParam().flags;
  expected.insert(expected.begin(), 0);  // entries 0 and 21 are left alone
  expected.push_back(21);
  EXPECT_EQ(Flags(*r), expected);
  EXPECT_EQ(r->bots, GetParam().bots);
}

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
        RowCase{"IntegerColumns", {"INSERT INTO pk3 VALUES (NULL, 'm', 12, 48)"}, "m", {12}, 48}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogueDbTest, TableLackingColumns) {
  WriteCatalogue({"CREATE TABLE categories (id INTEGER)", "INSERT INTO categories VALUES (3)",
                  "CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT)",
                  "INSERT INTO pk3 VALUES (NULL, 'm', '2,3')"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_EQ(CategoryNames[3], "") << "a missing name column reads as empty";
  auto r = Record("m");
  LoadMapFilter("m");
  EXPECT_EQ(Flags(*r), (std::vector<int>{2, 3}));
  EXPECT_EQ(r->bots, 32);
}

TEST_F(CatalogueDbTest, MissingTablesGiveNoRows) {
  WriteCatalogue({"CREATE TABLE other (x)"});
  LoadCatalogue(Options(HttpTestServer::UnusedPort()));
  EXPECT_TRUE(LogHas("Database loaded."));
  auto r = Record("m");
  (*r->categories)[5] = 1;
  LoadMapFilter("m");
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
  auto update = CatalogueDb->Prepare("UPDATE pk3 SET categories = ?, bots = ? WHERE mapfile = ?");
  update->BindText(1, "2");
  update->BindText(2, "16");
  update->BindText(3, "m");
  update->NextRow();
  EXPECT_TRUE(CatalogueDb->Commit());
  CategoryNames.fill(QString());
  auto names = CatalogueDb->Prepare("SELECT * from categories");
  ASSERT_TRUE(names->NextRow());
  EXPECT_EQ(names->ColumnText(1), "One");
}

}  // namespace
}  // namespace catalogue_testing
