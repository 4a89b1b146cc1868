#include "matrix_core/accounts/auth_helpers.hpp"

#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::accounts {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::optional<std::string> string_field(const base::json::Value& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto* found = value.find(key);
  if (!found || !found->as_string()) return std::nullopt;
  return *found->as_string();
}

// "matrix.example.org:8448" parses as a URL whose scheme is the host name; what the user meant
// is a host and a port. The text reads that way when a decimal port (at most 65535) follows the
// first ":" and ends the text or is followed by a path, query or fragment.
bool is_host_and_port(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view rest = text.substr(colon + 1);
  std::size_t digits = 0;
  unsigned long port = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    port = port * 10 + static_cast<unsigned long>(rest[digits] - '0');
    if (++digits > 5) return false;
  }
  if (digits == 0 || port > 65535) return false;
  return digits == rest.size() || rest[digits] == '/' || rest[digits] == '?' ||
         rest[digits] == '#';
}

}  // namespace

std::string oauth_redirect_url() {
  return std::string(kAppScheme) + "://" + std::string(kOAuthCallbackHost);
}

CoreResult<std::string> normalize_homeserver_input(std::string_view text) {
  auto trimmed = base::text::trim(text);
  if (trimmed.empty())
    return std::unexpected(CoreError::invalid_argument("homeserver is required"));
  if (base::url::Url::parse(trimmed) && !is_host_and_port(trimmed)) return std::string(trimmed);
  return "https://" + std::string(trimmed);
}

bool same_homeserver(std::string_view a, std::string_view b) {
  auto ua = base::url::Url::parse(a);
  auto ub = base::url::Url::parse(b);
  if (ua && ub) return ua->origin() == ub->origin() && !ua->origin().is_opaque();
  return without_trailing_slashes(a) == without_trailing_slashes(b);
}

namespace {

// A stored Matrix user session: "user_id" a valid user identifier, "device_id" and
// "access_token" texts, "refresh_token" text, null or absent. Anything else reads as none.
PreviousLogin read_user_session(const base::json::Value& session) {
  auto user = string_field(session, "user_id");
  auto device = string_field(session, "device_id");
  if (!user || !device || !string_field(session, "access_token")) return {};
  if (const auto* refresh = session.find("refresh_token");
      refresh && !refresh->is_null() && !refresh->as_string()) {
    return {};
  }
  auto parsed = mxc::UserId::parse(*user);
  if (!parsed) return {};
  return {parsed->str(), std::move(*device)};
}

}  // namespace

PreviousLogin previous_login(const session::StoredSession& stored) {
  if (stored.matrix_session_json) return read_user_session(*stored.matrix_session_json);
  if (stored.oauth_session_json && stored.oauth_session_json->is_object()) {
    if (const auto* user = stored.oauth_session_json->find("user")) {
      return read_user_session(*user);
    }
  }
  return {};
}

bool is_valid_oauth_callback_url(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  return parsed && parsed->scheme() == kAppScheme && parsed->hostname() == kOAuthCallbackHost;
}

std::optional<std::string> first_query_value(std::string_view url, std::string_view name) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed || !parsed->query()) return std::nullopt;
  for (auto& pair : base::url::form_urlencoded_parse(*parsed->query())) {
    if (pair.first == name) return std::move(pair.second);
  }
  return std::nullopt;
}

}  // namespace matrix_core::accounts
