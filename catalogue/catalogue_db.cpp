#include "catalogue/catalogue_db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/http_fetch.h"
#include "catalogue/map_list.h"
#include "platform/input/keys.h"
#include "platform/net/tcp_stream.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"

namespace {

const QString kCatalogueFile = QStringLiteral("Brakmoor.db");
// The download lands here and becomes the catalogue only once every byte has arrived.
const QString kDownloadFile = QStringLiteral("Brakmoor.db.part");
// More rows than this for one map name are not read.
constexpr int kMaxRowsPerMap = 10000;

// Lets the response head and the body be read through one interface from the same connection. It
// only borrows the stream, which must outlive it.
class TcpSource : public HttpByteSource {
 public:
  explicit TcpSource(plat::TcpStream& s) : s_(s) {}
  int NextByte() override { return s_.ReadByte(); }
  QByteArray NextBytes(qint64 n) override { return s_.Read(n); }

 private:
  plat::TcpStream& s_;
};

// A host name goes into the request line by line; anything outside printable ASCII could
// end the Host line and start another.
bool PlainHostName(const QString& host) {
  if (host.isEmpty()) return false;
  for (QChar c : host)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return false;
  return true;
}

// Esc ends the program during the download as it does during the scan.
void EscTest() {
  if (plat::GetAsyncKeyState(plat::VK_Escape) != 0) plat::EndProcess(0);
}

const QString kRowQuery = QStringLiteral("SELECT * FROM pk3 WHERE mapfile = ?");
// The rows of many map names in one pass: the same comparison as the row query (the column's
// own rules, the catalogue's own index when it has one), the names as one bound JSON array.
const QString kRowsQuery = QStringLiteral("SELECT * FROM pk3 WHERE mapfile IN (SELECT value FROM json_each(?))");
// The names of one pass, as JSON text; more take another pass. Well below the longest value
// a connection takes.
constexpr qsizetype kMaxNamesBytes = qsizetype(1) << 20;

// Whether the file is an SQLite database holding the two tables the program reads.
bool IsCatalogueFile(const QString& path) {
  std::shared_ptr<plat::Database> db = plat::Database::OpenExisting(path);
  if (!db) return false;
  auto names = db->Prepare(QStringLiteral("SELECT * from categories"));
  // The statement is stepped as well as prepared, because some SQLite errors show up only when
  // rows are read. The row itself is not needed, so an empty table passes.
  names->NextRow();
  if (names->Failed() || names->StepFailed()) return false;
  auto rows = db->Prepare(kRowQuery);
  rows->BindText(1, QString());
  rows->NextRow();
  return !rows->Failed() && !rows->StepFailed() && rows->ColumnIndex(QStringLiteral("mapfile")) >= 0;
}

// A catalogue that another program holds locked is read as one that gives no rows; the
// start waits for it once.
void CatalogueIsBusy() {
  if (Catalogue.CatalogueBusy) return;
  Catalogue.CatalogueBusy = true;
  LogLine(QStringLiteral("Warning! Local Database is locked by another program: no categories or filters read."));
}

// Adds one row of a map name as the row look-up reads it: every category the row names
// becomes a flag, and a positive bot count replaces the one before.
void AddRow(TMapRows& rows, const QString& categories, const QString& bots) {
  if (rows.rows >= kMaxRowsPerMap) return;
  rows.rows += 1;
  const int count = TextToInt(bots);
  if (count > 0) rows.bots = count;
  if (categories.isEmpty()) return;
  for (const QString& part : categories.split(QChar(','))) {
    const int n = TextToInt(part);
    if (n >= 1 && n <= kCategoryCount) rows.flags |= quint32(1) << n;
  }
}

// The row look-up of one map key.
TMapRows RowsOf(const QString& key) {
  TMapRows rows;
  if (Catalogue.CatalogueBusy) return rows;
  auto query = Catalogue.CatalogueDb->Prepare(kRowQuery);
  query->BindText(1, key);
  const int categories = query->ColumnIndex(QStringLiteral("categories"));
  const int bots = query->ColumnIndex(QStringLiteral("bots"));
  while (rows.rows < kMaxRowsPerMap && query->NextRow())
    AddRow(rows, query->ColumnText(categories), query->ColumnText(bots));
  if (query->Busy()) {
    CatalogueIsBusy();
    return {};
  }
  rows.read = true;
  return rows;
}

// One pass over the table for the keys: false when the statement cannot be made here.
bool ReadRowsOnce(const QStringList& keys) {
  QJsonArray names;
  for (const QString& key : keys) names.append(key);
  auto query = Catalogue.CatalogueDb->Prepare(kRowsQuery);
  if (query->Busy()) {
    CatalogueIsBusy();
    return true;
  }
  if (query->Failed()) return false;
  query->BindText(1, QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
  const int mapfile = query->ColumnIndex(QStringLiteral("mapfile"));
  const int categories = query->ColumnIndex(QStringLiteral("categories"));
  const int bots = query->ColumnIndex(QStringLiteral("bots"));
  QHash<QString, TMapRows> found;
  for (const QString& key : keys) found.insert(key, TMapRows{});
  while (query->NextRow()) {
    const QString name = query->ColumnText(mapfile);
    auto it = found.find(name);
    // A column that compares without regard to case finds rows under other spellings.
    if (it == found.end()) it = found.find(name.toLower());
    if (it != found.end()) AddRow(*it, query->ColumnText(categories), query->ColumnText(bots));
  }
  if (query->Busy()) {
    CatalogueIsBusy();
    return true;
  }
  // A pass that ends in another error keeps the rows it read: the row query of each name
  // would meet the same damage in the file.
  for (auto it = found.begin(); it != found.end(); ++it) {
    it->read = true;
    Catalogue.MapRows.insert(it.key(), *it);
  }
  return true;
}

void FetchCatalogue(const CatalogueFetchOptions& options) {
  LogLine(QStringLiteral("Error: Local Database not found or is corrupt. Trying to load Brakmoor.db from internet."));
  if (!PlainHostName(Settings.DownloadHost)) return;
  QString host;
  int port = 0;
  if (!SplitDownloadHost(Settings.DownloadHost, options.port, &host, &port)) {
    LogLine(QStringLiteral("Error! DownloadHost has no valid port: ") + Settings.DownloadHost);
    return;
  }
  std::unique_ptr<plat::TcpStream> conn = plat::TcpStream::Connect(host, port, options.connectTimeoutMs, EscTest);
  if (!conn) return;
  conn->SetWaitHook(EscTest);
  conn->SetIoTimeout(std::max(options.headTimeoutMs, options.minRateWindowMs));
  conn->SetDeadline(options.headTimeoutMs);
  const QByteArray request = QByteArrayLiteral("GET /et/Brakmoor.db HTTP/1.1\r\n") +
                             "Host: " + Settings.DownloadHost.toLatin1() + "\r\n" + "User-Agent: Brakmoor\r\n" +
                             "Accept: */*\r\n" + "\r\n";
  if (!conn->WriteAll(request)) return;

  TcpSource source(*conn);
  const qint64 length = ReadCatalogueResponseHead(source);
  if (length <= 0 || conn->TimedOut()) return;
  if (length > options.maxBodyBytes) {
    LogLine(QStringLiteral("Error! Brakmoor.db download too large."));
    return;
  }
  LogLine(QStringLiteral("File requested. Starting to load Brakmoor.db from internet."));

  // A catalogue file that exists but may not be written keeps its contents.
  if (plat::FileExists(kCatalogueFile) && !plat::OpenFile(kCatalogueFile, plat::OpenMode::ReadWrite)) {
    LogLine(QStringLiteral("Error! Brakmoor.db can't be written."));
    return;
  }
  std::unique_ptr<plat::Stream> out = plat::OpenFile(kDownloadFile, plat::OpenMode::Write);
  if (!out) {
    LogLine(QStringLiteral("Error! Brakmoor.db can't be written."));
    return;
  }
  conn->SetDeadline(options.bodyTimeoutMs);
  conn->SetMinimumRate(options.minRateBytes, options.minRateWindowMs);
  qint64 remaining = length;
  bool written = true;
  while (remaining > 0 && written) {
    const QByteArray chunk = source.NextBytes(std::min<qint64>(remaining, 64 * 1024));
    if (chunk.isEmpty()) break;
    written = out->Write(chunk);
    remaining -= chunk.size();
  }
  out->Close();
  out.reset();
  conn->Close();
  if (remaining != 0 || !written) {
    plat::DeleteFile(kDownloadFile);
    LogLine(written ? QStringLiteral("Error! Brakmoor.db download incomplete.")
                    : QStringLiteral("Error! Brakmoor.db can't be written."));
    return;
  }
  if (!IsCatalogueFile(kDownloadFile)) {
    plat::DeleteFile(kDownloadFile);
    LogLine(QStringLiteral("Error! Brakmoor.db download failed: not a catalogue database."));
    return;
  }
  if (!plat::ReplaceFile(kDownloadFile, kCatalogueFile)) {
    plat::DeleteFile(kDownloadFile);
    LogLine(QStringLiteral("Error! Brakmoor.db can't be written."));
    return;
  }
  LogLine(QStringLiteral("Brakmoor successfully loaded from internet."));
}

}  // namespace

void LoadCatalogue() { LoadCatalogue(CatalogueFetchOptions{}); }

void LoadCatalogue(const CatalogueFetchOptions& options) {
  bool fetch = true;
  if (auto probe = plat::OpenFile(kCatalogueFile, plat::OpenMode::ReadWrite)) {
    fetch = probe->Size() == 0;
    probe->Close();
  }
  if (fetch) FetchCatalogue(options);

  // Rows read through an earlier connection are not this one's.
  Catalogue.MapRows.clear();
  Catalogue.CatalogueBusy = false;
  Catalogue.CatalogueDb = plat::Database::Open(kCatalogueFile);
  if (!Catalogue.CatalogueDb) {
    LogLine(QStringLiteral("Error: Local Database not found."));
    return;
  }
  LogLine(QStringLiteral("Database loaded."));
  Catalogue.CatalogueDb->SetBusyTimeout(options.busyTimeoutMs);
  auto names = Catalogue.CatalogueDb->Prepare(QStringLiteral("SELECT * from categories"));
  while (names->NextRow()) {
    const qint64 n = names->ColumnInt(0);
    if (n >= 1 && n <= kCategoryCount) Selection.CategoryNames[size_t(n)] = names->ColumnText(1);
  }
  if (names->Busy()) CatalogueIsBusy();
}

void ReadMapRows(const QStringList& mapNames) {
  if (!Catalogue.CatalogueDb) return;
  QStringList keys;
  QSet<QString> seen;
  qsizetype bytes = 0;
  const auto pass = [&] {
    if (!keys.isEmpty() && !Catalogue.CatalogueBusy && !ReadRowsOnce(keys)) return false;
    keys.clear();
    bytes = 0;
    return true;
  };
  for (const QString& name : mapNames) {
    const QString key = name.toLower();
    if (Catalogue.MapRows.contains(key) || seen.contains(key)) continue;
    seen.insert(key);
    keys.append(key);
    bytes += key.size() * 6 + 3;  // at most this much as JSON
    // The names left unread find their rows through the row look-up of each.
    if (bytes >= kMaxNamesBytes && !pass()) return;
  }
  pass();
}

void LoadMapFilter(TMaps& record, const QString& mapName) {
  if (!Catalogue.CatalogueDb) {
    record.bots = 32;
    return;
  }
  const QString key = mapName.toLower();
  auto it = Catalogue.MapRows.find(key);
  if (it == Catalogue.MapRows.end()) it = Catalogue.MapRows.insert(key, RowsOf(key));
  if (!record.categories) record.categories = std::make_shared<std::vector<int>>(kCategoryCount + 2, 0);
  std::vector<int>& flags = *record.categories;
  if (flags.size() < std::size_t{kCategoryCount} + 2) flags.resize(std::size_t{kCategoryCount} + 2, 0);
  for (int n = 1; n <= kCategoryCount; ++n) flags[size_t(n)] = (it->flags >> n) & 1;
  record.bots = it->bots > 0 ? it->bots : 32;
}

RowWrite WriteMapRow(const QString& mapfile, const QString& categories, const QString& bots) {
  plat::Database* db = Catalogue.CatalogueDb.get();
  if (!db) return RowWrite::Failed;
  bool hasRow = false;
  const auto known = Catalogue.MapRows.constFind(mapfile);
  if (known != Catalogue.MapRows.constEnd() && known->read) {
    hasRow = known->rows > 0;
  } else {
    auto query = db->Prepare(kRowQuery);
    query->BindText(1, mapfile);
    hasRow = query->NextRow();
    if (!hasRow && (query->Failed() || query->StepFailed())) return RowWrite::Failed;
  }
  const auto run = [](const std::shared_ptr<plat::Query>& statement) {
    statement->NextRow();
    return !statement->Failed() && !statement->StepFailed();
  };
  bool written = false;
  if (hasRow) {
    auto update = db->Prepare(QStringLiteral("UPDATE pk3 SET categories = ?, bots = ? WHERE mapfile = ?"));
    update->BindText(1, categories);
    update->BindText(2, bots);
    update->BindText(3, mapfile);
    written = run(update);
    // The rows read at start-up said there was one; another program may have taken it since.
    if (written && db->Changes() == 0) hasRow = false;
  }
  if (!hasRow) {
    auto insert = db->Prepare(QStringLiteral("INSERT INTO pk3 VALUES (NULL, ?, ?, ?)"));
    insert->BindText(1, mapfile);
    insert->BindText(2, categories);
    insert->BindText(3, bots);
    written = run(insert);
  }
  db->Commit();
  if (!written) return RowWrite::Failed;
  TMapRows rows;
  AddRow(rows, categories, bots);
  rows.read = true;
  Catalogue.MapRows.insert(mapfile, rows);
  return hasRow ? RowWrite::Updated : RowWrite::Inserted;
}
