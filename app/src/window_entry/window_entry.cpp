/*
 * Decides which addresses a window may load and which go outside the application. The navigation
 * handlers parse the requested address, put it to the URL predicates and answer Allow or Deny; one
 * that does not parse is denied. For the HTML preview a navigation can also carry an action in its
 * query, which is parsed and handed to a callback while the load itself is denied. New-window
 * requests are denied too, after an acceptable https link has gone to open_external_url. Handlers
 * own their label, page and callbacks but hold the shell::App by reference, so it must outlive
 * them.
 */
#include "app/window_entry/window_entry.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "app/context/capabilities.hpp"
#include "base/log/log.hpp"
#include "base/url/percent_encoding.hpp"

namespace app::window_entry {
namespace {

// Written without the leading slash, which is_allowed_entry_url strips before the lookup. Whole
// paths are compared, so a nested route such as "wexel/workspaces" needs its own entry beside
// "wexel".
constexpr std::array<std::string_view, 8> kMainRoutes = {
    "login", "rooms", "wexel", "meeting", "contacts", "workspaces", "wexel/workspaces",
    "workspaces/client-agents"};

bool is_main_route(std::string_view p) {
  for (auto r : kMainRoutes) {
    if (p == r) return true;
  }
  return false;
}

// Keeps empty pieces, which callers rely on to reject them: "a//b" gives "a", "" and "b", and an
// empty text gives one empty piece. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// Plus signs become spaces before the percent-decoding, so an encoded plus survives: "a+b%2Bc"
// becomes "a b+c".
std::string decode_component(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return base::url::percent_decode(plus);
}

// Reads a positive decimal number that fills the whole text. One leading plus is dropped because
// std::from_chars does not take it, so "+7" is 7, while "0", "-1", "7x" and a value beyond 64 bits
// give nothing.
std::optional<std::uint64_t> tab_id(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view t = *text;
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v == 0) return std::nullopt;
  return v;
}

}  // namespace

bool is_app_origin_url(const base::url::Url& url) {
  if (url.scheme() == kAppScheme) return url.hostname() == "localhost";
  return (url.scheme() == "http" || url.scheme() == "https") &&
         url.hostname() == std::string(kAppScheme) + ".localhost";
}

// An about: address has no slash before its path, hence the bare "blank" and "srcdoc".
bool is_inline_frame_url(const base::url::Url& url) {
  return url.scheme() == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc");
}

bool is_allowed_entry_url(std::string_view entry, const base::url::Url& url) {
  if (!is_app_origin_url(url)) return false;
  std::string_view path = url.pathname();
  if (!path.empty()) {
    if (path.front() != '/') return false;
    path.remove_prefix(1);
  }
  // A page other than index.html gets its own path and nothing else; the routes below belong to
  // index.html alone.
  if (entry != "index.html") return path == entry;
  if (path.empty() || path == "index.html" || is_main_route(path)) return true;
  if (path.ends_with('/')) path.remove_suffix(1);
  if (is_main_route(path)) return true;
  // One trailing slash is already gone, so "rooms/a/" is read as "rooms/a". Accepted are "rooms/a"
  // and "rooms/a/thread/b"; "rooms/a/b" has two segments and is refused, and "rooms//" leaves a
  // single empty one.
  if (!path.starts_with("rooms/")) return false;
  auto segments = split(path.substr(6), '/');
  if (segments.size() == 1) return !segments[0].empty();
  return segments.size() == 3 && !segments[0].empty() && segments[1] == "thread" &&
         !segments[2].empty();
}

