// Small pieces of the account flows (restore, login, logout, device management, switching and
// the end of an invalid session): closing a client's stores, the store configuration of an
// account, the single-sign-on stage of user-interactive authentication, and the login state
// shown from the saved account while its client is not ready.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/store/state_store.hpp"

namespace mxc {
class Client;
struct Error;
}  // namespace mxc

namespace matrix_core {

// Closes every database connection of the client's stores; never fails (a failure is logged).
base::Task<void> close_client_stores(std::shared_ptr<mxc::Client> client, std::string reason);

struct SqliteStoreConfig {
  std::filesystem::path db_path;
  std::size_t max_connections = 4;
  mxc::store::StoreSecret secret;
};
// With a desktop store key the stores open with that key, otherwise with the passphrase.
SqliteStoreConfig sqlite_store_config(const session::ClientSession& session,
                                      const std::optional<std::array<std::uint8_t, 32>>& key);

// The homeserver's fallback page that completes a single-sign-on stage in a browser.
std::string sso_fallback_url(std::string_view homeserver, std::string_view session);
// The session of a user-interactive authentication answer whose first usable flow needs only
// single sign-on besides completed stages.
CoreResult<std::string> sso_session_for_device_logout(const base::json::Value& uia_response);

LoginStateDto cached_login_state_from_account(bool has_session, std::string user_id,
                                              std::string homeserver,
                                              const std::optional<account::AccountRecord>& account);

}  // namespace matrix_core
