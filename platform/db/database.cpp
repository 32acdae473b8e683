/*
 * Opens SQLite connections and runs prepared statements on them. Both ways of opening end in
 * OpenWith, which puts the same limits on a connection before handing it out. Prepare gives a
 * Query that takes bindings first, then yields rows through NextRow until it is done; nothing
 * resets it, so one Query runs its statement once. Errors come back as flags, false or null. Each
 * Query shares ownership of its Database, so the connection outlives its statements.
 */
#include "platform/db/database.h"

#include <sqlite3.h>

#include <QFile>

#include "platform/system/files.h"

namespace plat {

namespace {
// No catalogue text or row comes near this; a larger one is refused instead of being loaded.
constexpr int kMaxValueBytes = 4 << 20;
constexpr int kMaxSqlBytes = 64 << 10;
constexpr int kDefaultBusyMs = 2000;

// Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517
// (0x205), and 0x205 & 0xff is 5, SQLITE_BUSY.
bool IsBusy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
}  // namespace

std::shared_ptr<Database> Database::Open(const QString& path) {
  return OpenWith(QFile::encodeName(LocalPath(path)), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::shared_ptr<Database> Database::OpenExisting(const QString& path) {
  // Immutable: no lock, journal or WAL side file is made next to it, nor left behind.
  QByteArray uri = "file:";
  for (const char c : QFile::encodeName(LocalPath(path))) {
    // In a URI, '?' starts the parameters, '#' the fragment and '%' an escape, so each is escaped
    // in the path: "a#1.db" becomes "a%231.db".
    if (c == '%' || c == '?' || c == '#')
      uri += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    else
      uri += c;
  }
  return OpenWith(uri + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

std::shared_ptr<Database> Database::OpenWith(const QByteArray& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails, and it must still be closed;
  // closing null does nothing.
  if (rc != SQLITE_OK || !db) {
    sqlite3_close(db);
    return nullptr;
  }
  // The file may come from anywhere: its schema must not run code of its own inside our
  // statements (triggers, views, schema functions), nor make us load huge values.
  int unused = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &unused);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_busy_timeout(db, kDefaultBusyMs);
  // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the object
  // before Prepare calls shared_from_this.
  std::shared_ptr<Database> out(new Database);
  out->db_ = db;
  return out;
}

Database::~Database() { sqlite3_close_v2(static_cast<sqlite3*>(db_)); }

QString Database::LastError() const { return QString::fromUtf8(sqlite3_errmsg(static_cast<sqlite3*>(db_))); }

std::shared_ptr<Query> Database::Prepare(const QString& sql) {
  std::shared_ptr<Query> q(new Query);
  q->owner_ = shared_from_this();  // a statement keeps its connection open
  // Counts attempts, so a statement that fails to compile is included.
  prepared_ += 1;
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db_), text.constData(), int(text.size()), &stmt, &tail);
  // Text that is empty or only a comment gives SQLITE_OK with a null statement. That counts as
  // failed too, through the initial value of failed_.
  if (rc != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    q->busy_ = IsBusy(rc);
    return q;
  }
  q->stmt_ = stmt;
  q->failed_ = false;
  return q;
}

int Database::Changes() const { return sqlite3_changes(static_cast<sqlite3*>(db_)); }

void Database::SetBusyTimeout(int ms) { sqlite3_busy_timeout(static_cast<sqlite3*>(db_), ms); }

bool Database::Commit() {
  auto* db = static_cast<sqlite3*>(db_);
  // Autocommit is on exactly when no transaction is open.
  if (sqlite3_get_autocommit(db)) return true;
  return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// This body runs before the owner_ member is released, so the statement is finalized while its
// connection is still open.
Query::~Query() { sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt_)); }

bool Query::BindText(int index, const QString& value) {
  // Values can be bound only before the first NextRow.
  if (failed_ || onRow_ || done_) return false;
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone once this returns.
  return sqlite3_bind_text(static_cast<sqlite3_stmt*>(stmt_), index, utf8.constData(), int(utf8.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Query::BindInt(int index, qint64 value) {
  if (failed_ || onRow_ || done_) return false;
  return sqlite3_bind_int64(static_cast<sqlite3_stmt*>(stmt_), index, value) == SQLITE_OK;
}

bool Query::BindNull(int index) {
  if (failed_ || onRow_ || done_) return false;
  return sqlite3_bind_null(static_cast<sqlite3_stmt*>(stmt_), index) == SQLITE_OK;
}

bool Query::NextRow() {
  onRow_ = false;
  if (failed_ || done_) return false;
  const int rc = sqlite3_step(static_cast<sqlite3_stmt*>(stmt_));
  if (rc == SQLITE_ROW) {
    onRow_ = true;
    return true;
  }
  // Set after an error as well. Stepping a finished statement again would restart it, so a second
  // NextRow on an insert could add the row twice.
  done_ = true;
  stepFailed_ = rc != SQLITE_DONE;
  busy_ = IsBusy(rc);
  return false;
}

int Query::ColumnCount() const { return failed_ ? 0 : sqlite3_column_count(static_cast<sqlite3_stmt*>(stmt_)); }

int Query::ColumnIndex(const QString& name) const {
  const int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(static_cast<sqlite3_stmt*>(stmt_), i);
    if (c && QString::fromUtf8(c).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

qint64 Query::ColumnInt(int column) const {
  if (!onRow_ || column < 0 || column >= ColumnCount()) return 0;
  return sqlite3_column_int64(static_cast<sqlite3_stmt*>(stmt_), column);
}

QString Query::ColumnText(int column) const {
  if (!onRow_ || column < 0 || column >= ColumnCount()) return {};
  auto* stmt = static_cast<sqlite3_stmt*>(stmt_);
  const unsigned char* t = sqlite3_column_text(stmt, column);
  // An SQL NULL arrives as a null pointer and reads as an empty string.
  if (!t) return {};
  // The byte count is asked for after sqlite3_column_text, since that call may convert the value
  // to UTF-8 and change its length.
  return QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, column));
}

}  // namespace plat
