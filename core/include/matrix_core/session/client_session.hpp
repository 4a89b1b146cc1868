// The client settings of an account's session file: what rebuilds the account's client at the
// next start besides the Matrix client library's own session (see session.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace matrix_core::session {

struct ClientSession {
  std::string homeserver;
  // Always the account folder's "store" once loaded, whatever the file held.
  std::filesystem::path db_path;
  // Empty when unknown; a session without one cannot open its store.
  std::string passphrase;
  std::optional<std::string> sso_logout_url;

  friend bool operator==(const ClientSession&, const ClientSession&) = default;
};

}  // namespace matrix_core::session
