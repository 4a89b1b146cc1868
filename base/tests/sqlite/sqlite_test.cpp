#include "base/sqlite/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace base::sqlite {
namespace {

namespace fs = std::filesystem;

// The value of a result, failing the test with the error's message when there is none.
template <class T>
T ok(std::expected<T, SqliteError> result) {
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return T{};
  }
  return std::move(*result);
}

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Database open(const OpenOptions& options = {}) {
    auto db = Database::open(dir_ / "test.db", options);
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return std::move(*db);
  }

  fs::path dir_;
};

TEST_F(SqliteTest, EveryTypeRoundTrips) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n)"));
  const std::string text("h\xC3\xA9llo\0world", 12);
  const Blob blob{0x00, 0xFF, 0x00, 0x7F};
  struct Case {
    std::int64_t i;
    double d;
    std::string s;
    Blob b;
  };
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::min(), -0.5, text, blob},
      {std::numeric_limits<std::int64_t>::max(), 1e300, "", Blob{}},
      {0, 0.0, "x", Blob{0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", c.i, c.d, c.s, c.b, null));
  }
  auto rows = db.query_all<std::int64_t, double, std::string, Blob, std::optional<std::string>>(
      "SELECT i, d, s, b, n FROM t ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), std::size(cases));
  for (std::size_t k = 0; k < rows->size(); ++k) {
    auto& [i, d, s, b, n] = (*rows)[k];
    EXPECT_EQ(i, cases[k].i);
    EXPECT_EQ(d, cases[k].d);
    EXPECT_EQ(s, cases[k].s);
    EXPECT_EQ(b, cases[k].b);
    EXPECT_EQ(n, std::nullopt);
  }
  // Empty text and empty blobs stay what they are instead of becoming NULL.
  auto types = db.query_row<std::string, std::string>(
      "SELECT typeof(s), typeof(b) FROM t WHERE i = ?",
      std::int64_t{std::numeric_limits<std::int64_t>::max()});
  ASSERT_TRUE(types && *types);
  EXPECT_EQ(**types, std::make_tuple(std::string("text"), std::string("blob")));
}

TEST_F(SqliteTest, BindsTheOtherParameterForms) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT, v)"));
  std::optional<int> none;
  std::optional<int> some = 7;
  std::array<std::uint8_t, 2> digest{1, 2};
  const char* no_text = nullptr;
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('none', ?)", none));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('some', ?)", some));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('true', ?)", true));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('u32', ?)", std::uint32_t{4000000000u}));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('array', ?)", digest));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('literal', ?)", "abc"));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('nullptr', ?)", no_text));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('view', ?)", BlobView{digest}));
  auto rows = db.query_all<std::string, std::string>("SELECT k, quote(v) FROM t ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::tuple<std::string, std::string>> expected{
      {"none", "NULL"},     {"some", "7"},        {"true", "1"},       {"u32", "4000000000"},
      {"array", "X'0102'"}, {"literal", "'abc'"}, {"nullptr", "NULL"}, {"view", "X'0102'"}};
  EXPECT_EQ(*rows, expected);

  auto stmt = db.prepare("SELECT :a || @b");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind(":a", "x"));
  ASSERT_TRUE(stmt->bind("@b", std::string("y")));
  ASSERT_EQ(stmt->step(), Step::kRow);
  EXPECT_EQ(stmt->column_text(0), "xy");
  auto unknown = stmt->bind(":c", 1);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("no parameter of that name"), std::string::npos);
}

TEST_F(SqliteTest, RefusesParametersThatDoNotFit) {
  Database db = open();
  auto too_big = db.execute("SELECT ?", std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(too_big);
  EXPECT_TRUE(too_big.error().is_mismatch());
  auto too_many = db.execute("SELECT ?", 1, 2);
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message.find("takes 1 parameters but 2 were given"), std::string::npos)
      << too_many.error().message;
  EXPECT_FALSE(db.execute("SELECT ?, ?", 1));
  auto out_of_range = db.prepare("SELECT ?");
  ASSERT_TRUE(out_of_range);
  EXPECT_EQ(out_of_range->bind(2, 1).error().code, SQLITE_RANGE);
}

