#pragma once
// A SQLite database connection. Statement text is fixed by the program; every value from
// outside goes in as a bound parameter.
#include <QByteArray>
#include <QString>
#include <memory>

namespace plat {

class Query;

class Database : public std::enable_shared_from_this<Database> {
 public:
  // Opens for reading and writing, creating an empty database file when none exists.
  // Null when no connection results. A file that is no database still opens; its
  // statements then fail and give no rows.
  static std::shared_ptr<Database> Open(const QString& path);
  // Opens an existing file for reading only, creating nothing. Null when it cannot be opened.
  static std::shared_ptr<Database> OpenExisting(const QString& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A prepared statement; check Query::Failed() for a statement that did not compile
  // (it then binds nothing and gives no rows).
  std::shared_ptr<Query> Prepare(const QString& sql);
  // Ends an open transaction. Without one, every statement took effect as it completed,
  // and this does nothing. False when a commit was needed and failed.
  bool Commit();
  // How long a statement waits for a lock that another connection holds before it fails
  // as busy (2 s unless set).
  void SetBusyTimeout(int ms);
  // Rows that the last update, insert or delete of this connection changed.
  int Changes() const;
  // Statements prepared on this connection so far.
  int PreparedCount() const { return prepared_; }
  QString LastError() const;

 private:
  Database() = default;
  static std::shared_ptr<Database> OpenWith(const QByteArray& name, int flags);
  void* db_ = nullptr;
  int prepared_ = 0;
  friend class Query;
};

class Query {
 public:
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Failed() const { return failed_; }
  // True when the statement could not be prepared or run because another connection held
  // the database locked for longer than the busy timeout.
  bool Busy() const { return busy_; }
  // Parameters are numbered from 1. False when the index is out of range or the statement failed.
  bool BindText(int index, const QString& value);
  bool BindInt(int index, qint64 value);
  bool BindNull(int index);

  // Runs the statement up to its next row: true when a row is there. A statement without
  // result rows (update, insert) runs to completion on the first call and returns false.
  bool NextRow();
  // True when the last NextRow ended with an error rather than at the end of the rows.
  bool StepFailed() const { return stepFailed_; }

  int ColumnCount() const;
  // -1 when the result has no column of that name (names compared without regard to case).
  int ColumnIndex(const QString& name) const;
  // Column values of the current row; 0 or "" outside a row or the column range.
  qint64 ColumnInt(int column) const;
  QString ColumnText(int column) const;
  QString ColumnText(const QString& name) const { return ColumnText(ColumnIndex(name)); }

 private:
  friend class Database;
  Query() = default;
  std::shared_ptr<Database> owner_;  // keeps the connection open while the statement lives
  void* stmt_ = nullptr;
  bool failed_ = true;
  bool onRow_ = false;
  bool done_ = false;
  bool stepFailed_ = false;
  bool busy_ = false;
};

}  // namespace plat
