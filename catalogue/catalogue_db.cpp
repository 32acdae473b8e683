#include "catalogue/catalogue_db.h"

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

std::shared_ptr<plat::Database> CatalogueDb;
std::shared_ptr<plat::Query> CatalogueQuery;

namespace {

const QString kCatalogueFile = QStringLiteral("Brakmoor.db");
// The download lands here and becomes the catalogue only once every byte has arrived.
const QString kDownloadFile = QStringLiteral("Brakmoor.db.part");
// More rows than this for one map name are not read.
constexpr int kMaxRowsPerMap = 10000;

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

// Whether the file is an SQLite database holding the two tables the program reads.
bool IsCatalogueFile(const QString& path) {
  std::shared_ptr<plat::Database> db = plat::Database::OpenExisting(path);
  if (!db) return false;
  auto names = db->Prepare(QStringLiteral("SELECT * from categories"));
  names->NextRow();
  if (names->Failed() || names->StepFailed()) return false;
  auto rows = db->Prepare(kRowQuery);
  rows->BindText(1, QString());
  rows->NextRow();
  return !rows->Failed() && !rows->StepFailed() && rows->ColumnIndex(QStringLiteral("mapfile")) >= 0;
}

// A catalogue may come without an index on the map name; each row query would then read the
// whole table. The index is made in the file once, unless the table has a usable one.
void EnsureRowIndex(plat::Database& db) {
  auto plan = db.Prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + kRowQuery);
  if (plan->Failed()) return;
  bool indexed = false;
  while (plan->NextRow())
    if (plan->ColumnText(3).startsWith(QLatin1String("SEARCH"))) indexed = true;
  if (plan->StepFailed() || indexed) return;
  db.Prepare(QStringLiteral("CREATE INDEX IF NOT EXISTS brakmoor_pk3_mapfile ON pk3 (mapfile)"))->NextRow();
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

  CatalogueDb = plat::Database::Open(kCatalogueFile);
  if (!CatalogueDb) {
    LogLine(QStringLiteral("Error: Local Database not found."));
    return;
  }
  LogLine(QStringLiteral("Database loaded."));
  EnsureRowIndex(*CatalogueDb);
  CatalogueQuery = CatalogueDb->Prepare(QStringLiteral("SELECT * from categories"));
  while (CatalogueQuery->NextRow()) {
    const qint64 n = CatalogueQuery->ColumnInt(0);
    if (n >= 1 && n <= kCategoryCount) Selection.CategoryNames[size_t(n)] = CatalogueQuery->ColumnText(1);
  }
}

int LoadMapFilter(const QString& mapName) {
  if (!CurrentMap) return 0;
  TMaps& record = *CurrentMap;
  if (!CatalogueDb) {
    record.bots = 32;
    return 0;
  }
  CatalogueQuery = CatalogueDb->Prepare(kRowQuery);
  CatalogueQuery->BindText(1, mapName.toLower());
  if (!record.categories) record.categories = std::make_shared<std::vector<int>>(kCategoryCount + 2, 0);
  std::vector<int>& flags = *record.categories;
  if (flags.size() < std::size_t{kCategoryCount} + 2) flags.resize(std::size_t{kCategoryCount} + 2, 0);
  for (int i = 1; i <= kCategoryCount; ++i) flags[size_t(i)] = 0;
  record.bots = 32;
  const int categoriesColumn = CatalogueQuery->ColumnIndex(QStringLiteral("categories"));
  const int botsColumn = CatalogueQuery->ColumnIndex(QStringLiteral("bots"));
  for (int rows = 0; rows < kMaxRowsPerMap && CatalogueQuery->NextRow(); ++rows) {
    const QString categories = CatalogueQuery->ColumnText(categoriesColumn);
    const int bots = TextToInt(CatalogueQuery->ColumnText(botsColumn));
    if (bots > 0) record.bots = bots;
    if (categories.isEmpty()) continue;
    const QStringList parts = categories.split(QChar(','));
    for (size_t i = 0; i < CategorySplit.size(); ++i)
      CategorySplit[i] = i < size_t(parts.size()) ? parts[qsizetype(i)] : QString();
    for (const QString& part : parts) {
      const int n = TextToInt(part);
      if (n >= 1 && n <= kCategoryCount) flags[size_t(n)] = 1;
    }
  }
  return 0;
}