TEST_F(SqliteTest, ReadsCheckTheStorageType) {
  Database db = open();
  struct Case {
    const char* sql;
    const char* read_as;
    bool ok;
  };
  const Case cases[] = {
      {"SELECT 'abc'", "int64", false},   {"SELECT '12'", "int64", false},
      {"SELECT 1.5", "int64", false},     {"SELECT NULL", "int64", false},
      {"SELECT NULL", "opt_int64", true}, {"SELECT 'abc'", "opt_int64", false},
      {"SELECT 1", "double", true},       {"SELECT 'abc'", "double", false},
      {"SELECT 12", "text", false},       {"SELECT x'61'", "text", false},
      {"SELECT NULL", "text", false},     {"SELECT NULL", "opt_text", true},
      {"SELECT 'a'", "blob", false},      {"SELECT NULL", "opt_blob", true},
      {"SELECT 300", "uint8", false},     {"SELECT 255", "uint8", true},
      {"SELECT -1", "uint32", false},     {"SELECT 2", "bool", false},
      {"SELECT 1", "bool", true},         {"SELECT 1.0", "opt_double", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " as " + c.read_as);
    auto stmt = db.prepare(c.sql);
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt->step(), Step::kRow);
    std::string kind = c.read_as;
    std::optional<SqliteError> error;
    auto check = [&](const auto& result) {
      if (!result) error = result.error();
    };
    if (kind == "int64") check(stmt->column_int64(0));
    if (kind == "opt_int64") check(stmt->column_optional_int64(0));
    if (kind == "double") check(stmt->column_double(0));
    if (kind == "opt_double") check(stmt->column_optional_double(0));
    if (kind == "text") check(stmt->column_text(0));
    if (kind == "opt_text") check(stmt->column_optional_text(0));
    if (kind == "blob") check(stmt->column_blob(0));
    if (kind == "opt_blob") check(stmt->column_optional_blob(0));
    if (kind == "uint8") check(stmt->column<std::uint8_t>(0));
    if (kind == "uint32") check(stmt->column<std::uint32_t>(0));
    if (kind == "bool") check(stmt->column<bool>(0));
    EXPECT_EQ(!error.has_value(), c.ok) << (error ? error->message : "");
    if (error) {
      EXPECT_TRUE(error->is_mismatch()) << error->message;
    }
  }
}

TEST_F(SqliteTest, ErrorMessagesSayWhatFailedAndWhy) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
  auto stmt = db.prepare("SELECT name FROM t WHERE 0 UNION SELECT 42");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), Step::kRow);
  EXPECT_EQ(stmt->column_text(0).error().message,
            "reading column 0 (\"name\") as TEXT: it holds INTEGER");
  EXPECT_EQ(stmt->column_text(3).error().code, SQLITE_RANGE);

  auto syntax = db.prepare("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().message, "preparing \"SELEC 1\": near \"SELEC\": syntax error");

  ASSERT_TRUE(db.execute("INSERT INTO t (name) VALUES (?)", "a"));
  auto duplicate = db.execute("INSERT INTO t (name) VALUES (?)", "a");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is_constraint());
  EXPECT_EQ(duplicate.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(duplicate.error().message,
            "running \"INSERT INTO t (name) VALUES (?)\": UNIQUE constraint failed: t.name");

  auto two = db.prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().message.find("more than one statement"), std::string::npos);
  EXPECT_TRUE(db.prepare("SELECT 1; -- a comment\n  "));
  EXPECT_FALSE(db.prepare("   "));
}

TEST_F(SqliteTest, InjectedSqlStaysData) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (name TEXT)"));
  const std::string evil = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db.execute("INSERT INTO t (name) VALUES (?)", evil));
  auto name = db.query_row<std::string>("SELECT name FROM t WHERE name = ?", evil);
  ASSERT_TRUE(name && *name);
  EXPECT_EQ(**name, evil);
  auto count = db.query_row<int>("SELECT count(*) FROM sqlite_schema WHERE name = 't'");
  EXPECT_EQ(ok(std::move(count)), std::optional<int>(1));
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
  auto count = [&] { return db.query_row<int>("SELECT count(*) FROM t").value().value(); };
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.in_autocommit());
  }
  EXPECT_TRUE(db.in_autocommit());
  EXPECT_EQ(count(), 0);
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->is_open());
    EXPECT_FALSE(tx->commit());
  }
  EXPECT_EQ(count(), 1);
  // A second BEGIN inside a transaction is an error, and the first stays usable.
  {
    auto tx = db.begin_immediate();
    ASSERT_TRUE(tx);
    EXPECT_FALSE(db.begin_immediate());
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(), 2);
}

