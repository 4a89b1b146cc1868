/*
 * Lists an account's login devices and ends the session of one that is not the current one. Logout
 * takes one of two routes: a client without an OAuth session sends the Matrix delete request and,
 * if the server asks for more authentication, gets back an SSO fallback page; a client with an
 * OAuth session gets the authorization server's account management address. The SSO route needs
 * two calls of logout_device, the second carrying the session returned by the first. Nothing is
 * kept here between those calls, so the caller must hold on to that session.
 */
#include "matrix_core/accounts/devices.hpp"

#include <algorithm>
#include <cctype>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::devices";

}  // namespace

// The current device comes first, then the others from newest to oldest activity, then those
// without a timestamp; equal entries go by device id. With timestamps 50, none and 90 on three
// other devices, the result is current, 90, 50, none.
void sort_login_devices(std::vector<LoginDevice>& devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const LoginDevice& a, const LoginDevice& b) {
    if (a.is_current != b.is_current) return a.is_current;
    if (a.last_seen_ts.has_value() != b.last_seen_ts.has_value()) return a.last_seen_ts.has_value();
    // Past the check above, both timestamps are set or both are missing, so testing only the one
    // of a is enough to dereference both.
    if (a.last_seen_ts && *a.last_seen_ts != *b.last_seen_ts)
      return *a.last_seen_ts > *b.last_seen_ts;
    return a.device_id < b.device_id;
  });
}

std::string sso_fallback_url(std::string_view homeserver, std::string_view session) {
  // The path appended at the end starts with a slash, so trailing slashes are dropped to avoid a
  // doubled one.
  std::string base(homeserver);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Everything but the unreserved characters is encoded, so no session text can end the query.
  std::string encoded;
  for (char c : session) {
    // A plain char may be negative for bytes above 127, which std::isalnum does not accept and
    // which would index kHex out of range.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      // Each byte becomes a percent sign and two hex digits: a slash is 0x2F, so the high half
      // gives 2, the low half gives 15, and the text is %2F.
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 0xF];
    }
  }
  return base + "/_matrix/client/v3/auth/m.login.sso/fallback/web?session=" + encoded;
}

// Picks the session only if some flow contains the SSO stage and has its other stages completed
// already, because the fallback page can finish no stage but SSO. With A completed, the flow A
// plus SSO qualifies, while B plus SSO does not.
CoreResult<std::string> sso_session_for_device_logout(const mxc::UiaInfo& response) {
  constexpr std::string_view kSso = "m.login.sso";
  for (const auto& flow : response.flows) {
    if (flow.empty()) continue;
    bool has_sso = false;
    bool finishable = true;
    for (const auto& stage : flow) {
      if (stage == kSso) {
        has_sso = true;
      } else if (std::ranges::find(response.completed, stage) == response.completed.end()) {
        finishable = false;
        break;
      }
    }
    if (!has_sso || !finishable) continue;
    // The session belongs to the whole response and not to one flow, so trying further flows could
    // not supply it.
    if (!response.session) {
      return std::unexpected(CoreError::matrix("the homeserver omitted the UIAA session"));
    }
    return *response.session;
  }
  return std::unexpected(
      CoreError::matrix("the homeserver does not offer a supported SSO authentication flow"));
}

base::Task<CoreResult<std::vector<LoginDevice>>> list_login_devices(MatrixCore core) {
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto session = active->client->session();
  auto query = active->client->devices();
  auto listed = co_await std::move(query);
  if (!listed) {
    co_return std::unexpected(from_mxc("list login devices", listed.error()));
  }
  std::vector<LoginDevice> devices;
  devices.reserve(listed->size());
  for (auto& d : *listed) {
    // Compared before the id is moved out of d below. Without a session no device is marked as
    // current.
    bool current = session && d.device_id == session->device_id;
    devices.push_back({.device_id = std::move(d.device_id),
                       .display_name = std::move(d.display_name),
                       .last_seen_ts = d.last_seen_ts,
                       .is_current = current});
  }
  sort_login_devices(devices);
  co_return devices;
}

// A successful result does not by itself mean that the device is logged out: only DeviceLogoutDone
// says so, while the other two outcomes give the caller a page for the user to visit. The
// auth_session argument matters only on the route without OAuth.
base::Task<CoreResult<DeviceLogoutOutcome>> logout_device(MatrixCore core, std::string device_id,
                                                          std::optional<std::string> auth_session) {
  std::string id(base::text::trim(device_id));
  if (id.empty()) co_return std::unexpected(CoreError::invalid_argument("device id is empty"));
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto client = active->client;
  // The trimmed id is compared, so blanks around it cannot hide that it names the current device.
  if (auto session = client->session(); session && session->device_id == id) {
    co_return std::unexpected(
        CoreError::invalid_argument("use logout to end the current device session"));
  }
  if (!client->oauth().session()) {
    std::optional<base::json::Value> auth;
    if (auth_session) {
      // After the fallback page the server only needs the session back.
      auth = base::json::Value::object({{"session", *auth_session}});
    }
    auto request = client->delete_devices({id}, std::move(auth));
    auto deleted = co_await std::move(request);
    if (deleted) co_return DeviceLogoutOutcome{DeviceLogoutDone{}};
    const auto& error = deleted.error();
    // A demand for authentication is turned into an outcome, not an error, as long as its details
    // are present; without them it is reported like other failures.
    if (error.kind == mxc::ErrorKind::UiaRequired && error.uia) {
      auto session = sso_session_for_device_logout(*error.uia);
      if (!session) co_return std::unexpected(std::move(session.error()));
      // Built before the session is moved into the outcome below.
      auto fallback_url = sso_fallback_url(client->homeserver_url(), *session);
      co_return DeviceLogoutOutcome{DeviceLogoutSsoRequired{
          .session = std::move(*session), .fallback_url = std::move(fallback_url)}};
    }
    co_return std::unexpected(from_mxc("logout device " + id, error));
  }
  auto fetch = client->oauth().server_metadata();
  auto metadata = co_await std::move(fetch);
  if (!metadata) {
    co_return std::unexpected(from_mxc("load account management metadata", metadata.error()));
  }
  // A missing or empty list says nothing about what the server supports, so the call goes on. It
  // is refused only when the list has entries and neither of the two actions is among them.
  if (const auto& actions = metadata->account_management_actions_supported;
      actions && !actions->empty() &&
      std::find(actions->begin(), actions->end(), "org.matrix.device_delete") == actions->end() &&
      std::find(actions->begin(), actions->end(), "org.matrix.session_end") == actions->end()) {
    co_return std::unexpected(
        CoreError::matrix("the authorization server cannot end individual device sessions"));
  }
  auto url = metadata->account_management_url(mxc::oauth::AccountAction::DeviceDelete, id);
  if (!url) {
    co_return std::unexpected(
        CoreError::matrix("the authorization server omitted its account management URL"));
  }
  co_return DeviceLogoutOutcome{DeviceLogoutAccountManagement{.url = std::move(*url)}};
}

// Best effort: a failed rename is logged and not returned, so a caller cannot fail because of it.
base::Task<void> ensure_device_display_name(MatrixCore core, std::shared_ptr<mxc::Client> client) {
  auto session = client->session();
  if (!session) co_return;
  auto rename = client->rename_device(session->device_id, core.device_display_name());
  if (auto renamed = co_await std::move(rename); !renamed) {
    base::log::warn(kLog, "failed to set device display name",
                    {{"error", renamed.error().full_message()}});
  }
}

}  // namespace matrix_core::accounts
