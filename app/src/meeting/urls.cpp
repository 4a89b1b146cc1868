/*
 * Builds the meeting pages' URLs and checks the tokens, codes and join links that travel in them.
 * The page builders go through page_url, which sets the path on the origin, adds the page's own
 * pairs and then the messenger context. The two sign-in builders instead wrap a target page as a
 * returnTo path on the same origin. Failures come back as error texts, and the callback parsers
 * use the same validators for what the service sends back.
 */
#include "app/meeting/urls.hpp"

#include <array>

#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"

namespace app::meeting {
namespace {

// Exact, case-sensitive values; with_messenger_context refuses all others.
constexpr std::array<std::string_view, 3> kThemes = {"dark", "light", "device"};
constexpr std::array<std::string_view, 2> kLanguages = {"en", "zh-CN"};

bool one_of(std::string_view text, auto const& options) {
  for (auto option : options) {
    if (option == text) return true;
  }
  return false;
}

// These characters need no escaping in a query, so a checked token can be put into a URL as it is.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Both bounds are inclusive.
bool token_of_length(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text) {
    if (!token_char(c)) return false;
  }
  return true;
}

// Digits and the capitals without I, L, O and U, which makes 10 + 22 = 32 symbols. Lower case is
// refused, not converted.
bool code_symbol(char c) {
  if (c >= '0' && c <= '9') return true;
  if (c < 'A' || c > 'Z') return false;
  return c != 'I' && c != 'L' && c != 'O' && c != 'U';
}

// Appends form-encoded pairs to the query, which a URL without one gets.
void append_pairs(Url& url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string query(url.query().value_or(""));
  for (auto [name, value] : pairs) base::url::form_urlencoded_append(query, name, value);
  url.set_query(query);
}

// The path, with "?" and the query when there is one: where a sign-in entry point returns to.
std::string return_path(const Url& url) {
  std::string path(url.pathname());
  if (auto query = url.query()) {
    path += '?';
    path += *query;
  }
  return path;
}

// The origin with `path` and no query or fragment.
UrlResult on_origin(const Url& origin, std::string_view path) {
  Url url = origin;
  if (auto set = url.set_pathname(path); !set) return std::unexpected(std::string(set.error().message()));
  url.set_query(std::nullopt);
  url.set_hash("");
  return url;
}

// The page's own pairs come before the context, so join_home_url gives
// "entry=join&embedded=messenger" and so on.
UrlResult page_url(const Url& origin, std::string_view path, std::string_view theme,
                   std::string_view language,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  auto url = on_origin(origin, path);
  if (!url) return url;
  if (pairs.size() > 0) append_pairs(*url, pairs);
  return with_messenger_context(std::move(*url), theme, language);
}

}  // namespace

// Compares scheme, host and port; paths play no part. An opaque origin is refused on either side,
// since it can't identify a server.
Check ensure_origin(const Url& url, const Url& origin) {
  auto a = url.origin();
  auto b = origin.origin();
  if (a.is_opaque() || b.is_opaque() || a != b) {
    return std::unexpected(std::string("Meeting origin does not match the active homeserver configuration"));
  }
  return {};
}

// Pairs are appended and existing ones stay, so calling this twice on one URL would list each pair
// twice.
UrlResult with_messenger_context(Url url, std::string_view theme, std::string_view language) {
  if (!one_of(theme, kThemes)) return std::unexpected(std::string("unsupported meeting theme"));
  if (!one_of(language, kLanguages)) return std::unexpected(std::string("unsupported meeting language"));
  append_pairs(url, {{"embedded", "messenger"},
                     {"messengerScheme", kMessengerScheme},
                     {"theme", theme},
                     {"language", language}});
  return url;
}

UrlResult home_url(const Url& origin, std::string_view theme, std::string_view language) {
  return page_url(origin, "/", theme, language, {});
}

UrlResult my_meetings_url(const Url& origin, std::string_view theme, std::string_view language) {
  return page_url(origin, "/meetings", theme, language, {});
}

// Shares the path "/" with home_url; only entry=join tells the two apart.
UrlResult join_home_url(const Url& origin, std::string_view theme, std::string_view language) {
  return page_url(origin, "/", theme, language, {{"entry", "join"}});
}

// The service answers through the messengerCallback URL, whose host "meeting-created" is the one
// parse_meeting_created looks for. Renaming one means renaming the other.
UrlResult create_meeting_url(const Url& origin, std::string_view theme, std::string_view language,
                             std::string_view state, bool from_room,
                             std::optional<std::string_view> workspace_id) {
  // This check must come first, because state is joined into the callback text below without
  // encoding.
  if (!valid_callback_token(state)) return std::unexpected(std::string("invalid meeting callback state"));
  std::string callback_text = std::string(kMessengerScheme) + "://meeting-created?state=";
  callback_text += state;
  auto callback = Url::parse(callback_text);
  if (!callback) {
    return std::unexpected("build meeting callback URL: " + std::string(callback.error().message()));
  }
  // The pairs hold only views, so this string has to live until page_url returns.
  std::string callback_href = callback->href();
  std::string_view source = from_room ? "room" : "outside_room";
  // A blank workspace id counts as none. Trimming serves this test only; a value with text in it
  // is sent with its spaces.
  if (workspace_id && !base::text::trim(*workspace_id).empty()) {
    return page_url(origin, "/", theme, language,
                    {{"messengerCallback", callback_href},
                     {"autoStart", "true"},
                     {"source", source},
                     {"workspaceId", *workspace_id}});
  }
  return page_url(origin, "/", theme, language,
                  {{"messengerCallback", callback_href}, {"autoStart", "true"}, {"source", source}});
}

