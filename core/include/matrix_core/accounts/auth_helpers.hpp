// Small rules of the sign-in: reading the homeserver the user typed, comparing homeservers,
// recognising the application's callback address, and the login a saved session belongs to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/session.hpp"

namespace matrix_core::accounts {

// The application's URL scheme and the host of its sign-in and sign-out callbacks.
inline constexpr std::string_view kAppScheme = "tamsi.messenger";
inline constexpr std::string_view kOAuthCallbackHost = "oauth-callback";

// "{scheme}://oauth-callback".
std::string oauth_redirect_url();

// Trims; empty is InvalidArgument "homeserver is required"; an absolute URL stays as it is and
// anything else becomes "https://{}".
CoreResult<std::string> normalize_homeserver_input(std::string_view text);

// Same origin when both parse as URLs; otherwise equal without trailing slashes.
bool same_homeserver(std::string_view a, std::string_view b);

struct PreviousLogin {
  std::optional<std::string> user_id;
  std::optional<std::string> device_id;
};
// The user and device of a saved session's native value, else of its OAuth value's "user";
// both absent when that value is not a whole user session (with its access token).
PreviousLogin previous_login(const session::StoredSession& stored);

// The URL parses and has the application's scheme and the callback host.
bool is_valid_oauth_callback_url(std::string_view url);

// The value of the first query pair called `name`.
std::optional<std::string> first_query_value(std::string_view url, std::string_view name);

}  // namespace matrix_core::accounts
