// The SQLite wrapper's transactions, locking, opening options and lifetimes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/sqlite/sqlite.hpp"
#include "sqlite/sqlite_fixture.hpp"

namespace base::sqlite {
namespace {

namespace fs = std::filesystem;
using sqlite_testing::ok;
using sqlite_testing::SqliteTest;

// The blocks share one table, so the count grows from 0 to 1 to 2 as they pass. The closing brace
// of a block destroys its transaction, and that is what undoes the uncommitted insert of the first
// block.
TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
  // The outer value() unwraps the result and the inner one the optional row; either throws when
  // empty, which fails the test.
  auto count = [&] { return db.query_row<int>("SELECT count(*) FROM t").value().value(); };
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.in_autocommit());
  }
  // SQLite turns autocommit back on when a transaction ends, so this shows that the rollback ran,
  // apart from what the count says.
  EXPECT_TRUE(db.in_autocommit());
  EXPECT_EQ(count(), 0);
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->is_open());
    // The first commit closed the transaction, so a second one is refused, and leaving the scope
    // undoes nothing: the count below is 1.
    EXPECT_FALSE(tx->commit());
  }
  EXPECT_EQ(count(), 1);
  // A second BEGIN inside a transaction is an error, and the first stays usable.
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    // The refused result holds an error and no transaction, so dropping it must not roll back the
    // outer one; the insert and commit that follow prove that.
    EXPECT_FALSE(db.begin_immediate());
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(), 2);
}

