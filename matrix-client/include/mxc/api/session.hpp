// A native session (user, device and tokens), the changes announced while it runs, and the hooks
// that reload and save it around a token refresh.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "mxc/types/error.hpp"

namespace mxc::api {

struct Session {
  std::string user_id;
  std::string device_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  friend bool operator==(const Session&, const Session&) = default;
};

// Session changes announced on the broadcast.
struct TokensRefreshed {
  friend bool operator==(const TokensRefreshed&, const TokensRefreshed&) = default;
};
struct UnknownToken {
  bool soft_logout = false;
  friend bool operator==(const UnknownToken&, const UnknownToken&) = default;
};
using SessionChange = std::variant<TokensRefreshed, UnknownToken>;

// `reload` gives the newest session (another process may have refreshed it) before a refresh;
// `save` is called with every refreshed session before it is used.
struct SessionHooks {
  std::function<std::expected<std::optional<Session>, Error>()> reload;
  std::function<std::expected<void, Error>(const Session&)> save;
};

}  // namespace mxc::api
