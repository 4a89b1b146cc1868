/*
 * Decides whether a SQLite store file is damaged, and moves a damaged one away together with its
 * write-ahead log. Failures from SQLite become store errors whose inner cause records corruption
 * or a full disk, so a caller can test for damage later. The check opens a connection of its own,
 * which is gone when it returns. Setting aside works on file names alone, so no connection should
 * still have the store open.
 */
#include "mxc/store/damaged_store.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/fs/fs.hpp"
#include "base/sqlite/sqlite.hpp"

namespace mxc::store {
namespace {

// The files SQLite keeps beside a database in WAL mode.
constexpr std::string_view kWalSuffix = "-wal";
constexpr std::string_view kShmSuffix = "-shm";

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  return std::filesystem::path(file.string() + std::string(suffix));
}

Error file_error(std::string what, std::string cause) {
  return Error::wrap(ErrorKind::Store, std::move(what),
                     Error::make(ErrorKind::Store, std::move(cause)));
}

}  // namespace

// The outer error has the plain Store kind and only the cause is specific, so is_damaged has to
// search the chain.
Error sqlite_error(std::string what, const base::sqlite::SqliteError& e) {
  return Error::wrap(
      ErrorKind::Store, std::move(what),
      Error::make(e.is_corrupt() ? ErrorKind::StoreCorrupt
                  : e.is_full()  ? ErrorKind::StoreFull
                                 : ErrorKind::Store,
                  e.message));
}

bool is_damaged(const Error& e) {
  return e.find(ErrorKind::StoreCorrupt) != nullptr;
}

// True means damaged, false means sound or absent; an error means the check reached no verdict.
std::expected<bool, Error> check_store_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return std::unexpected(file_error("look at " + file.string(), ec.message()));
    return false;
  }
  base::sqlite::OpenOptions options;
  options.create = false;
  options.wal = false;  // the file's own journal mode is left as it is
  options.foreign_keys = false;
  auto db = base::sqlite::Database::open(file, options);
  if (!db) {
    if (db.error().is_corrupt()) return true;
    return std::unexpected(sqlite_error("open " + file.string(), db.error()));
  }
  auto verdict = db->query_row<std::string>("PRAGMA quick_check(1)");
  if (!verdict) {
    if (verdict.error().is_corrupt()) return true;
    return std::unexpected(sqlite_error("check " + file.string(), verdict.error()));
  }
  // A sound file gives the single row "ok"; a missing row counts as damage.
  return !*verdict || **verdict != "ok";
}

std::expected<std::filesystem::path, Error> set_aside_store_file(
    const std::filesystem::path& file) {
  auto moved = base::fs::move_aside_named(file, "corrupt");
  if (!moved)
    return std::unexpected(file_error("set the damaged store aside", moved.error().message));
  // The log holds committed writes the file may lack; it goes with the file. The shared-memory
  // index is rebuilt from them and can go.
  std::error_code ec;
  auto wal = with_suffix(file, kWalSuffix);
  if (std::filesystem::exists(wal, ec)) {
    // SQLite finds a log by its database's name: a file moved to a.db needs a.db-wal.
    auto target = with_suffix(*moved, kWalSuffix);
    // On POSIX a rename silently replaces an existing target, hence this test.
    if (std::filesystem::exists(target, ec)) {
      return std::unexpected(
          file_error("set the damaged store's log aside", target.string() + " exists"));
    }
    std::filesystem::rename(wal, target, ec);
    if (ec) return std::unexpected(file_error("set the damaged store's log aside", ec.message()));
  }
  if (auto removed = base::fs::remove_file_if_exists(with_suffix(file, kShmSuffix)); !removed) {
    return std::unexpected(file_error("remove the damaged store's index", removed.error().message));
  }
  return *moved;
}

}  // namespace mxc::store
