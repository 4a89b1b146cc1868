#include "base/sqlite/database.hpp"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <unordered_map>

#include "sqlite/internal.hpp"

namespace base::sqlite {
namespace {

SqliteError closed_error(std::string_view what) {
  return internal::own_error(SQLITE_MISUSE, std::string(what), "the database is closed");
}

bool only_whitespace_or_comments(sqlite3* db, const char* tail) {
  // Preparing the rest tells whether it holds another statement; comments and blanks prepare to
  // nothing.
  while (tail != nullptr && *tail != '\0') {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &next, &rest) != SQLITE_OK) return false;
    if (next != nullptr) {
      sqlite3_finalize(next);
      return false;
    }
    if (rest == tail) break;
    tail = rest;
  }
  return true;
}

}  // namespace

namespace detail {

// The statements of one connection that are not lent out, by their SQL text. It outlives the
// connection while a handle still holds it; `open` then tells the handle to finalise its
// statement rather than give it back.
struct StatementCache {
  // More distinct texts than any store here runs; past it a returned statement is finalised.
  static constexpr std::size_t kCapacity = 64;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Statement, Hash, std::equal_to<>> idle;
  bool open = true;
};

}  // namespace detail

CachedStatement::CachedStatement(std::shared_ptr<detail::StatementCache> cache, std::string sql,
                                 Statement stmt)
    : cache_(std::move(cache)), sql_(std::move(sql)), stmt_(std::move(stmt)) {}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : cache_(std::move(other.cache_)),
      sql_(std::move(other.sql_)),
      stmt_(std::exchange(other.stmt_, std::nullopt)) {}

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    give_back();
    cache_ = std::move(other.cache_);
    sql_ = std::move(other.sql_);
    stmt_ = std::exchange(other.stmt_, std::nullopt);
  }
  return *this;
}

CachedStatement::~CachedStatement() {
  give_back();
}

void CachedStatement::give_back() {
  if (!stmt_) return;
  stmt_->reset();
  stmt_->clear_bindings();
  // try_emplace leaves the statement alone when the text is cached already (a second handle of
  // the same text); it is finalised with this handle then.
  if (cache_->open && cache_->idle.size() < detail::StatementCache::kCapacity) {
    cache_->idle.try_emplace(std::move(sql_), std::move(*stmt_));
  }
  stmt_.reset();
}

Database::Database(sqlite3* db) : db_(db), cache_(std::make_shared<detail::StatementCache>()) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() {
  close();
}

void Database::close() {
  // close_v2 defers the real close until the last Statement is finalised, so the order in which
  // a Database and its Statements are destroyed does not matter. The cached ones go first.
  if (cache_) {
    cache_->open = false;
    cache_->idle.clear();
    cache_.reset();
  }
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

std::expected<Database, SqliteError> Database::open(const std::filesystem::path& path,
                                                    const OpenOptions& options) {
  if (path.empty()) {
    return std::unexpected(
        internal::own_error(SQLITE_CANTOPEN, "opening a database", "the path is empty"));
  }
  // SQLite reads "file:..." as a URI and ":memory:" as an in-memory database; "./" keeps a
  // relative name a plain file name.
  std::string name = path.string();
  if (path.is_relative()) name = "./" + name;
  int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
  if (options.read_only) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
  }
  return open_with(name, flags, options, false);
}

std::expected<Database, SqliteError> Database::open_in_memory(const OpenOptions& options) {
  int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_MEMORY |
              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  return open_with(":memory:", flags, options, true);
}

