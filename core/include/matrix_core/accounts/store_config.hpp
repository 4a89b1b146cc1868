// The one place that turns an account's ClientSession into the settings of its Matrix client
// stores: the raw key derived from the store passphrase, after every existing store file still
// wrapped under the passphrase has been re-wrapped under that key.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/state_store.hpp"

namespace matrix_core::accounts {

// Whether the store files named (of kStoreFileNames) hold more than the event cache.
bool needs_sign_in(const std::vector<std::string_view>& set_aside);

struct SqliteStoreConfig {
  std::filesystem::path folder;
  mxc::store::StoreSecret secret;
  // The names (of kStoreFileNames) of the damaged store files that were set aside; new empty
  // ones take their place when the client opens its stores.
  std::vector<std::string_view> set_aside;

  // Whether a store that holds what only this device knows (its state and crypto state) was set
  // aside: the session cannot go on as it was and must sign in again. The event cache is only a
  // cache and is filled again; of a damaged send queue the client keeps what can still be read.
  bool needs_sign_in() const { return accounts::needs_sign_in(set_aside); }
};

// The store files of an account's client, in the order they are re-keyed.
inline constexpr std::string_view kEventCacheFileName = "matrix-sdk-event-cache.sqlite3";
inline constexpr std::string_view kSendQueueFileName = "matrix-sdk-send-queue.sqlite3";
inline constexpr std::array<std::string_view, 3> kStoreFileNames = {
    "matrix-sdk-state.sqlite3",
    kEventCacheFileName,
    kSendQueueFileName,
};

// The configuration of the stores of `session.db_path`: keyed with `key` when one is given, else
// with the session's passphrase (the older, passphrase-wrapped form of the stores). Computes only.
SqliteStoreConfig sqlite_store_config(const session::ClientSession& session,
                                      const std::optional<mxc::Key32>& key);

// Re-keys the existing store files of `session.db_path` concurrently on the blocking pool and
// answers the configuration keyed with the derived key. Creates and opens nothing new. A damaged
// store file (not a database, or a malformed one) is moved aside as "<name>.corrupt-<time>",
// kept for the user and named in the log, instead of failing every start the same way.
base::Task<CoreResult<SqliteStoreConfig>> desktop_sqlite_store_config(
    session::ClientSession session);

// For a client that met a damaged store only once it read it: checks every store file of
// `folder` (on the blocking pool; a whole-file check) and sets the damaged ones aside as above.
// The client must have released them. Answers the names set aside.
base::Task<CoreResult<std::vector<std::string_view>>> set_aside_damaged_stores(
    std::filesystem::path folder);

}  // namespace matrix_core::accounts