// Check the join URL before this call: validate_join_url refuses any query, so the result no
// longer passes it.
UrlResult with_auto_join(Url join_url, std::string_view theme, std::string_view language,
                         bool seamless_login) {
  auto url = with_messenger_context(std::move(join_url), theme, language);
  if (!url) return url;
  append_pairs(*url, {{"autoJoin", "true"}});
  // Without seamless login, autoJoinMode=oidc is added.
  if (!seamless_login) append_pairs(*url, {{"autoJoinMode", "oidc"}});
  return url;
}

// Drops each autoStart pair and writes the others back in their order:
// "autoStart=true&source=room" becomes "source=room". The remaining values are decoded and encoded
// again, so their escaping may change while their meaning does not.
Url without_messenger_auto_start(Url url) {
  auto pairs = base::url::form_urlencoded_parse(url.query().value_or(""));
  std::string query;
  for (const auto& [name, value] : pairs) {
    if (name != "autoStart") base::url::form_urlencoded_append(query, name, value);
  }
  url.set_query(query);
  return url;
}

UrlResult messenger_sso_start_url(const Url& origin, std::string_view flow, const Url& return_url) {
  if (!valid_callback_token(flow)) return std::unexpected(std::string("invalid Meeting SSO flow"));
  // returnTo carries only path and query, so a return URL on another server would silently turn
  // into a page on this one. The check prevents that.
  if (auto same = ensure_origin(return_url, origin); !same) return std::unexpected(same.error());
  // Resolving a path that starts with "/" keeps the base's scheme, host and port and replaces its
  // path and query.
  auto url = Url::parse("/v1/auth/messenger/start", &origin);
  if (!url) return std::unexpected("build Meeting SSO start URL: " + std::string(url.error().message()));
  std::string back = return_path(return_url);
  append_pairs(*url, {{"flow", flow}, {"returnTo", back}});
  return *url;
}

// The target is its own base here, so the ticket goes to the target's server and no origin check
// is needed. Its path and query come back in returnTo; a fragment is lost.
UrlResult with_sso_ticket(const Url& target, std::string_view ticket) {
  if (!valid_sso_ticket(ticket)) return std::unexpected(std::string("invalid Meeting SSO ticket"));
  auto url = Url::parse("/v1/auth/messenger", &target);
  if (!url) return std::unexpected("build Meeting SSO URL: " + std::string(url.error().message()));
  std::string back = return_path(target);
  append_pairs(*url, {{"ticket", ticket}, {"returnTo", back}});
  return *url;
}

bool valid_callback_token(std::string_view text) {
  return token_of_length(text, 32, 128);
}

bool valid_sso_ticket(std::string_view text) {
  return token_of_length(text, 32, 256);
}

// Four groups of four symbols joined by hyphens, as in "AB12-CD34-EF56-GH78": 16 symbols and 3
// hyphens make 19 characters, with the hyphens at positions 4, 9 and 14.
bool valid_meeting_code(std::string_view text) {
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 4 || i == 9 || i == 14;
    if (hyphen_place ? text[i] != '-' : !code_symbol(text[i])) return false;
  }
  return true;
}

// Takes the second part of a path "/j/<code>" without checking it: "/j/" gives an empty string,
// while "/j/a/b" and "/x/a" give nullopt. Callers must test the code themselves.
std::optional<std::string> code_from_join_url(const Url& url) {
  std::string_view path = url.pathname();
  if (url.has_opaque_path() || !path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (path.substr(0, slash) != "j") return std::nullopt;
  auto code = path.substr(slash + 1);
  if (code.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(code);
}

// A port is allowed, but a query or fragment is not, even an otherwise valid link with one added.
Check validate_join_url(const Url& url) {
  if (url.scheme() != "https" || !url.has_host() || url.hostname().empty() ||
      !url.username().empty() || !url.password().empty() || url.query() || url.fragment()) {
    return std::unexpected(std::string("unsupported meeting join URL"));
  }
  auto code = code_from_join_url(url);
  if (!code) return std::unexpected(std::string("invalid meeting join path"));
  if (!valid_meeting_code(*code)) return std::unexpected(std::string("invalid meeting code"));
  return {};
}

UrlResult parse_join_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return std::unexpected("invalid meeting join URL: " + std::string(url.error().message()));
  if (auto valid = validate_join_url(*url); !valid) return std::unexpected(valid.error());
  return *url;
}

}  // namespace app::meeting
