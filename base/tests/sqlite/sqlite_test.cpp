/*
 * Checks what crosses the border between C++ values and SQLite: parameters bound, columns read
 * back, and the errors given when either does not fit. Most tests open a database from the
 * fixture, bind through execute() or a prepared statement, and read the result through
 * query_all(), query_row() or the column readers. Where the stored type matters, the SQL functions
 * typeof() and quote() show what SQLite really holds, so that a faulty bind cannot be hidden by a
 * matching faulty read.
 */
#include "base/sqlite/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "sqlite/sqlite_fixture.hpp"

namespace base::sqlite {
namespace {

namespace fs = std::filesystem;
using sqlite_testing::ok;
using sqlite_testing::SqliteTest;

TEST_F(SqliteTest, EveryTypeRoundTrips) {
  Database db = open();
  // Column n has no declared type, so SQLite stores there whatever is bound, unconverted.
  ASSERT_TRUE(db.exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n)"));
  // The length is given because a string built from the bare literal would stop at the zero byte.
  // The 12 bytes are h, two for the escaped character, llo, the zero and world.
  const std::string text("h\xC3\xA9llo\0world", 12);
  const Blob blob{0x00, 0xFF, 0x00, 0x7F};
  struct Case {
    std::int64_t i;
    double d;
    std::string s;
    Blob b;
  };
  // The integers are the ends of the 64-bit range, and the blobs contain zero bytes, which would
  // cut short anything handled as a C string.
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::min(), -0.5, text, blob},
      {std::numeric_limits<std::int64_t>::max(), 1e300, "", Blob{}},
      {0, 0.0, "x", Blob{0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", c.i, c.d, c.s, c.b, null));
  }
  // The template arguments name the type for each selected column, in order. Sorting by rowid
  // gives back the order of insertion, so row k belongs to cases[k].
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
  // v has no declared type, so no column affinity converts the value and quote(v) shows the type
  // that was bound.
  ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT, v)"));
  std::optional<int> none;
  std::optional<int> some = 7;
  std::array<std::uint8_t, 2> digest{1, 2};
  // A null C string is bound as NULL, not as empty text.
  const char* no_text = nullptr;
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('none', ?)", none));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('some', ?)", some));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('true', ?)", true));
  // Too large for a signed 32-bit integer: bound as one it would come back as -294967296.
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('u32', ?)", std::uint32_t{4000000000u}));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('array', ?)", digest));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('literal', ?)", "abc"));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('nullptr', ?)", no_text));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES ('view', ?)", BlobView{digest}));
  // quote() writes a value as an SQL literal, so one string tells the types apart: 'abc' is text,
  // X'0102' a blob, and NULL and numbers stand bare.
  auto rows = db.query_all<std::string, std::string>("SELECT k, quote(v) FROM t ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::tuple<std::string, std::string>> expected{
      {"none", "NULL"},     {"some", "7"},        {"true", "1"},       {"u32", "4000000000"},
      {"array", "X'0102'"}, {"literal", "'abc'"}, {"nullptr", "NULL"}, {"view", "X'0102'"}};
  EXPECT_EQ(*rows, expected);

  auto stmt = db.prepare("SELECT :a || @b");
  ASSERT_TRUE(stmt);
  // The name is given with its prefix, : or @, as it stands in the SQL.
  ASSERT_TRUE(stmt->bind(":a", "x"));
  ASSERT_TRUE(stmt->bind("@b", std::string("y")));
  ASSERT_EQ(stmt->step(), Step::kRow);
  EXPECT_EQ(stmt->column_text(0), "xy");
  auto unknown = stmt->bind(":c", 1);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("no parameter of that name"), std::string::npos);
}

// Borrowed bytes are read at the step: the row keeps them as they were then, however the buffer
// changes afterwards, and an empty buffer is an empty blob, not NULL.
TEST_F(SqliteTest, BorrowedBytesAreStoredAsTheyWereAtTheStep) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER, v)"));
  auto stmt = db.prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(stmt);
  std::vector<std::uint8_t> buf{1, 2, 3};
  // Round 0 stores 1, 2, 3. The buffer is then refilled, so round 1 stores 9, 8, 7, 6, and round 2
  // borrows the same buffer with length 0.
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(stmt->bind(1, k));
    // Bound afresh in each round: the assign below may reallocate the buffer, and the pointer
    // borrowed before would then dangle.
    ASSERT_TRUE(stmt->bind_borrowed(
        2, BlobView{std::span<const std::uint8_t>(buf.data(), k == 2 ? 0 : buf.size())}));
    ASSERT_EQ(stmt->step(), Step::kDone);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt->reset();
    buf.assign({9, 8, 7, 6});  // a new value in a buffer that may have moved
  }
  // A reset keeps the bindings, so until this call the statement still refers to buf.
  stmt->clear_bindings();
  auto rows = db.query_all<std::int64_t, std::string>("SELECT k, quote(v) FROM t ORDER BY k");
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::tuple<std::int64_t, std::string>> expected{
      {0, "X'010203'"}, {1, "X'09080706'"}, {2, "X''"}};
  EXPECT_EQ(*rows, expected);
}

