#pragma once
// The user's browser at the test homeserver's single sign-on, for tests: opens the SSO address
// the client made, fills in the identity provider's login form and gives back the address the
// server then sends the browser to (the client's redirectUrl with its loginToken), unfollowed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

// An error text when a page or the form is refused (the server's status and page). An https
// address is checked against `ca_file` (a homeserver serving with a TestCa).
std::expected<std::string, std::string> sso_browser_sign_in(
    std::string_view sso_url, std::string_view username, std::string_view password,
    const std::optional<std::filesystem::path>& ca_file = std::nullopt);

// Answers a user-interactive authentication through the homeserver's "m.login.sso" fallback
// page: follows its link into single sign-on, signs in and opens the page it comes back to.
std::expected<void, std::string> sso_browser_complete_fallback(std::string_view fallback_url,
                                                               std::string_view username,
                                                               std::string_view password);

}  // namespace testkit
