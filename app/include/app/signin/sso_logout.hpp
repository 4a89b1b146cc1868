#pragma once
// Signing out, with the single sign-on identity provider's own session ended too: the provider's
// logout address (stored with the session, else discovered from the homeserver's single sign-on
// redirect and the configuration document the provider publishes) is opened in the system
// browser, and the provider's way back comes as a deep link with "flow" "logout" into the logout
// slot. The sign-out itself never depends on that last step.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/core/app_state.hpp"
#include "base/http/client.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace app::signin {

inline constexpr auto kSsoLogoutWait = std::chrono::seconds(60);
inline constexpr auto kDiscoveryTimeout = std::chrono::seconds(10);

// The client of the logout discovery requests: it follows no redirect (a redirect is the answer
// itself) and gives up on a request, body included, kDiscoveryTimeout after it started.
std::unique_ptr<base::http::Client> sso_discovery_client(asio::any_io_executor executor);

// "/upstream/tamsione/logout/config" on a provider page that was asked to send the user back to
// the homeserver (its first "redirect_uri" has the authorization address's origin); none for the
// homeserver's own pages.
std::optional<std::string> sso_logout_config_url_for_navigation(std::string_view authorization_url,
                                                                std::string_view navigation_url);
// The provider's "logout_url" when it has the configuration's origin; none (and a warning for a
// failure) otherwise.
base::Task<std::optional<std::string>> fetch_sso_logout_url(std::string config_url);
// Follows one redirect of the homeserver's single sign-on address to the provider. An answer
// that is no redirect is a failure, logged with its status.
base::Task<std::optional<std::string>> discover_sso_logout_url(std::string probe_url);
// The same for the authorization address of a sign-in in the system browser. An authorization
// server that answers with its own sign-in page (a 2xx) sends the browser to no provider: there
// is no provider's logout to learn, which is no failure.
base::Task<std::optional<std::string>> discover_sso_logout_url_at_sign_in(
    std::string authorization_url);
bool is_valid_sso_logout_callback(std::string_view url, std::string_view state);

// Discards the active account (its session revoked at the homeserver), calls `discarded` and tells
// the front end, ends the provider's session, then holds the main window back for a sign-in when
// no account is left. Only the discard can fail it.
base::Task<matrix_core::CoreResult<void>> sign_out(
    std::shared_ptr<commands::AppState> state, matrix_core::MatrixCore core,
    std::function<void(const matrix_core::LoginStateDto&)> discarded = {});

}  // namespace app::signin