TEST_F(SqliteTest, RefusesParametersThatDoNotFit) {
  Database db = open();
  // The largest unsigned value is above the signed 64-bit maximum, the widest integer SQLite
  // stores. It is refused instead of wrapping round to -1.
  auto too_big = db.execute("SELECT ?", std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(too_big);
  EXPECT_TRUE(too_big.error().is_mismatch());
  auto too_many = db.execute("SELECT ?", 1, 2);
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message.find("takes 1 parameters but 2 were given"), std::string::npos)
      << too_many.error().message;
  // Too few values are refused as well; SQLite alone would run the statement with the missing one
  // as NULL.
  EXPECT_FALSE(db.execute("SELECT ?, ?", 1));
  auto out_of_range = db.prepare("SELECT ?");
  ASSERT_TRUE(out_of_range);
  // Parameters are numbered from 1, so with a single one, index 2 is out of range.
  EXPECT_EQ(out_of_range->bind(2, 1).error().code, SQLITE_RANGE);
}

TEST_F(SqliteTest, ReadsCheckTheStorageType) {
  Database db = open();
  struct Case {
    const char* sql;
    const char* read_as;
    bool ok;
  };
  // Reads do not convert as SQLite's own column functions would: '12' is no integer and 12 is no
  // text. An integer may be read as a double, NULL needs an optional reader, and narrow types
  // check their range, so 255 fits uint8 but 300 does not, and a bool is 0 or 1.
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
    // Generic because each reader returns a different result type; only the error is kept.
    auto check = [&](const auto& result) {
      if (!result) error = result.error();
    };
    // One of these branches matches each read_as above. A new kind needs a branch here: without
    // one nothing is read, no error is set, and a case expecting success would pass untested.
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
      // A refusal must be a type mismatch, not just some error.
      EXPECT_TRUE(error->is_mismatch()) << error->message;
    }
  }
}

TEST_F(SqliteTest, ErrorMessagesSayWhatFailedAndWhy) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
  // The first SELECT yields no row but gives the column its name; the second supplies the integer.
  // The message can thus be checked for a column called name that does not hold text.
  auto stmt = db.prepare("SELECT name FROM t WHERE 0 UNION SELECT 42");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), Step::kRow);
  EXPECT_EQ(stmt->column_text(0).error().message,
            "reading column 0 (\"name\") as TEXT: it holds INTEGER");
  // The result has one column, so 3 is reported as out of range, not as a mismatch.
  EXPECT_EQ(stmt->column_text(3).error().code, SQLITE_RANGE);

  auto syntax = db.prepare("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().message, "preparing \"SELEC 1\": near \"SELEC\": syntax error");

  ASSERT_TRUE(db.execute("INSERT INTO t (name) VALUES (?)", "a"));
  auto duplicate = db.execute("INSERT INTO t (name) VALUES (?)", "a");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is_constraint());
  // The extended code tells a UNIQUE violation from the other constraints, which share the basic
  // code.
  EXPECT_EQ(duplicate.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  // The SQL is quoted with its placeholder, so the bound value does not appear in the message.
  EXPECT_EQ(duplicate.error().message,
            "running \"INSERT INTO t (name) VALUES (?)\": UNIQUE constraint failed: t.name");

  // SQLite compiles just the first statement of a text, so without this error the second would be
  // dropped silently.
  auto two = db.prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().message.find("more than one statement"), std::string::npos);
  // A trailing comment and blanks are not a second statement, but blanks alone are no statement at
  // all.
  EXPECT_TRUE(db.prepare("SELECT 1; -- a comment\n  "));
  EXPECT_FALSE(db.prepare("   "));
}

TEST_F(SqliteTest, InjectedSqlStaysData) {
  Database db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t (name TEXT)"));
  // Pasted into the SQL text, the quote would end the literal and the DROP would run. Bound, it is
  // an ordinary value, both in the INSERT and in the WHERE below.
  const std::string evil = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db.execute("INSERT INTO t (name) VALUES (?)", evil));
  auto name = db.query_row<std::string>("SELECT name FROM t WHERE name = ?", evil);
  ASSERT_TRUE(name && *name);
  EXPECT_EQ(**name, evil);
  // sqlite_schema lists the tables, so a count of 1 shows that t was not dropped.
  auto count = db.query_row<int>("SELECT count(*) FROM sqlite_schema WHERE name = 't'");
  EXPECT_EQ(ok(std::move(count)), std::optional<int>(1));
}

}  // namespace
}  // namespace base::sqlite