TEST_F(SqliteTest, WithTransactionCommitsValuesAndRollsBackErrors) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
  // This local name hides the fixture's ok() for the rest of the test. The lambda spells out its
  // return type because its two returns, an unexpected and a row id, would not deduce to one type.
  auto ok = db.with_transaction([&]() -> std::expected<std::int64_t, SqliteError> {
    if (auto r = db.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
    return db.last_insert_rowid();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 1);

  // An error type of the caller's own, built from a SqliteError when the insert fails and from a
  // plain string when the callback itself gives up.
  struct MyError {
    explicit MyError(SqliteError e) : message(std::move(e.message)) {}
    explicit MyError(std::string m) : message(std::move(m)) {}
    std::string message;
  };
  auto failed = db.with_transaction([&]() -> std::expected<void, MyError> {
    if (auto r = db.execute("INSERT INTO t VALUES (2)"); !r)
      return std::unexpected(MyError(r.error()));
    return std::unexpected(MyError(std::string("changed my mind")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "changed my mind");
  // The 2 was inserted before the callback returned its error, so a lone 1 shows that the insert
  // was undone. A query that failed would compare unequal as well.
  EXPECT_EQ(db.query_all<int>("SELECT v FROM t"), std::vector<int>{1});
  EXPECT_TRUE(db.in_autocommit());
}

TEST_F(SqliteTest, SecondWriterGetsBusyAfterItsTimeout) {
  Database first = open();
  ASSERT_TRUE(first.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"));
  OpenOptions quick;
  // Short, because the refused attempts below may each wait this long for the lock.
  quick.busy_timeout_ms = 20;
  Database second = open(quick);

  // An immediate transaction takes the write lock at BEGIN, so the second connection is already
  // turned away at its own BEGIN, before it writes anything.
  auto held = first.begin_immediate();
  ASSERT_TRUE(held);
  ASSERT_TRUE(first.execute("INSERT INTO t VALUES (2)"));

  auto blocked = second.begin_immediate();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_busy());
  EXPECT_EQ(blocked.error().code, SQLITE_BUSY);
  EXPECT_NE(blocked.error().message.find("database is locked"), std::string::npos)
      << blocked.error().message;
  // A lone INSERT opens a write transaction of its own and so meets the same lock.
  auto write = second.execute("INSERT INTO t VALUES (3)");
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is_busy());
  // WAL lets the reader go on, seeing the last committed state.
  EXPECT_EQ(ok(second.query_row<int>("SELECT count(*) FROM t")), std::optional<int>(1));

  // The commit gives up the write lock; without it the next BEGIN would be busy again.
  ASSERT_TRUE(held->commit());
  auto now = second.begin_immediate();
  ASSERT_TRUE(now) << now.error().message;
  EXPECT_TRUE(now->commit());
}

TEST_F(SqliteTest, OpensWithWalAndForeignKeys) {
  Database db = open();
  EXPECT_EQ(ok(db.query_row<std::string>("PRAGMA journal_mode")),
            std::optional<std::string>("wal"));
  ASSERT_TRUE(
      db.exec("CREATE TABLE room (id TEXT PRIMARY KEY);"
              "CREATE TABLE message (room TEXT NOT NULL REFERENCES room(id));"));
  // No room has this id. SQLite checks REFERENCES only on connections that have foreign keys
  // switched on, so the refusal shows that open() did so.
  auto orphan = db.execute("INSERT INTO message VALUES (?)", "!nowhere");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().extended_code, SQLITE_CONSTRAINT_FOREIGNKEY);
  // Must be checked while db is open: SQLite normally deletes the -wal file when the last
  // connection closes.
  EXPECT_TRUE(fs::exists(dir_ / "test.db-wal"));

  OpenOptions without;
  without.wal = false;
  without.foreign_keys = false;
  // A different file, because WAL mode is recorded in the database itself and test.db already has
  // it. "delete" is SQLite's usual rollback journal.
  auto other = Database::open(dir_ / "other.db", without);
  ASSERT_TRUE(other);
  EXPECT_EQ(ok(other->query_row<std::string>("PRAGMA journal_mode")),
            std::optional<std::string>("delete"));
}

// Connections that open a new file at the same time each find it in WAL: the one that does not
// turn it waits for the one that does.
TEST_F(SqliteTest, OpeningsOfANewFileAtTheSameTimeEachEndInWal) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new file for each round: one that is already in WAL would leave the threads nothing to
    // race for.
    const fs::path file = dir_ / ("at-once-" + std::to_string(round) + ".db");
    constexpr int kOpenings = 4;
    std::latch start(kOpenings);
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::array<std::string, kOpenings> outcome;
    std::vector<std::thread> threads;
    for (int i = 0; i < kOpenings; ++i) {
      threads.emplace_back([&, i] {
        // Holds the threads until all four are here, so that their openings overlap.
        start.arrive_and_wait();
        auto db = Database::open(file);
        if (!db) {
          outcome[static_cast<std::size_t>(i)] = db.error().message;
          return;
        }
        auto mode = db->query_row<std::string>("PRAGMA journal_mode");
        // The result may hold an error and the optional may hold no row, so both are tested before
        // the string is taken.
        outcome[static_cast<std::size_t>(i)] = mode && *mode ? **mode : "no mode";
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& o : outcome) EXPECT_EQ(o, "wal");
  }
}

TEST_F(SqliteTest, Fts5IsAvailable) {
  Database db = open();
  // Fails with an unknown module if the linked SQLite was built without FTS5.
  ASSERT_TRUE(db.exec("CREATE VIRTUAL TABLE doc USING fts5(body)"));
  ASSERT_TRUE(db.execute("INSERT INTO doc (body) VALUES (?)", "the quick brown fox"));
  ASSERT_TRUE(db.execute("INSERT INTO doc (body) VALUES (?)", "lazy dogs sleep"));
  EXPECT_EQ(db.query_all<std::string>("SELECT body FROM doc WHERE doc MATCH ?", "quick"),
            std::vector<std::string>{"the quick brown fox"});
}

TEST_F(SqliteTest, UserVersionChangesAndRowids) {
  {
    // The inner scope closes this connection before the file is opened again. The user version is
    // kept in the file, while the change count and last row id belong to the connection.
    Database db = open();
    EXPECT_EQ(db.user_version(), 0);
    ASSERT_TRUE(db.set_user_version(7));
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1), (2), (3)"));
    EXPECT_EQ(db.changes(), 3);
    EXPECT_EQ(db.last_insert_rowid(), 3);
    // Of 1, 2 and 3, two values are above 1, hence two changes.
    ASSERT_TRUE(db.execute("UPDATE t SET v = 0 WHERE v > ?", 1));
    EXPECT_EQ(db.changes(), 2);
  }
  Database reopened = open();
  EXPECT_EQ(reopened.user_version(), 7);
}

TEST_F(SqliteTest, OpenOptionsAreHonoured) {
  OpenOptions no_create;
  no_create.create = false;
  auto missing = Database::open(dir_ / "missing.db", no_create);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, SQLITE_CANTOPEN);
  EXPECT_NE(missing.error().message.find("missing.db"), std::string::npos);
  // A refused open must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));

  { ASSERT_TRUE(open().exec("CREATE TABLE t (v INTEGER)")); }
  OpenOptions read_only;
  read_only.read_only = true;
  auto db = Database::open(dir_ / "test.db", read_only);
  ASSERT_TRUE(db) << db.error().message;
  // Opening read-only succeeds; the refusal comes with the first write.
  auto write = db->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, SQLITE_READONLY);

  EXPECT_FALSE(Database::open(""));
  // The default options create a missing file, but not a missing folder.
  EXPECT_FALSE(Database::open(dir_ / "no-such-folder" / "x.db"));
}