bool is_html_preview_document_url(const base::url::Url& url) {
  bool origin = (url.scheme() == "html-preview" && url.hostname() == "localhost") ||
                (url.scheme() == "http" && url.hostname() == "html-preview.localhost");
  if (!origin) return false;
  std::string_view path = url.pathname();
  constexpr std::string_view prefix = "/document/";
  // The length check is needed because the digit search below finds nothing wrong with an empty
  // id: "/document/12" passes, "/document/" does not.
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
  return path.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

shell::NavigationHandler allow_entry_navigation(std::string label, std::string page) {
  return [label = std::move(label), page = std::move(page)](const shell::NavigationRequest& request) {
    auto url = base::url::Url::parse(request.url);
    if (url && is_allowed_entry_url(page, *url)) return shell::NavigationDecision::Allow;
    base::log::warn(base::log::targets::kApp, "blocked window navigation to unexpected entry",
                    {{"window", label},
                     {"expected_entry", page},
                     {"url", url ? url->href_for_log() : std::string("(unparsable)")}});
    return shell::NavigationDecision::Deny;
  };
}

// Has three outcomes: an empty result when the address is not the preview page with a query, an
// error when it is but the query is unacceptable, and otherwise the action. Parameter names are
// checked first, then the presence of an action, then the token, and the tab or pin state last.
ParsedAction parse_html_preview_action(const base::url::Url& url,
                                       const std::optional<std::string>& expected_token) {
  auto query = url.query();
  if (!is_app_origin_url(url) || url.pathname() != "/pages/html-preview.html" || !query ||
      query->empty()) {
    return {};
  }
  std::optional<std::string> action, tab, pinned, token;
  auto fail = [](std::string text) { return ParsedAction{std::nullopt, std::move(text)}; };
  for (std::string_view pair : split(*query, '&')) {
    auto eq = pair.find('=');
    std::string name = decode_component(pair.substr(0, eq));
    // A pair without "=" counts as a name with an empty value. The npos test has to come first,
    // since npos + 1 wraps to 0 and would return the whole pair as its value.
    std::string value = eq == std::string_view::npos ? "" : decode_component(pair.substr(eq + 1));
    std::optional<std::string>* slot = name == "action"   ? &action
                                       : name == "tab"    ? &tab
                                       : name == "pinned" ? &pinned
                                       : name == "token"  ? &token
                                                          : nullptr;
    // A slot counts as filled even by an empty value, so "tab=&tab=2" fails as a repeat. A stray
    // "&" yields an empty name and fails as unknown.
    if (!slot || slot->has_value()) {
      return fail("unsupported HTML preview action parameter: " + name);
    }
    *slot = std::move(value);
  }
  if (!action) return fail("HTML preview navigation is missing its action");
  if (!expected_token) return fail("HTML preview actions are not enabled");
  if (!token || *token != *expected_token) return fail("invalid HTML preview action token");
  if (*action != "pin") {
    if (pinned) return fail("only the HTML preview pin action takes a pin state");
    auto id = tab_id(tab);
    if (!id) return fail("invalid HTML preview tab id");
    if (*action == "activate") return {Activate{*id}, std::nullopt};
    if (*action == "refresh") return {Refresh{*id}, std::nullopt};
    if (*action == "close-tab") return {CloseTab{*id}, std::nullopt};
    return fail("unsupported HTML preview action: " + *action);
  }
  if (tab) return fail("HTML preview pin action does not take a tab");
  // A missing pin state compares unequal to both texts and so ends in the error below.
  if (pinned == "0") return {Pin{false}, std::nullopt};
  if (pinned == "1") return {Pin{true}, std::nullopt};
  return fail("invalid HTML preview pin state");
}

HtmlPreviewNavigation html_preview_navigation(std::string_view text,
                                              const std::optional<std::string>& action_token) {
  auto url = base::url::Url::parse(text);
  if (!url) return {};
  // Actions are tried before the page test, so the preview page with a non-empty query ends as an
  // action or an error, and the plain page reaches the Allow below.
  auto parsed = parse_html_preview_action(*url, action_token);
  if (parsed.error) {
    return {HtmlPreviewNavigationKind::InvalidAction, std::nullopt, std::move(*parsed.error)};
  }
  if (parsed.action) return {HtmlPreviewNavigationKind::Action, std::move(parsed.action), {}};
  const bool shell_page = is_app_origin_url(*url) && url->pathname() == "/pages/html-preview.html";
  if (shell_page || is_html_preview_document_url(*url) || is_inline_frame_url(*url)) {
    return {HtmlPreviewNavigationKind::Allow, std::nullopt, {}};
  }
  return {};
}

shell::NavigationHandler allow_html_preview_navigation(
    std::string label, std::function<std::optional<std::string>()> action_token,
    std::function<void(const HtmlPreviewAction&)> on_action) {
  return [label = std::move(label), action_token = std::move(action_token),
          on_action = std::move(on_action)](const shell::NavigationRequest& request) {
    // The token is asked for at each request, so the handler follows a token that changes after it
    // was made.
    auto decision = html_preview_navigation(request.url, action_token());
    // The query carries the window's action token: only origin and path go into the log.
    auto for_log = [&request] {
      auto url = base::url::Url::parse(request.url);
      return url ? url->href_for_log() : std::string("(unparsable)");
    };
    switch (decision.kind) {
      case HtmlPreviewNavigationKind::Allow:
        return shell::NavigationDecision::Allow;
      case HtmlPreviewNavigationKind::Action:
        // The action runs before the answer is returned, and denying the load keeps the preview
        // page in place.
        on_action(*decision.action);
        return shell::NavigationDecision::Deny;
      case HtmlPreviewNavigationKind::InvalidAction:
        base::log::warn(base::log::targets::kApp, "blocked invalid HTML preview action",
                        {{"error", decision.error}, {"url", for_log()}});
        return shell::NavigationDecision::Deny;
      case HtmlPreviewNavigationKind::Refuse:
        break;
    }
    base::log::warn(base::log::targets::kApp, "blocked HTML preview navigation",
                    {{"window", label}, {"url", for_log()}});
    return shell::NavigationDecision::Deny;
  };
}

}  // namespace app::window_entry

namespace app::external_links {

bool allows_external_open(const base::url::Url& url) {
  return url.scheme() == "https" && url.has_host() && !url.hostname().empty() &&
         !url.has_credentials();
}

shell::NewWindowHandler external_new_window_handler(shell::App& app) {
  return [&app](const shell::NavigationRequest& request) {
    auto url = base::url::Url::parse(request.url);
    if (url && allows_external_open(*url)) open_external_url(app, request.url);
    return shell::NewWindowDecision::Deny;
  };
}

shell::NewWindowHandler main_window_new_window_handler(shell::App& app) {
  return [&app](const shell::NavigationRequest& request) {
    auto url = base::url::Url::parse(request.url);
    if (url && allows_external_open(*url)) open_external_url(app, request.url);
    return shell::NewWindowDecision::Deny;
  };
}

// Does not test the address itself: callers check allows_external_open first, as both handlers
// above do. A failure to open is logged and not reported back.
void open_external_url(shell::App& app, std::string_view url) {
  if (auto r = app.open_url(url); !r) {
    // Only the part of the address that carries no secrets goes into the log.
    auto parsed = base::url::Url::parse(url);
    base::log::warn(base::log::targets::kApp, "open external link failed",
                    {{"url", parsed ? parsed->href_for_log() : std::string("(unparsable)")},
                     {"error", r.error().message}});
  }
}

}  // namespace app::external_links