std::expected<Database, SqliteError> Database::open_with(const std::string& name, int flags,
                                                         const OpenOptions& options,
                                                         bool in_memory) {
  const std::string what = in_memory ? "opening an in-memory database" : "opening \"" + name + "\"";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // The handle exists even when opening failed, and is closed by `db` in every case.
  Database db(raw);
  if (rc != SQLITE_OK) return std::unexpected(internal::error_from(raw, rc, what));
  sqlite3_extended_result_codes(raw, 1);

  rc = sqlite3_busy_timeout(raw, options.busy_timeout_ms < 0 ? 0 : options.busy_timeout_ms);
  if (rc != SQLITE_OK) return std::unexpected(internal::error_from(raw, rc, what));

  auto fail = [&](SqliteError error) {
    error.message = what + ": " + error.message;
    return std::unexpected(std::move(error));
  };
  if (auto fk =
          db.exec(options.foreign_keys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
      !fk) {
    return fail(std::move(fk.error()));
  }
  if (options.wal && !options.read_only && !in_memory) {
    auto mode = db.use_wal(options.busy_timeout_ms);
    if (!mode) return fail(std::move(mode.error()));
    if (!*mode || **mode != "wal") {
      return std::unexpected(internal::own_error(
          SQLITE_ERROR, what, "the journal mode stayed \"" + mode->value_or("") + "\", not WAL"));
    }
  }
  return db;
}

std::expected<void, SqliteError> Database::exec(std::string_view script) {
  if (db_ == nullptr) return std::unexpected(closed_error("running a script"));
  char* message = nullptr;
  int rc = sqlite3_exec(db_, std::string(script).c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    SqliteError error = internal::error_from(db_, rc, "running " + internal::quote_sql(script));
    if (message != nullptr) {
      error.message = "running " + internal::quote_sql(script) + ": " + message;
    }
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

std::expected<Statement, SqliteError> Database::prepare(std::string_view sql) {
  const std::string what = "preparing " + internal::quote_sql(sql);
  if (db_ == nullptr) return std::unexpected(closed_error(what));
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  std::string text(sql);
  int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()) + 1, &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(internal::error_from(db_, rc, what));
  Statement stmt(raw);
  if (raw == nullptr) {
    return std::unexpected(internal::own_error(SQLITE_MISUSE, what, "there is no statement"));
  }
  if (!only_whitespace_or_comments(db_, tail)) {
    return std::unexpected(internal::own_error(
        SQLITE_MISUSE, what, "it holds more than one statement; run scripts with exec"));
  }
  return stmt;
}

std::expected<CachedStatement, SqliteError> Database::cached(std::string_view sql) {
  if (db_ == nullptr) {
    return std::unexpected(closed_error("preparing " + internal::quote_sql(sql)));
  }
  if (auto it = cache_->idle.find(sql); it != cache_->idle.end()) {
    auto node = cache_->idle.extract(it);
    return CachedStatement(cache_, std::move(node.key()), std::move(node.mapped()));
  }
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return CachedStatement(cache_, std::string(sql), std::move(*stmt));
}

std::expected<Transaction, SqliteError> Database::begin(std::string_view sql) {
  if (db_ == nullptr) return std::unexpected(closed_error("beginning a transaction"));
  // The three statements come from the cache: a store begins a transaction for every write.
  auto commit = cached("COMMIT");
  if (!commit) return std::unexpected(std::move(commit.error()));
  auto rollback = cached("ROLLBACK");
  if (!rollback) return std::unexpected(std::move(rollback.error()));
  Transaction tx(std::move(*commit), std::move(*rollback));
  auto begin = cached(sql);
  if (!begin) {
    tx.release();
    return std::unexpected(std::move(begin.error()));
  }
  if (auto begun = begin->execute(); !begun) {
    // Nothing began, so there is nothing to roll back.
    tx.release();
    return std::unexpected(std::move(begun.error()));
  }
  return tx;
}

std::expected<Transaction, SqliteError> Database::begin_immediate() {
  return begin("BEGIN IMMEDIATE");
}

std::expected<Transaction, SqliteError> Database::begin_deferred() {
  return begin("BEGIN DEFERRED");
}

std::expected<std::optional<std::string>, SqliteError> Database::use_wal(int wait_ms) {
  auto mode = query_row<std::string>("PRAGMA journal_mode = WAL");
  for (int waited_ms = 0; !mode && mode.error().is_busy() && waited_ms < wait_ms;
       waited_ms += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mode = query_row<std::string>("PRAGMA journal_mode = WAL");
  }
  return mode;
}

std::expected<int, SqliteError> Database::user_version() {
  auto version = query_row<int>("PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  return version->value_or(0);
}

std::expected<void, SqliteError> Database::set_user_version(int version) {
  // PRAGMA takes no bound parameters; an int formatted here cannot carry SQL.
  return exec("PRAGMA user_version = " + std::to_string(version));
}

std::int64_t Database::changes() const {
  return db_ != nullptr ? sqlite3_changes64(db_) : 0;
}

std::int64_t Database::last_insert_rowid() const {
  return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

bool Database::in_autocommit() const {
  return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

}  // namespace base::sqlite
