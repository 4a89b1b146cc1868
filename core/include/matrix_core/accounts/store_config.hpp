// The one place that turns an account's ClientSession into the settings of its Matrix client
// stores: the raw key derived from the store passphrase, after every existing store file still
// wrapped under the passphrase has been re-wrapped under that key.
#pragma once

#include <array>
#include <filesystem>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/store/state_store.hpp"

namespace matrix_core::accounts {

struct SqliteStoreConfig {
  std::filesystem::path folder;
  mxc::store::StoreSecret secret;
};

// The store files of an account's client, in the order they are re-keyed.
inline constexpr std::array<std::string_view, 3> kStoreFileNames = {
    "matrix-sdk-state.sqlite3",
    "matrix-sdk-event-cache.sqlite3",
    "matrix-sdk-send-queue.sqlite3",
};

// Re-keys the existing store files of `session.db_path` concurrently on the blocking pool and
// answers the configuration keyed with the derived key. Creates and opens nothing new.
base::Task<CoreResult<SqliteStoreConfig>> desktop_sqlite_store_config(
    session::ClientSession session);

}  // namespace matrix_core::accounts
