#include "base/sqlite/transaction.hpp"

#include <sqlite3.h>

#include <utility>

#include "sqlite/internal.hpp"

namespace base::sqlite {

Transaction::Transaction(Transaction&& other) noexcept
    : commit_(std::exchange(other.commit_, std::nullopt)),
      rollback_(std::exchange(other.rollback_, std::nullopt)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    (void)rollback();
    commit_ = std::exchange(other.commit_, std::nullopt);
    rollback_ = std::exchange(other.rollback_, std::nullopt);
  }
  return *this;
}

Transaction::~Transaction() {
  (void)rollback();
}

// The statements go back to their connection's cache (or are finalised if it has closed).
void Transaction::release() {
  commit_.reset();
  rollback_.reset();
}

std::expected<void, SqliteError> Transaction::finish(std::optional<CachedStatement>& cached,
                                                     const char* what) {
  if (!commit_) {
    return std::unexpected(internal::own_error(SQLITE_MISUSE, what, "the transaction is over"));
  }
  sqlite3_stmt* stmt = (**cached).stmt_;
  sqlite3* db = sqlite3_db_handle(stmt);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    release();
    return {};
  }
  SqliteError error = internal::error_from(db, rc, what);
  sqlite3_reset(stmt);
  // SQLite rolls back by itself after some failures; then nothing is left to finish.
  if (sqlite3_get_autocommit(db) != 0) release();
  return std::unexpected(std::move(error));
}

std::expected<void, SqliteError> Transaction::commit() {
  return finish(commit_, "committing a transaction");
}

std::expected<void, SqliteError> Transaction::rollback() {
  if (!commit_) return {};
  auto result = finish(rollback_, "rolling back a transaction");
  // A failed rollback cannot be retried usefully; SQLite ends the transaction when the
  // connection closes.
  release();
  return result;
}

}  // namespace base::sqlite
