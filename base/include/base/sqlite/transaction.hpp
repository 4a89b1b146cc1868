#pragma once
// An open SQLite transaction that rolls back when it goes out of scope without commit(), so that
// an early return or an error path never leaves half a change behind. It keeps its connection
// alive, so it is safe even if it outlives the Database it came from (it then rolls back).

#include <expected>
#include <optional>

#include "base/sqlite/error.hpp"
#include "base/sqlite/statement.hpp"

namespace base::sqlite {

class [[nodiscard]] Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction stays open when SQLite kept it (e.g. SQLITE_BUSY), so commit may
  // be tried again; otherwise it is over.
  std::expected<void, SqliteError> commit();
  std::expected<void, SqliteError> rollback();
  bool is_open() const { return commit_.has_value(); }

 private:
  friend class Database;
  // Both statements are prepared up front so that ending the transaction needs no allocation.
  Transaction(CachedStatement commit, CachedStatement rollback)
      : commit_(std::move(commit)), rollback_(std::move(rollback)) {}
  std::expected<void, SqliteError> finish(std::optional<CachedStatement>& stmt, const char* what);
  void release();

  std::optional<CachedStatement> commit_;
  std::optional<CachedStatement> rollback_;
};

}  // namespace base::sqlite
