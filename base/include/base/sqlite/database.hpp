#pragma once
// A connection to one SQLite database file (or an in-memory database) with the settings every
// store here relies on: WAL journal, foreign keys enforced, a busy timeout. Parameters are always
// bound, never spliced into SQL.
//
// Threads: a Database and the Statements and Transactions made from it are used from one thread
// at a time. They may move between threads (the blocking pool hands work to any of its threads),
// but two threads must never use one connection at once; open one connection per concurrent user
// instead. A Database is never used on the main thread or a runtime worker.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/sqlite/error.hpp"
#include "base/sqlite/statement.hpp"
#include "base/sqlite/transaction.hpp"

struct sqlite3;

namespace base::sqlite {

struct OpenOptions {
  bool read_only = false;
  // Create the file when it does not exist (ignored when read_only).
  bool create = true;
  // Switch the file to WAL journal mode (a lasting property of the file; ignored when read_only
  // and for in-memory databases).
  bool wal = true;
  // How long to wait for another connection's lock before failing with SQLITE_BUSY.
  int busy_timeout_ms = 5000;
  bool foreign_keys = true;
};

namespace detail {
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};
}  // namespace detail

class Database {
 public:
  // The path is always taken as a file name, never as an SQLite URI or ":memory:".
  static std::expected<Database, SqliteError> open(const std::filesystem::path& path,
                                                   const OpenOptions& options = {});
  // A private database that lives as long as the connection.
  static std::expected<Database, SqliteError> open_in_memory(const OpenOptions& options = {});

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Closes the connection. Statements still alive keep working until they are destroyed; the
  // file is released then. Every later call on this object fails.
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Runs a script of one or more statements without parameters (schemas, migrations).
  std::expected<void, SqliteError> exec(std::string_view script);
  // Prepares exactly one statement; trailing statements are refused rather than ignored.
  std::expected<Statement, SqliteError> prepare(std::string_view sql);
  // The same, prepared once per connection and SQL text and kept until the connection closes,
  // for statements run again and again. A statement still lent out when the same text is asked
  // for again is not shared: the second handle gets a statement of its own.
  std::expected<CachedStatement, SqliteError> cached(std::string_view sql);

  // Prepares, binds the parameters 1..N and runs the statement to its end, ignoring any rows.
  template <Bindable... Ps>
  std::expected<void, SqliteError> execute(std::string_view sql, const Ps&... params);
  // Prepares and binds; the caller steps through the rows.
  template <Bindable... Ps>
  std::expected<Statement, SqliteError> query(std::string_view sql, const Ps&... params);
  // The first row read as Ts (e.g. query_row<std::int64_t, std::string>(sql, id)), or nullopt
  // when there is none.
  template <Readable... Ts, Bindable... Ps>
  std::expected<std::optional<Row<Ts...>>, SqliteError> query_row(std::string_view sql,
                                                                  const Ps&... params);
  // Every row read as Ts.
  template <Readable... Ts, Bindable... Ps>
  std::expected<std::vector<Row<Ts...>>, SqliteError> query_all(std::string_view sql,
                                                                const Ps&... params);

  // BEGIN IMMEDIATE: takes the write lock now, so that a later write in the transaction cannot
  // fail with SQLITE_BUSY half-way. The transaction rolls back unless committed.
  std::expected<Transaction, SqliteError> begin_immediate();
  // BEGIN DEFERRED: a consistent read snapshot; the write lock is taken by the first write.
  std::expected<Transaction, SqliteError> begin_deferred();

  // Runs fn() in an immediate transaction and commits when it returns a value; rolls back when
  // it returns an error. fn returns std::expected<T, E> with E constructible from SqliteError.
  template <class F>
  std::invoke_result_t<F&> with_transaction(F&& fn);

  // Turns the file to WAL and answers the journal mode it has then ("wal" once it took). Turning
  // a file takes it whole and SQLite does not wait for that on the busy timeout: while another
  // connection holds it, this tries again for up to `wait_ms`.
  std::expected<std::optional<std::string>, SqliteError> use_wal(int wait_ms);

  // PRAGMA user_version: the schema version migrations keep.
  std::expected<int, SqliteError> user_version();
  std::expected<void, SqliteError> set_user_version(int version);

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // Whether no transaction is open.
  bool in_autocommit() const;

  // For what this class does not wrap (custom functions, backups).
  sqlite3* native_handle() const { return db_; }

 private:
  explicit Database(sqlite3* db);
  static std::expected<Database, SqliteError> open_with(const std::string& name, int flags,
                                                        const OpenOptions& options, bool in_memory);
  std::expected<Transaction, SqliteError> begin(std::string_view sql);

  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::StatementCache> cache_;
};

// ---- templates ----

template <Bindable... Ps>
std::expected<Statement, SqliteError> Database::query(std::string_view sql, const Ps&... params) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt;
  if (auto bound = stmt->bind_all(params...); !bound) return std::unexpected(bound.error());
  return stmt;
}

template <Bindable... Ps>
std::expected<void, SqliteError> Database::execute(std::string_view sql, const Ps&... params) {
  auto stmt = query(sql, params...);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == Step::kDone) return {};
  }
}

template <Readable... Ts, Bindable... Ps>
std::expected<std::optional<Row<Ts...>>, SqliteError> Database::query_row(std::string_view sql,
                                                                          const Ps&... params) {
  auto stmt = query(sql, params...);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto step = stmt->step();
  if (!step) return std::unexpected(std::move(step.error()));
  if (*step == Step::kDone) return std::optional<Row<Ts...>>{};
  auto row = stmt->template row<Ts...>();
  if (!row) return std::unexpected(std::move(row.error()));
  return std::optional<Row<Ts...>>{std::move(*row)};
}

template <Readable... Ts, Bindable... Ps>
std::expected<std::vector<Row<Ts...>>, SqliteError> Database::query_all(std::string_view sql,
                                                                        const Ps&... params) {
  auto stmt = query(sql, params...);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::vector<Row<Ts...>> rows;
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == Step::kDone) return rows;
    auto row = stmt->template row<Ts...>();
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

template <class F>
std::invoke_result_t<F&> Database::with_transaction(F&& fn) {
  using Result = std::invoke_result_t<F&>;
  static_assert(detail::IsExpected<Result>::value,
                "with_transaction: fn must return std::expected<T, E>");
  using Error = typename Result::error_type;
  static_assert(std::is_constructible_v<Error, SqliteError>,
                "with_transaction: the error type must be constructible from SqliteError");
  auto tx = begin_immediate();
  if (!tx) return std::unexpected(Error(std::move(tx.error())));
  Result result = fn();
  if (!result) return result;  // the transaction rolls back as it goes out of scope
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(Error(std::move(committed.error())));
  }
  return result;
}

}  // namespace base::sqlite
