// The account's session file, session.json in the account folder: the client settings
// (ClientSession) and the signed-in session of the Matrix client library, native or OAuth, which
// together rebuild the account's client at the next start. Also the store passphrase generator
// and the clean-up of the account folder at logout and after an interrupted login.
//
// The file is private (0600, written through a temporary file and a rename). When a SecretStore
// is given and answers, the store passphrase is kept there and the file's field stays empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/client_session.hpp"
#include "matrix_core/session/secret_store.hpp"

namespace matrix_core::session {

struct StoredSession {
  ClientSession client_session;
  std::optional<base::json::Value> matrix_session_json;
  std::optional<base::json::Value> oauth_session_json;

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

inline constexpr std::string_view kSessionFileName = "session.json";
inline constexpr std::string_view kStoreDirName = "store";

// The session of the account folder; nothing when there is no session file.
CoreResult<std::optional<StoredSession>> load_session(const std::filesystem::path& account_dir);
// The same; an empty passphrase field is filled from `secrets` when it holds one.
CoreResult<std::optional<StoredSession>> load_session(const std::filesystem::path& account_dir,
                                                      SecretStore* secrets);

// Replaces session.json with `session`.
CoreResult<void> save_session(const std::filesystem::path& account_dir,
                              const StoredSession& session);
// The same; the passphrase goes to `secrets` when it answers, and the file's field stays empty.
CoreResult<void> save_session(const std::filesystem::path& account_dir,
                              const StoredSession& session, SecretStore* secrets);

// The pretty JSON text of a session as session.json holds it.
CoreResult<std::string> serialize_session(const StoredSession& session);
// Reads session.json text (no db_path replacement); the error is the reader's text.
std::expected<StoredSession, std::string> parse_session(std::string_view text);

// Removes the account folder's store with everything beneath it.
CoreResult<void> clear_store(const std::filesystem::path& account_dir);
// Removes the store when no session file exists (what an interrupted login leaves).
CoreResult<void> clear_orphan_store(const std::filesystem::path& account_dir);
// Logout clean-up: the session file, the three unread and agent-turn state files, the store, and
// the passphrase kept in `secrets` (when given).
CoreResult<void> clear_session_state(const std::filesystem::path& account_dir,
                                     SecretStore* secrets = nullptr);

// 32 ASCII letters and digits from a cryptographically secure generator.
CoreResult<std::string> random_passphrase();

// Unlinks a file; a missing file is success. Failure: Storage "{description}: {cause}".
CoreResult<void> remove_file_if_exists(const std::filesystem::path& path,
                                       std::string_view description);

// The key under which an account folder's passphrase is kept in a SecretStore: the folder's name
// (the account id), so that a moved data folder keeps finding it.
std::string secret_key_for(const std::filesystem::path& account_dir);

}  // namespace matrix_core::session