TEST_F(SqliteTest, WithTransactionCommitsValuesAndRollsBackErrors) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
  auto ok = db.with_transaction([&]() -> std::expected<std::int64_t, SqliteError> {
    if (auto r = db.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
    return db.last_insert_rowid();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 1);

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
  EXPECT_EQ(db.query_all<int>("SELECT v FROM t"), std::vector<int>{1});
  EXPECT_TRUE(db.in_autocommit());
}

TEST_F(SqliteTest, SecondWriterGetsBusyAfterItsTimeout) {
  Database first = open();
  ASSERT_TRUE(first.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"));
  OpenOptions quick;
  quick.busy_timeout_ms = 20;
  Database second = open(quick);

  auto held = first.begin_immediate();
  ASSERT_TRUE(held);
  ASSERT_TRUE(first.execute("INSERT INTO t VALUES (2)"));

  auto blocked = second.begin_immediate();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is_busy());
  EXPECT_EQ(blocked.error().code, SQLITE_BUSY);
  EXPECT_NE(blocked.error().message.find("database is locked"), std::string::npos)
      << blocked.error().message;
  auto write = second.execute("INSERT INTO t VALUES (3)");
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is_busy());
  // WAL lets the reader go on, seeing the last committed state.
  EXPECT_EQ(ok(second.query_row<int>("SELECT count(*) FROM t")), std::optional<int>(1));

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
  auto orphan = db.execute("INSERT INTO message VALUES (?)", "!nowhere");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().extended_code, SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_TRUE(fs::exists(dir_ / "test.db-wal"));

  OpenOptions without;
  without.wal = false;
  without.foreign_keys = false;
  auto other = Database::open(dir_ / "other.db", without);
  ASSERT_TRUE(other);
  EXPECT_EQ(ok(other->query_row<std::string>("PRAGMA journal_mode")),
            std::optional<std::string>("delete"));
}

TEST_F(SqliteTest, Fts5IsAvailable) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE VIRTUAL TABLE doc USING fts5(body)"));
  ASSERT_TRUE(db.execute("INSERT INTO doc (body) VALUES (?)", "the quick brown fox"));
  ASSERT_TRUE(db.execute("INSERT INTO doc (body) VALUES (?)", "lazy dogs sleep"));
  EXPECT_EQ(db.query_all<std::string>("SELECT body FROM doc WHERE doc MATCH ?", "quick"),
            std::vector<std::string>{"the quick brown fox"});
}

TEST_F(SqliteTest, UserVersionChangesAndRowids) {
  {
    Database db = open();
    EXPECT_EQ(db.user_version(), 0);
    ASSERT_TRUE(db.set_user_version(7));
    ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER)"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1), (2), (3)"));
    EXPECT_EQ(db.changes(), 3);
    EXPECT_EQ(db.last_insert_rowid(), 3);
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
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));

  { ASSERT_TRUE(open().exec("CREATE TABLE t (v INTEGER)")); }
  OpenOptions read_only;
  read_only.read_only = true;
  auto db = Database::open(dir_ / "test.db", read_only);
  ASSERT_TRUE(db) << db.error().message;
  auto write = db->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, SQLITE_READONLY);

  EXPECT_FALSE(Database::open(""));
  EXPECT_FALSE(Database::open(dir_ / "no-such-folder" / "x.db"));
}

TEST_F(SqliteTest, RelativePathsAreFileNamesNotUris) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  {
    auto db = Database::open("file:notes.db?mode=memory");
    ASSERT_TRUE(db) << db.error().message;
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
  EXPECT_FALSE(b->prepare("SELECT * FROM t"));
}

TEST_F(SqliteTest, ClosedAndMovedFromDatabasesFailCleanly) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (5)"));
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
  EXPECT_TRUE(tx->rollback());
}

}  // namespace
}  // namespace base::sqlite
