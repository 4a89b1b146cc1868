/*
 * Decides whether the sign-in may move on to a given address, by matching it against the pages
 * that belong to one login transaction. allows_navigation tries the issuer and provider pages
 * first and the transaction's own pages last; an address that fits none is refused. Its answers
 * depend on earlier calls: an accepted provider page can record where it will redirect to, and an
 * accepted Feishu authorize page opens the looser follow-up rule. Both facts live in the
 * transaction's navigation state, the redirect under a mutex and the flag as an atomic.
 */
#include "matrix_core/accounts/native_login_navigation.hpp"

#include <string>
#include <vector>

#include "base/crypto/uuid.hpp"
#include "base/url/form_urlencoded.hpp"
#include "matrix_core/accounts/native_login_client.hpp"

namespace matrix_core::accounts {
namespace {

using base::url::Url;

std::vector<base::url::FormPair> pairs_of(const Url& url) {
  return base::url::form_urlencoded_parse(url.query().value_or(""));
}

// The decoded value when exactly one pair has the name and its value is not empty.
std::optional<std::string> unique_query_value(const Url& url, std::string_view name) {
  std::optional<std::string> found;
  std::size_t count = 0;
  for (auto& [key, value] : pairs_of(url)) {
    if (key != name) continue;
    ++count;
    found = value;
  }
  // A repeated name is refused even if the values agree: "state=1&state=1" counts two and gives
  // none.
  if (count != 1 || !found || found->empty()) return std::nullopt;
  return found;
}

// Looser than unique_query_value: "state=&state=1" passes here, because one non-empty value is
// enough.
bool has_non_empty(const Url& url, std::string_view name) {
  for (const auto& [key, value] : pairs_of(url)) {
    if (key == name && !value.empty()) return true;
  }
  return false;
}

// The port may be written out or left to the scheme's default, but 8443 fails. The host must match
// in full, so subdomains do not pass.
bool https_443(const Url& url, std::string_view host) {
  return url.scheme() == "https" && url.has_host() && url.hostname() == host &&
         url.port_or_default() == std::optional<std::uint16_t>(443) && !url.has_credentials();
}

bool is_https_page(const Url& url, std::string_view host, std::string_view path) {
  return https_443(url, host) && url.pathname() == path && !url.fragment();
}

bool no_or_empty_fragment(const Url& url) {
  return !url.fragment() || url.fragment()->empty();
}

// Three outcomes for the recorded target: a usable redirect_uri replaces it, a repeated or
// unusable one clears it, and a page without any leaves the earlier record in place. The lock is
// the one recorded_redirect takes to read it.
void remember_provider_redirect(NativeLoginNavigationState& state, const Url& page) {
  std::lock_guard lock(state.mu);
  std::optional<std::string> first;
  for (const auto& [key, value] : pairs_of(page)) {
    if (key != "redirect_uri") continue;
    if (first) {
      state.provider_redirect.reset();
      return;
    }
    first = value;
  }
  if (!first) return;
  auto target = Url::parse(*first);
  if (!target || target->scheme() != "https" || target->has_credentials() || target->fragment()) {
    state.provider_redirect.reset();
    return;
  }
  state.provider_redirect = std::move(*target);
}

// Keeps joined paths free of double slashes: "/idp/" becomes "/idp", and "/" becomes empty, so
// adding "/oauth" gives "/oauth".
std::string without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

bool issuer_page(const Url& issuer, const Url& url) {
  if (url.scheme() != "https" || url.origin() != issuer.origin() || url.has_credentials()) {
    return false;
  }
  const std::string base = without_trailing_slashes(issuer.pathname());
  std::string_view path = url.pathname();
  // The callback may carry a query; the login transaction page below may not.
  if (path == base + "/oauth/authorize/callback" && no_or_empty_fragment(url)) return true;
  const std::string prefix = base + "/oauth/login-transactions/ltx_";
  // Everything after the prefix must parse as a UUID, so a further path segment refuses the
  // address.
  return !url.query() && !url.fragment() && path.starts_with(prefix) &&
         base::crypto::Uuid::parse(path.substr(prefix.size())).has_value();
}

bool upstream_callback(const NativeLoginTransaction& t, const Url& page, const Url& url) {
  const std::string suffix = "/native-login/" + t.transaction_id + "/bootstrap";
  std::string_view page_path = page.pathname();
  std::string base;
  // Keeps whatever prefix the page lives under: for a page at /m/native-login/ID/bootstrap the
  // base is "/m", and the callback is expected below it.
  if (page_path.ends_with(suffix)) base = std::string(page_path.substr(0, page_path.size() - suffix.size()));
  return url.origin() == page.origin() && url.pathname() == base + "/upstream/tamsione/callback" &&
         !url.has_credentials() && url.query() == std::optional<std::string_view>("login_handoff=1");
}

bool wechat_page(const Url& url) {
  return https_443(url, kWechatOpenHost) && url.pathname() == "/connect/qrconnect" &&
         url.fragment() == std::optional<std::string_view>("wechat_redirect") &&
         unique_query_value(url, "appid") && unique_query_value(url, "state") &&
         unique_query_value(url, "redirect_uri") &&
         unique_query_value(url, "response_type") == std::optional<std::string>("code") &&
         unique_query_value(url, "scope") == std::optional<std::string>("snsapi_login");
}

bool dingtalk_page(const Url& url) {
  return https_443(url, kDingtalkLoginHost) &&
         (url.pathname() == "/oauth2/auth" || url.pathname() == "/oauth2/challenge.htm") &&
         has_non_empty(url, "client_id") && has_non_empty(url, "redirect_uri") &&
         has_non_empty(url, "state");
}

bool wecom_page(const Url& url) {
  return is_https_page(url, kWecomLoginHost, "/wwlogin/sso/login") &&
         unique_query_value(url, "login_type") == std::optional<std::string>("CorpApp") &&
         unique_query_value(url, "appid") && unique_query_value(url, "agentid") &&
         unique_query_value(url, "state") && unique_query_value(url, "redirect_uri");
}

bool feishu_authorize_page(const Url& url) {
  return is_https_page(url, kFeishuAccountsHost, "/open-apis/authen/v1/authorize") &&
         unique_query_value(url, "client_id") && unique_query_value(url, "tenant_key") &&
         unique_query_value(url, "state") && unique_query_value(url, "redirect_uri") &&
         unique_query_value(url, "response_type") == std::optional<std::string>("code");
}

// Checks host and path but no parameters, which is why allows_navigation asks it only after a full
// authorize page was seen.
bool feishu_follow_up(const Url& url) {
  if (url.fragment()) return false;
  std::string_view path = url.pathname();
  if (https_443(url, kFeishuOpenHost)) return path == "/open-apis/authen/v1/authorize";
  if (https_443(url, kFeishuLoginHost) || https_443(url, kFeishuPassportHost)) {
    return path.starts_with("/accounts/");
  }
  if (https_443(url, kFeishuAccountsHost)) {
    return path.starts_with("/accounts/") || path == "/open-apis/authen/v1/authorize";
  }
  return false;
}

bool recorded_redirect(NativeLoginNavigationState& state, const Url& url) {
  std::lock_guard lock(state.mu);
  const auto& target = state.provider_redirect;
  // The query is not compared, since a provider adds its own values, such as the code and state of
  // OAuth, when it returns.
  return target && url.origin() == target->origin() && url.pathname() == target->pathname() &&
         !url.has_credentials() && no_or_empty_fragment(url);
}

bool own_page(const Url& page, const Url& url) {
  std::string_view page_path = page.pathname();
  if (!page_path.ends_with("bootstrap")) return false;
  // Drops the 9 letters of "bootstrap", so /native-login/ID/bootstrap also admits its sibling
  // /native-login/ID/page.
  std::string_view rest = page_path.substr(0, page_path.size() - 9);
  return url.scheme() == "https" && url.origin() == page.origin() && !url.has_credentials() &&
         (url.pathname() == page_path || url.pathname() == std::string(rest) + "page");
}

}  // namespace

// More than a test: accepting a provider page changes *t.navigation, so call it for real
// navigations and in their order. t.navigation must point to a state.
bool allows_navigation(const NativeLoginTransaction& t, const Url& url) {
  NativeLoginNavigationState& state = *t.navigation;
  auto page = Url::parse(t.page_url);
  if (t.upstream_issuer) {
    if (auto issuer = Url::parse(*t.upstream_issuer); issuer && issuer_page(*issuer, url)) {
      return true;
    }
    if (page && upstream_callback(t, *page, url)) return true;
    // These pages are accepted only for a transaction with an upstream issuer; the DingTalk, WeCom
    // and Feishu rules below apply to every transaction.
    if (wechat_page(url) || https_443(url, kGoogleAccountsHost)) {
      remember_provider_redirect(state, url);
      return true;
    }
  }
  if (dingtalk_page(url) || wecom_page(url)) {
    remember_provider_redirect(state, url);
    return true;
  }
  if (feishu_authorize_page(url)) {
    remember_provider_redirect(state, url);
    // Nothing here resets the flag, so the follow-up pages stay open for as long as this state is
    // used.
    state.feishu_authorize_seen.store(true);
    return true;
  }
  if (state.feishu_authorize_seen.load() && feishu_follow_up(url)) return true;
  if (recorded_redirect(state, url)) return true;
  return page && own_page(*page, url);
}

}  // namespace matrix_core::accounts
