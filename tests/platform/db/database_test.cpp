/*
 * Runs a SQLite wrapper against real files in a temporary folder. Statements follow one path:
 * Prepare compiles the SQL, the Bind calls fill its placeholders, and NextRow runs it, even when
 * it yields no rows. A false NextRow can mean either the end or an error, so the tests tell the
 * two apart with Failed for the prepare and StepFailed for the run. Where locking or commits
 * matter, a second connection to the same file acts as the other party.
 */
#include "platform/db/database.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/temp_folder.h"

namespace {

using plat::Database;

// GoogleTest builds a new fixture for each test, so each starts with its own folder and no
// database left over.
class DatabaseTest : public ::testing::Test {
 protected:
  testing_support::TempFolder folder;
  QString Path(const char* name = "c.db") const { return folder.File(name); }
  // Call it once per test: the CREATE TABLE has no IF NOT EXISTS, so a second call on the same
  // path would fail its expectations.
  std::shared_ptr<Database> Fresh() {
    auto db = Database::Open(Path());
    EXPECT_TRUE(db);
    for (const char* sql : {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"}) {
      auto q = db->Prepare(sql);
      EXPECT_FALSE(q->Failed());
      EXPECT_FALSE(q->NextRow());
      EXPECT_FALSE(q->StepFailed());
    }
    return db;
  }
};

TEST_F(DatabaseTest, OpenCreatesAnEmptyFile) {
  auto db = Database::Open(Path());
  ASSERT_TRUE(db);
  EXPECT_TRUE(QFile::exists(Path()));
  auto q = db->Prepare("SELECT * from categories");
  EXPECT_TRUE(q->Failed()) << "no such table";
  // A query that failed to prepare is still an object that can be called: it has no rows and gives
  // empty text.
  EXPECT_FALSE(q->NextRow());
  EXPECT_EQ(q->ColumnText(0), "");
}

TEST_F(DatabaseTest, OpenExistingReadsOnlyAndMakesNothing) {
  EXPECT_FALSE(Database::OpenExisting(Path("missing.db")));
  EXPECT_FALSE(QFile::exists(Path("missing.db")));
  // In an SQLite URI, ? starts the parameters, # the fragment, and %20 means a space; the second
  // name checks that they are taken literally.
  for (const char* name : {"plain.db", "odd ?#%20 name.db"}) {
    SCOPED_TRACE(name);
    {
      // The scope closes the writer first. Closing the last connection folds the WAL into the
      // database and removes its side files, so any found below would come from the read-only
      // connection.
      auto db = Database::Open(Path(name));
      ASSERT_TRUE(db);
      db->Prepare("PRAGMA journal_mode=WAL")->NextRow();
      db->Prepare("CREATE TABLE t (x)")->NextRow();
      db->Prepare("INSERT INTO t VALUES (7)")->NextRow();
    }
    auto ro = Database::OpenExisting(Path(name));
    ASSERT_TRUE(ro);
    auto q = ro->Prepare("SELECT x FROM t");
    ASSERT_TRUE(q->NextRow());
    EXPECT_EQ(q->ColumnInt(0), 7);
    // The insert is refused when it runs, not when it is prepared.
    auto w = ro->Prepare("INSERT INTO t VALUES (8)");
    EXPECT_FALSE(w->NextRow());
    EXPECT_TRUE(w->StepFailed()) << "read only";
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(QFile::exists(Path(name) + side)) << side;
  }
}

TEST_F(DatabaseTest, BoundValuesRoundTrip) {
  auto db = Fresh();
  auto ins = db->Prepare("INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_FALSE(ins->Failed());
  // Placeholders count from 1, while columns below count from 0.
  EXPECT_TRUE(ins->BindNull(1));
  const QString tricky = QString::fromUtf8("o'brien\"); DROP TABLE t;-- \xe2\x98\xba");
  EXPECT_TRUE(ins->BindText(2, tricky));
  EXPECT_TRUE(ins->BindInt(3, -7));
  EXPECT_FALSE(ins->BindText(4, "too far"));
  EXPECT_FALSE(ins->NextRow());
  EXPECT_FALSE(ins->StepFailed());
  EXPECT_TRUE(db->Commit()) << "no transaction is open: nothing to commit";

  auto sel = db->Prepare("SELECT * FROM t WHERE name = ?");
  sel->BindText(1, tricky);
  ASSERT_TRUE(sel->NextRow());
  EXPECT_EQ(sel->ColumnCount(), 3);
  EXPECT_EQ(sel->ColumnInt(0), 1) << "NULL in the key column: the database assigned it";
  // Column names match regardless of case.
  EXPECT_EQ(sel->ColumnText("NAME"), tricky);
  EXPECT_EQ(sel->ColumnIndex("n"), 2);
  EXPECT_EQ(sel->ColumnIndex("missing"), -1);
  EXPECT_EQ(sel->ColumnText("missing"), "");
  EXPECT_EQ(sel->ColumnText(2), "-7");
  // Index 9 lies past the three columns and reads as 0.
  EXPECT_EQ(sel->ColumnInt(9), 0);
  EXPECT_FALSE(sel->NextRow());
  EXPECT_FALSE(sel->NextRow()) << "stays at the end";
}

TEST_F(DatabaseTest, CommitEndsAnOpenTransaction) {
  auto db = Fresh();
  db->Prepare("BEGIN")->NextRow();
  db->Prepare("INSERT INTO t VALUES (NULL, 'a', 1)")->NextRow();
  EXPECT_TRUE(db->Commit());
  // Another connection sees only committed rows, so a count of 1 proves that the transaction
  // ended.
  auto other = Database::Open(Path());
  auto q = other->Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(q->NextRow());
  EXPECT_EQ(q->ColumnInt(0), 1);
}

TEST_F(DatabaseTest, FileThatIsNoDatabase) {
  ASSERT_TRUE(folder.Write("c.db", QByteArray(4096, '\x5a')));
  auto db = Database::Open(Path());
  // SQLite reads the file header on first use, so the bad content shows up in the query, not in
  // Open.
  ASSERT_TRUE(db) << "it opens";
  auto q = db->Prepare("SELECT * FROM pk3");
  EXPECT_FALSE(q->NextRow());
}

TEST_F(DatabaseTest, FolderGivesNoConnection) {
  EXPECT_FALSE(Database::Open(folder.Path()));
  EXPECT_FALSE(Database::Open(folder.File("missing/dir/c.db")));
}

TEST_F(DatabaseTest, QueryKeepsItsConnection) {
  std::shared_ptr<plat::Query> q;
  {
    auto db = Fresh();
    db->Prepare("INSERT INTO t VALUES (NULL, 'kept', 1)")->NextRow();
    q = db->Prepare("SELECT name FROM t");
  }
  // The local db pointer is gone here; the query itself must keep the connection alive.
  ASSERT_TRUE(q->NextRow());
  EXPECT_EQ(q->ColumnText(0), "kept");
}

TEST_F(DatabaseTest, SchemaCannotRunCode) {
  auto db = Fresh();
  db->Prepare("CREATE TABLE log (x)")->NextRow();
  db->Prepare("CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (1); END")->NextRow();
  db->Prepare("CREATE VIEW v AS SELECT * FROM t")->NextRow();
  // With triggers on, this insert would add a row to log.
  db->Prepare("INSERT INTO t VALUES (NULL, 'a', 1)")->NextRow();
  auto q = db->Prepare("SELECT count(*) FROM log");
  ASSERT_TRUE(q->NextRow());
  EXPECT_EQ(q->ColumnInt(0), 0) << "triggers do not fire";
  EXPECT_TRUE(db->Prepare("SELECT * FROM v")->Failed()) << "views are not used";
  EXPECT_TRUE(db->Prepare("SELECT load_extension('x')")->Failed() ||
              !db->Prepare("SELECT load_extension('x')")->NextRow());
}

TEST_F(DatabaseTest, HugeValuesAreRefused) {
  auto db = Fresh();
  auto ins = db->Prepare("INSERT INTO t VALUES (NULL, ?, 1)");
  // 5 << 20 is 5,242,880 characters; the bind itself refuses them.
  EXPECT_FALSE(ins->BindText(1, QString(5 << 20, 'x')));
}

TEST_F(DatabaseTest, LockedByAnotherConnectionIsBusyAfterTheTimeout) {
  auto db = Fresh();
  db->Prepare("INSERT INTO t VALUES (NULL, 'a', 1)")->NextRow();
  auto other = Database::Open(Path());
  // An exclusive transaction keeps readers out as well, until the Commit below.
  other->Prepare("BEGIN EXCLUSIVE")->NextRow();
  other->Prepare("INSERT INTO t VALUES (NULL, 'b', 2)")->NextRow();

  // A fresh connection must read the schema first: its prepare is what waits.
  auto fresh = Database::Open(Path());
  fresh->SetBusyTimeout(0);
  auto q = fresh->Prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(q->Busy());
  EXPECT_TRUE(q->Failed());
  EXPECT_FALSE(q->NextRow());
  // A connection that knows the schema prepares, and its step is what fails.
  db->SetBusyTimeout(0);
  auto read = db->Prepare("SELECT count(*) FROM t");
  EXPECT_FALSE(read->Failed());
  EXPECT_FALSE(read->NextRow());
  EXPECT_TRUE(read->StepFailed());
  EXPECT_TRUE(read->Busy());

  EXPECT_TRUE(other->Commit());
  auto again = db->Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(again->NextRow());
  EXPECT_EQ(again->ColumnInt(0), 2);
  EXPECT_FALSE(again->Busy());
  EXPECT_FALSE(db->Prepare("SELECT * FROM missing")->Busy()) << "an ordinary failure is not busy";
}

TEST_F(DatabaseTest, ChangesAndPreparedCount) {
  auto db = Fresh();
  // Taken after Fresh, whose own CREATE TABLE is thus left out of the difference.
  const int before = db->PreparedCount();
  db->Prepare("INSERT INTO t VALUES (NULL, 'a', 1), (NULL, 'a', 2), (NULL, 'b', 3)")->NextRow();
  EXPECT_EQ(db->Changes(), 3);
  auto update = db->Prepare("UPDATE t SET n = 0 WHERE name = ?");
  update->BindText(1, "a");
  update->NextRow();
  EXPECT_EQ(db->Changes(), 2);
  update = db->Prepare("UPDATE t SET n = 0 WHERE name = ?");
  update->BindText(1, "none");
  update->NextRow();
  // An update that matches nothing gives 0 rather than leaving the earlier 2.
  EXPECT_EQ(db->Changes(), 0);
  // One insert and two updates: preparing the same text again counts again.
  EXPECT_EQ(db->PreparedCount(), before + 3);
}

}  // namespace
