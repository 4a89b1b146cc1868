#pragma once
// What a window may load: the rules the navigation guards of the windows apply (pure functions of
// already parsed URLs), and the hand-over of external links to the desktop's opener.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/url/url.hpp"
#include "shell/api/app.hpp"

namespace app::window_entry {

// The application's own origin: "tovra://localhost", or http(s) on "tovra.localhost".
bool is_app_origin_url(const base::url::Url& url);
// "about:blank" and "about:srcdoc".
bool is_inline_frame_url(const base::url::Url& url);
// May a window whose entry page is `entry` ("index.html", "pages/settings.html", ...) go to `url`.
bool is_allowed_entry_url(std::string_view entry, const base::url::Url& url);
// "/document/<digits>" of the html-preview scheme ("html-preview://localhost" or
// "http://html-preview.localhost").
bool is_html_preview_document_url(const base::url::Url& url);

struct Activate {
  std::uint64_t tab;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct Refresh {
  std::uint64_t tab;
  friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct CloseTab {
  std::uint64_t tab;
  friend bool operator==(const CloseTab&, const CloseTab&) = default;
};
struct Pin {
  bool pinned;
  friend bool operator==(const Pin&, const Pin&) = default;
};
using HtmlPreviewAction = std::variant<Activate, Refresh, CloseTab, Pin>;

struct ParsedAction {
  // Nothing when the URL is no action (an ordinary load).
  std::optional<HtmlPreviewAction> action;
  // The refusal, when the URL is a malformed action.
  std::optional<std::string> error;
};
// A navigation of the HTML preview page to itself with a query, read as a command; checks run in
// a fixed order and the first failure is reported.
ParsedAction parse_html_preview_action(const base::url::Url& url,
                                       const std::optional<std::string>& expected_token);

// The guard of the HTML preview window for one navigation: its shell page, the documents of the
// html-preview scheme and inline frames load; an action of the shell page never loads but is
// handed on (or refused as invalid); anything else is refused.
enum class HtmlPreviewNavigationKind { Allow, Action, InvalidAction, Refuse };
struct HtmlPreviewNavigation {
  HtmlPreviewNavigationKind kind = HtmlPreviewNavigationKind::Refuse;
  std::optional<HtmlPreviewAction> action;
  std::string error;
};
HtmlPreviewNavigation html_preview_navigation(std::string_view url,
                                              const std::optional<std::string>& action_token);

// The navigation handler of the window `label` whose entry page is `page`: admits only what
// `is_allowed_entry_url` admits; anything else is refused and logged.
shell::NavigationHandler allow_entry_navigation(std::string label, std::string page);

// The navigation handler of the HTML preview window `label`: reads the current action token for
// each request and gives the actions to `on_action`; refusals are logged.
shell::NavigationHandler allow_html_preview_navigation(
    std::string label, std::function<std::optional<std::string>()> action_token,
    std::function<void(const HtmlPreviewAction&)> on_action);

}  // namespace app::window_entry

namespace app::external_links {

// https with a host and without credentials.
bool allows_external_open(const base::url::Url& url);
// Hands `url` to the desktop's opener; a failure is logged ("open external link failed").
void open_external_url(shell::App& app, std::string_view url);

// A new-window handler that opens no window: https links without credentials go to the
// desktop's opener.
shell::NewWindowHandler external_new_window_handler(shell::App& app);
// The main window's new-window handler: what `allows_external_open` admits goes to the
// desktop's opener; no window is ever created.
shell::NewWindowHandler main_window_new_window_handler(shell::App& app);

}  // namespace app::external_links
