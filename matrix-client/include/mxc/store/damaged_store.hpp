// Damaged store files: telling a damaged file apart from other store failures, checking a file,
// and setting a damaged file aside (kept for the user) so that a new one can take its place.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/sqlite/error.hpp"
#include "mxc/types/error.hpp"

namespace mxc::store {

// The store error for a failed SQLite call, "what: cause"; its cause is StoreCorrupt when SQLite
// found the file damaged or no database at all.
Error sqlite_error(std::string what, const base::sqlite::SqliteError& e);

// Whether `e` (or a cause of it) says that a store file is damaged.
bool is_damaged(const Error& e);

// Whether the database file is damaged: opened without being created, SQLite's quick check must
// pass. A missing file is not damaged. Blocks; reads the whole file.
std::expected<bool, Error> check_store_file(const std::filesystem::path& file);

// Moves a database file aside as "<file>.corrupt-<UTC time>", its write-ahead log beside it under
// the same new name, so that the old content stays readable; a new file can then be created under
// the old name. Returns the new name.
std::expected<std::filesystem::path, Error> set_aside_store_file(const std::filesystem::path& file);

}  // namespace mxc::store
