/*
 * Independent account helpers: pausing a client, choosing the secret for its SQLite store,
 * preparing single sign-on for a device logout, and building a login state from cached data. For
 * the logout, one function picks the session id out of the server's authentication answer and
 * another turns such an id into the address of the fallback web page.
 */
#include "matrix_core/client/account_helpers/account_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/log/log.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_helpers";
constexpr std::string_view kSsoStage = "m.login.sso";

// These are the characters RFC 3986 calls unreserved, which may stand in a URL unescaped.
bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Tolerates odd input: a null pointer or a non-array gives an empty list, and elements that are
// not strings are skipped.
std::vector<std::string> texts_of(const base::json::Value* list) {
  std::vector<std::string> out;
  if (!list || !list->as_array()) return out;
  for (const auto& v : *list->as_array()) {
    if (v.as_string()) out.push_back(*v.as_string());
  }
  return out;
}

}  // namespace

base::Task<void> close_client_stores(std::shared_ptr<mxc::Client> client, std::string reason) {
  base::log::info(kLog, "closing Matrix client stores", {{"reason", reason}});
  // Pausing closes the connections and cannot fail.
  auto pause = client->pause();
  co_await std::move(pause);
  base::log::info(kLog, "closed Matrix client stores", {{"reason", reason}});
}

SqliteStoreConfig sqlite_store_config(const session::ClientSession& session,
                                      const std::optional<std::array<std::uint8_t, 32>>& key) {
  SqliteStoreConfig config;
  config.db_path = session.db_path;
  // A raw key takes precedence; the session's passphrase is used only when no key is given.
  if (key) {
    config.secret = mxc::store::RawKey{.bytes = *key};
  } else {
    config.secret = mxc::store::Passphrase{.text = session.passphrase};
  }
  return config;
}

std::string sso_fallback_url(std::string_view homeserver, std::string_view session) {
  while (homeserver.ends_with('/')) homeserver.remove_suffix(1);
  std::string encoded;
  // Iterates as unsigned char so that bytes from 0x80 up format as two hex digits. The session "a
  // b/c" becomes "a%20b%2Fc".
  for (unsigned char c : session) {
    if (is_unreserved(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("{}/_matrix/client/v3/auth/m.login.sso/fallback/web?session={}", homeserver,
                     encoded);
}

CoreResult<std::string> sso_session_for_device_logout(const base::json::Value& uia_response) {
  auto completed_list = texts_of(uia_response.find("completed"));
  std::set<std::string> completed(completed_list.begin(), completed_list.end());
  const auto* flows = uia_response.find("flows");
  if (flows && flows->as_array()) {
    for (const auto& flow : *flows->as_array()) {
      auto stages = texts_of(flow.is_object() ? flow.find("stages") : nullptr);
      if (stages.empty()) continue;
      // A flow is usable when single sign-on is the only stage still open. With "m.login.password"
      // completed, the stages password and SSO qualify, but SSO plus an uncompleted
      // "m.login.terms" do not.
      bool usable = std::ranges::all_of(
          stages, [&](const std::string& s) { return s == kSsoStage || completed.contains(s); });
      if (!usable || std::ranges::find(stages, kSsoStage) == stages.end()) continue;
      const auto* session = uia_response.find("session");
      // The session belongs to the whole answer, not to one flow, so trying further flows could
      // not supply a missing one.
      if (session && session->as_string()) return *session->as_string();
      return std::unexpected(CoreError::matrix("the homeserver omitted the UIAA session"));
    }
  }
  return std::unexpected(
      CoreError::matrix("the homeserver does not offer a supported SSO authentication flow"));
}

LoginStateDto cached_login_state_from_account(
    bool has_session, std::string user_id, std::string homeserver,
    const std::optional<account::AccountRecord>& account) {
  LoginStateDto state;
  state.has_session = has_session;
  state.user_id = std::move(user_id);
  state.homeserver = std::move(homeserver);
  // Without a cached account record, the display name and avatar keep their default values.
  if (account) {
    state.display_name = account->display_name;
    state.avatar_url = account->avatar_url;
  }
  return state;
}

}  // namespace matrix_core
