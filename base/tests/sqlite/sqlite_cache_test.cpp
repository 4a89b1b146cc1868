// The connection's statement cache: what a statement lent by it may carry over to the next user.
// (A statement the cache cannot lend throws from value(), which fails the test.)
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "base/sqlite/sqlite.hpp"
#include "sqlite/sqlite_fixture.hpp"

namespace base::sqlite {
namespace {

using sqlite_testing::ok;
using sqlite_testing::SqliteTest;

std::int64_t count(Database& db) {
  auto n = db.cached("SELECT COUNT(*) FROM t");
  if (!n) {
    ADD_FAILURE() << n.error().message;
    return -1;
  }
  if (ok((*n)->step()) != Step::kRow) return -1;
  return ok((*n)->column_int64(0));
}

TEST_F(SqliteTest, ACachedStatementIsPreparedOnceAndComesBackClean) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT NOT NULL)"));
  const char* insert = "INSERT INTO t (v) VALUES (?1)";
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = db.cached(insert).value();
    EXPECT_TRUE(stmt.execute("a"));
    first = sqlite3_next_stmt(db.native_handle(), nullptr);
  }
  {
    auto stmt = db.cached(insert).value();
    EXPECT_EQ(sqlite3_next_stmt(db.native_handle(), nullptr), first);
    // A failed write (NULL into NOT NULL) leaves nothing behind for the next one.
    EXPECT_FALSE(stmt.execute(null));
  }
  {
    auto stmt = db.cached(insert).value();
    EXPECT_TRUE(stmt.execute("b"));
  }
  // Its bindings were cleared: a parameter the next user leaves out is NULL, not the last value.
  {
    auto stmt = db.cached("SELECT ?1").value();
    ASSERT_TRUE(stmt->bind(1, "stale"));
    ASSERT_EQ(ok(stmt->step()), Step::kRow);
  }
  {
    auto stmt = db.cached("SELECT ?1").value();
    ASSERT_EQ(ok(stmt->step()), Step::kRow);
    EXPECT_EQ(stmt->column_type(0), ColumnType::kNull);
  }
  EXPECT_EQ(count(db), 2);
  // The failed write holds no lock: another connection writes at once.
  OpenOptions quick;
  quick.busy_timeout_ms = 0;
  Database other = open(quick);
  EXPECT_TRUE(other.execute(insert, "c"));
}

TEST_F(SqliteTest, AStatementLeftHalfReadKeepsNoSnapshot) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a'), ('b')"));
  {
    auto rows = db.cached("SELECT v FROM t").value();
    ASSERT_EQ(ok(rows->step()), Step::kRow);
  }
  // Had the statement gone back unreset, its read transaction would keep this connection on
  // the snapshot from before the other connection's write.
  Database other = open();
  ASSERT_TRUE(other.execute("INSERT INTO t VALUES ('c')"));
  EXPECT_EQ(count(db), 3);
}

TEST_F(SqliteTest, ACachedStatementFollowsASchemaChange) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v TEXT)"));
  ASSERT_TRUE(db.cached("INSERT INTO t (v) VALUES (?1)").value().execute("old"));
  // Another connection makes the table anew with other columns: the cached statement is
  // prepared again for it instead of writing by the old layout.
  Database other = open();
  ASSERT_TRUE(other.exec(
      "DROP TABLE t; CREATE TABLE t (id INTEGER PRIMARY KEY, tag TEXT DEFAULT 'new', v TEXT)"));
  ASSERT_TRUE(db.cached("INSERT INTO t (v) VALUES (?1)").value().execute("x"));
  auto row = ok(other.query_row<std::string, std::string>("SELECT tag, v FROM t"));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, std::make_tuple(std::string("new"), std::string("x")));
  // Dropped for good, the statement fails cleanly, and works again once the table is back.
  ASSERT_TRUE(other.exec("DROP TABLE t"));
  EXPECT_FALSE(db.cached("INSERT INTO t (v) VALUES (?1)").value().execute("y"));
  ASSERT_TRUE(other.exec("CREATE TABLE t (v TEXT)"));
  EXPECT_TRUE(db.cached("INSERT INTO t (v) VALUES (?1)").value().execute("z"));
  EXPECT_EQ(count(db), 1);
}

TEST_F(SqliteTest, EachConnectionAndEachUserHasAStatementOfItsOwn) {
  Database a = open();
  ASSERT_TRUE(a.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2)"));
  Database b = open();
  const char* select = "SELECT v FROM t ORDER BY v";
  // The same text on two connections, and twice at once on one (a read inside a read): four
  // statements, each stepping on its own.
  auto outer_a = a.cached(select).value();
  auto outer_b = b.cached(select).value();
  ASSERT_EQ(ok(outer_a->step()), Step::kRow);
  ASSERT_EQ(ok(outer_b->step()), Step::kRow);
  {
    auto inner = a.cached(select).value();
    ASSERT_EQ(ok(inner->step()), Step::kRow);
    EXPECT_EQ(ok(inner->column_int64(0)), 1);
  }
  ASSERT_EQ(ok(outer_a->step()), Step::kRow);
  EXPECT_EQ(ok(outer_a->column_int64(0)), 2);
  // A handle outlives its connection's close: it keeps working and is finalised when it goes;
  // the other connection is untouched, and the closed one lends nothing more.
  a.close();
  EXPECT_EQ(ok(outer_a->step()), Step::kDone);
  auto refused = a.cached(select);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, SQLITE_MISUSE);
  ASSERT_EQ(ok(outer_b->step()), Step::kRow);
  EXPECT_EQ(ok(outer_b->column_int64(0)), 2);
}

}  // namespace
}  // namespace base::sqlite
