#pragma once
// The user's browser at the test homeserver's OAuth 2.0 authorisation page, for tests: opens the
// authorisation URL, fills in the login form and gives back the address the server sends the
// browser to (the redirect URI with the code or the error), without following it.

#include <expected>
#include <string>
#include <string_view>

namespace testkit {

enum class OAuthDecision { Allow, Deny };

// An error text when the page or the form is refused (the server's status and page).
std::expected<std::string, std::string> oauth_browser_sign_in(
    std::string_view authorization_url, std::string_view username, std::string_view password,
    OAuthDecision decision = OAuthDecision::Allow);

}  // namespace testkit
