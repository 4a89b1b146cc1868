#include "app/signin/sso_logout.hpp"

#include <asio/this_coro.hpp>
#include <cstdint>
#include <set>

#include "app/signin/oidc_sign_in.hpp"
#include "app/signin/startup_login.hpp"
#include "base/crypto/uuid.hpp"
#include "base/http/client.hpp"
#include "base/http/response.hpp"
#include "base/http/test_trust.hpp"
#include "base/json/content.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/time.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "mxc/client/client.hpp"

namespace app::signin {
namespace {

constexpr std::string_view kAccountTarget = "app::account_settings";
constexpr std::string_view kSessionTarget = "app::session_commands";
constexpr std::uint64_t kConfigBodyLimit = 64 * 1024;

std::optional<std::string> first_pair(const base::url::Url& url, std::string_view name) {
  if (!url.query()) return std::nullopt;
  for (auto& [k, v] : base::url::form_urlencoded_parse(*url.query())) {
    if (k == name) return std::move(v);
  }
  return std::nullopt;
}

// The document's one "logout_url" text; the reader's failure otherwise.
std::expected<std::string, std::string> read_logout_url(std::string_view body) {
  base::json::Reader reader(body);
  base::json::Content content;
  if (!base::json::Content::read(reader, content) || !reader.finish()) {
    return std::unexpected(reader.take_error().message);
  }
  const auto* members = content.as_object();
  if (!members) return std::unexpected(std::string("the document is not an object"));
  std::optional<std::string> found;
  for (const auto& m : *members) {
    if (m.key != "logout_url") continue;
    if (found) return std::unexpected(std::string("duplicate field `logout_url`"));
    if (!m.value.as_string()) return std::unexpected(std::string("invalid type for `logout_url`"));
    found = *m.value.as_string();
  }
  if (!found) return std::unexpected(std::string("missing field `logout_url`"));
  return *found;
}

// The provider's logout page is reached over https only.
bool is_secure_logout_address(const base::url::Url& url) { return url.scheme() == "https"; }

base::http::Request discovery_request(std::string url) {
  auto request = base::http::Request::get(std::move(url));
  request.follow_redirects = false;
  request.max_body_size = kConfigBodyLimit;
  return request;
}

// The provider's way back, or why it did not come.
base::Task<std::optional<std::string>> browser_logout(std::shared_ptr<commands::AppState> state,
                                                      std::string address) {
  auto logout_state = base::crypto::Uuid::generate();
  if (!logout_state) co_return std::string("no random source for the logout state");
  std::string state_text = logout_state->to_string();
  std::erase(state_text, '-');
  auto url = base::url::Url::parse(address);
  if (!url) co_return "invalid argument: SSO logout url: " + std::string(url.error().message());
  if (!is_secure_logout_address(*url)) {
    co_return std::string("invalid argument: SSO logout url: the address is not https");
  }
  std::string query(url->query().value_or(""));
  base::url::form_urlencoded_append(query, "state", state_text);
  url->set_query(query);

  auto receiver = state->logout_callback->arm();
  shell::App& app = state->app_handle;
  std::string target = url->href();
  auto open_browser = [&app, target] { return app.open_url(target); };
  auto open = base::on_main(app.main_thread(), std::move(open_browser));
  auto opened = co_await std::move(open);
  if (!opened) {
    state->logout_callback->clear();
    co_return "open oauth window: " + opened.error().message;
  }
  auto recv = receiver.recv();
  auto wait = base::timeout(kSsoLogoutWait, std::move(recv));
  auto waited = co_await std::move(wait);
  // Whatever came of it, no sender of this run stays behind for a later link to reach.
  state->logout_callback->clear();
  if (!waited) co_return std::string("matrix error: SSO logout timed out");
  if (!*waited) co_return std::string("matrix error: SSO logout cancelled");
  if (!**waited) co_return (**waited).error().display();
  if (!is_valid_sso_logout_callback(***waited, state_text)) {
    co_return std::string("matrix error: invalid SSO logout callback");
  }
  co_return std::nullopt;
}

// The provider's logout at a known address. It is opened in the system browser rather than in a
// window of the app, deliberately: the browser that holds the provider's session (where a
// browser sign-in went) is the one that must log out, and a hidden window of the app would end
// nothing there.
base::Task<void> provider_logout(std::shared_ptr<commands::AppState> state, std::string address) {
  auto run = browser_logout(state, std::move(address));
  if (auto failure = co_await std::move(run)) {
    base::log::warn(kSessionTarget, "SSO logout did not complete", {{"error", *failure}});
  }
}

}  // namespace

std::optional<std::string> sso_logout_config_url_for_navigation(std::string_view authorization_url,
                                                                std::string_view navigation_url) {
  auto authorization = base::url::Url::parse(authorization_url);
  auto navigation = base::url::Url::parse(navigation_url);
  if (!authorization || !navigation) return std::nullopt;
  if (navigation->origin() == authorization->origin()) return std::nullopt;
  auto redirect = first_pair(*navigation, "redirect_uri");
  if (!redirect) return std::nullopt;
  auto back = base::url::Url::parse(*redirect);
  if (!back || back->origin() != authorization->origin()) return std::nullopt;
  auto config = base::url::Url::parse("/upstream/tamsione/logout/config", &*navigation);
  if (!config) return std::nullopt;
  return config->href();
}

std::unique_ptr<base::http::Client> sso_discovery_client(asio::any_io_executor executor) {
  base::http::ClientOptions options;
  options.timeout = kDiscoveryTimeout;
  return std::make_unique<base::http::Client>(std::move(executor), std::move(options));
}

base::Task<std::optional<std::string>> fetch_sso_logout_url(std::string config_url) {
  auto fail = [&](std::string error) {
    base::log::warn(kAccountTarget, "failed to discover SSO logout endpoint",
                    {{"config_url", config_url}, {"error", error}});
    return std::optional<std::string>{};
  };
  auto config = base::url::Url::parse(config_url);
  if (!config) co_return fail(std::string(config.error().message()));
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto http = sso_discovery_client(executor);
  auto send = http->send(discovery_request(config_url));
  auto response = co_await std::move(send);
  if (!response) co_return fail(response.error().message());
  if (response->status >= 400)
    co_return fail("unexpected status " + base::http::status_with_reason(response->status));
  auto logout = read_logout_url(response->body);
  if (!logout) co_return fail(logout.error());
  auto parsed = base::url::Url::parse(*logout);
  if (!parsed) co_return fail(std::string(parsed.error().message()));
  // An address on another origin than the configuration's is not the provider's own.
  if (parsed->origin() != config->origin() || !is_secure_logout_address(*parsed)) {
    co_return std::optional<std::string>{};
  }
  co_return parsed->href();
}

namespace {

// How a probe that answers with a page of its own (a 2xx) is taken.
enum class OwnPage : std::uint8_t { Failure, NoProvider };

// The provider's logout address found through the probe: the homeserver's single sign-on
// redirect names the provider's sign-in page, whose configuration gives the address. At
// sign-in, an authorization server that answers with its own sign-in page has no provider
// behind it; at logout, the probe must be a redirect, and any other answer is a failure.
base::Task<std::optional<std::string>> locate_sso_logout(std::string probe_url, OwnPage own_page) {
  auto fail = [](std::string error) {
    base::log::warn(kAccountTarget, "failed to locate SSO logout configuration",
                    {{"error", error}});
    return std::optional<std::string>{};
  };
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto http = sso_discovery_client(executor);
  auto send = http->send(discovery_request(probe_url));
  auto response = co_await std::move(send);
  if (!response) co_return fail(response.error().message());
  if (own_page == OwnPage::NoProvider && response->status >= 200 && response->status <= 299) {
    base::log::debug(kAccountTarget,
                     "the authorization server signs in on its own page; no provider logout");
    co_return std::nullopt;
  }
  if (response->status < 300 || response->status > 399) {
    co_return fail("unexpected SSO discovery status " +
                   base::http::status_with_reason(response->status));
  }
  auto location = response->headers.get("Location");
  bool printable = location && std::all_of(location->begin(), location->end(), [](char c) {
                     auto u = static_cast<unsigned char>(c);
                     return u == '\t' || (u >= 32 && u <= 126);
                   });
  if (!printable) co_return fail("SSO discovery response omitted Location");
  auto next = base::url::Url::parse(*location, probe_url);
  if (!next) co_return fail(std::string(next.error().message()));
  auto config = sso_logout_config_url_for_navigation(probe_url, next->href());
  if (!config) co_return fail("SSO provider did not advertise a compatible redirect");
  auto fetch = fetch_sso_logout_url(*config);
  co_return co_await std::move(fetch);
}

}  // namespace

base::Task<std::optional<std::string>> discover_sso_logout_url(std::string probe_url) {
  return locate_sso_logout(std::move(probe_url), OwnPage::Failure);
}

base::Task<std::optional<std::string>> discover_sso_logout_url_at_sign_in(
    std::string authorization_url) {
  return locate_sso_logout(std::move(authorization_url), OwnPage::NoProvider);
}

bool is_valid_sso_logout_callback(std::string_view url, std::string_view state) {
  if (!matrix_core::accounts::is_valid_oauth_callback_url(url)) return false;
  auto parsed = base::url::Url::parse(url);
  return parsed && first_pair(*parsed, "flow") == "logout" && first_pair(*parsed, "state") == state;
}

base::Task<matrix_core::CoreResult<void>> sign_out(
    std::shared_ptr<commands::AppState> state, matrix_core::MatrixCore core,
    std::function<void(const matrix_core::LoginStateDto&)> discarded) {
  std::optional<std::string> address;
  if (auto stored = core.sso_logout_url(); !stored) {
    base::log::warn(kSessionTarget, "failed to read SSO logout endpoint",
                    {{"error", stored.error().display()}});
  } else {
    address = std::move(*stored);
  }
  // Without a stored address the provider's is looked for from the address a sign-in starts at,
  // which only the account's client can build: the discovery runs while the account is there.
  std::optional<std::string> probe;
  if (!address) {
    auto active = co_await core.active_client();
    if (!active) {
      base::log::warn(kSessionTarget, "failed to start SSO logout discovery",
                      {{"error", active.error().display()}});
    } else {
      // The address the sign-in starts at, from the homeserver's versions as a sign-in builds it.
      auto build = matrix_core::accounts::sso_login_address(
          active->client, matrix_core::accounts::oauth_redirect_url());
      auto built = co_await std::move(build);
      if (!built) {
        base::log::warn(kSessionTarget, "failed to start SSO logout discovery",
                        {{"error", "start SSO logout discovery: " + built.error().full_message()}});
      } else {
        probe = std::move(*built);
      }
    }
  }
  if (!address && probe) {
    auto discover = discover_sso_logout_url(std::move(*probe));
    address = co_await std::move(discover);
  }

  // Marked before the account goes: a start after this point, even one that cut the sign-out
  // short, waits for the user instead of opening the browser, which would sign straight back in.
  if (auto marked = startup_login::remember_sign_out_by_user(state->app_handle, true); !marked) {
    base::log::warn(kSessionTarget, "failed to remember the sign-out",
                    {{"error", marked.error().display()}});
  }
  matrix_core::CoreResult<matrix_core::LoginStateDto> after =
      std::unexpected(matrix_core::CoreError::other("not discarded"));
  {
    auto lifecycle = co_await core.account_lock().lock();
    auto discard = matrix_core::accounts::discard_active_account(core, /*logout=*/true);
    after = co_await std::move(discard);
  }
  if (!after) co_return std::unexpected(std::move(after.error()));
  shell::App& app = state->app_handle;
  if (discarded) discarded(*after);
  emit_session_changed(app, *after);

  // Signed out here. Ending the provider's session too is best effort: its outcome is logged and
  // the sign-out's result does not depend on it. The start-up sign-in begins only after it, so
  // that the browser does not sign the user straight back in at the provider.
  if (address) {
    auto logout = provider_logout(state, std::move(*address));
    co_await std::move(logout);
  }
  if (!after->has_session && startup_login::requires_sign_in(core.accounts())) {
    startup_login::begin(*state);
  }
  co_return matrix_core::CoreResult<void>{};
}

}  // namespace app::signin