TEST_F(SqliteTest, RelativePathsAreFileNamesNotUris) {
  const fs::path before = fs::current_path();
  // Relative names resolve against the current folder, so the test moves into its own one, which
  // TearDown removes with the files made here.
  fs::current_path(dir_);
  {
    // Read as a URI, this name would give a database in memory and no file; here it has to be a
    // literal file name. The same goes for SQLite's special name ":memory:" below.
    auto db = Database::open("file:notes.db?mode=memory");
    ASSERT_TRUE(db) << db.error().message;
    // SQLite may put off touching the file until it is used, so a table is made to force it onto
    // the disk.
    ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
    auto memory = Database::open(":memory:");
    ASSERT_TRUE(memory);
    ASSERT_TRUE(memory->exec("CREATE TABLE t (v INTEGER)"));
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(dir_ / "file:notes.db?mode=memory"));
  EXPECT_TRUE(fs::exists(dir_ / ":memory:"));
}

TEST_F(SqliteTest, InMemoryDatabasesArePrivate) {
  auto a = Database::open_in_memory();
  auto b = Database::open_in_memory();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->exec("CREATE TABLE t (v INTEGER)"));
  // Preparing looks up the table in the schema, so its absence shows without a step.
  EXPECT_FALSE(b->prepare("SELECT * FROM t"));
}

TEST_F(SqliteTest, ClosedAndMovedFromDatabasesFailCleanly) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (5)"));
  // The statement and the transaction are made before the move and the close, since the test is
  // about what they can still do afterwards.
  auto stmt = db.prepare("SELECT v FROM t");
  ASSERT_TRUE(stmt);
  auto tx = db.begin_deferred();
  ASSERT_TRUE(tx);
  Database moved = std::move(db);
  auto on_moved = db.prepare("SELECT 1");
  ASSERT_FALSE(on_moved);
  EXPECT_EQ(on_moved.error().code, SQLITE_MISUSE);
  moved.close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_FALSE(moved.exec("SELECT 1"));
  // Statements and transactions keep their connection alive past close.
  ASSERT_EQ(stmt->step(), Step::kRow);
  EXPECT_EQ(stmt->column_int64(0), 5);
  // The statement is still on its row here; SQLite lets a rollback go ahead with a read pending.
  EXPECT_TRUE(tx->rollback());
}

}  // namespace
}  // namespace base::sqlite
