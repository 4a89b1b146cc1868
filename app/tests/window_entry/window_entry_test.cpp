// What windows may load and which links go to the desktop's opener.

#include "app/window_entry/window_entry.hpp"

#include <gtest/gtest.h>

#include "../support/log_capture.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::window_entry {
namespace {

// Parses a test address and names the text in the failure if it does not parse. Addresses that are
// meant to be unparsable go to html_preview_navigation as plain text instead.
base::url::Url url(std::string_view text) {
  auto u = base::url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

TEST(WindowEntry, TheMainWindowKeepsToItsRoutesAndOtherWindowsToTheirPage) {
  struct Case {
    std::string entry, url;
    bool allowed;
  };
  const std::string app = "tovra://localhost";
  for (const Case& c : std::vector<Case>{
           {"index.html", app + "/", true},
           {"index.html", app, true},
           {"index.html", app + "/index.html", true},
           {"index.html", app + "/index.html/", false},
           {"index.html", app + "/contacts/", true},
           {"index.html", app + "/wexel/workspaces", true},
           {"index.html", app + "/rooms/R", true},
           {"index.html", app + "/rooms/R/thread/E", true},
           {"index.html", app + "/rooms//thread/E", false},
           {"index.html", app + "/rooms/R/thread/", false},
           {"index.html", app + "/rooms/R/thread/E/more", false},
           {"index.html", app + "/rooms/R/threads/E", false},
           {"index.html", app + "/settings", false},
           {"index.html", "http://tovra.localhost/rooms/R", true},
           {"index.html", "https://evil.example/rooms/R", false},
           {"index.html", "http://tovra.localhost.evil.example/", false},
           {"pages/settings.html", app + "/pages/settings.html?section=about", true},
           {"pages/settings.html", app + "/pages/settings.html/", false},
           {"pages/settings.html", app + "/index.html", false},
           {"pages/settings.html", "https://evil.example/pages/settings.html", false},
       }) {
    EXPECT_EQ(is_allowed_entry_url(c.entry, url(c.url)), c.allowed) << c.entry << " " << c.url;
  }
  // Two exact addresses count as inline frames, not the about scheme as a whole.
  EXPECT_TRUE(is_inline_frame_url(url("about:srcdoc")));
  EXPECT_TRUE(is_inline_frame_url(url("about:blank")));
  EXPECT_FALSE(is_inline_frame_url(url("about:config")));
  // A document address has a custom-scheme form and an http form, and its id must be digits to the
  // end: an empty id and 12a both fail. The https spelling of the second form is not accepted.
  EXPECT_TRUE(is_html_preview_document_url(url("html-preview://localhost/document/12")));
  EXPECT_TRUE(is_html_preview_document_url(url("http://html-preview.localhost/document/7")));
  EXPECT_FALSE(is_html_preview_document_url(url("html-preview://localhost/document/")));
  EXPECT_FALSE(is_html_preview_document_url(url("html-preview://localhost/document/12a")));
  EXPECT_FALSE(is_html_preview_document_url(url("https://html-preview.localhost/document/1")));
}

TEST(WindowEntry, TheEntryGuardRefusesOtherPagesAndNamesTheWindowAndItsEntry) {
  app::testing::LogCapture log;
  // Everything checked below is read from the capture, so the test stops here if it could not be
  // installed.
  ASSERT_TRUE(log.installed());
  // The guard is built from the window's name and its entry. The entry decides what loads; the
  // name is there for the warning, so that a reader of the log can tell which window was involved.
  auto guard = allow_entry_navigation("settings", "pages/settings.html");
  shell::NavigationRequest own;
  own.url = "tovra://localhost/pages/settings.html?section=about";
  EXPECT_EQ(guard(own), shell::NavigationDecision::Allow);
  shell::NavigationRequest away;
  away.url = "https://evil.example/";
  EXPECT_EQ(guard(away), shell::NavigationDecision::Deny);
  EXPECT_TRUE(log.has({" WARN ", "blocked window navigation to unexpected entry", "window=\"settings\"",
                       "expected_entry=\"pages/settings.html\"", "url=\"https://evil.example/\""}));
}

// Every entry the window was not opened with is refused with the warning, the empty documents a
// page's own frames start on included.
TEST(WindowEntry, AFrameOnAnEmptyDocumentIsRefusedWithTheWarning) {
  app::testing::LogCapture log;
  ASSERT_TRUE(log.installed());
  auto guard = allow_entry_navigation("minutes", "pages/minutes.html");
  // is_inline_frame_url accepts the first two of these, yet a guard made by allow_entry_navigation
  // refuses them like any other address. Of the guards tested here, only the HTML preview's lets
  // them load.
  for (const char* text : {"about:blank", "about:srcdoc", "about:config"}) {
    shell::NavigationRequest frame;
    frame.url = text;
    EXPECT_EQ(guard(frame), shell::NavigationDecision::Deny) << text;
    EXPECT_TRUE(log.has({" WARN ", "blocked window navigation to unexpected entry",
                         "window=\"minutes\"", "expected_entry=\"pages/minutes.html\"",
                         "url=\"" + std::string(text) + "\""}))
        << text;
  }
  // The refusal is reported by the ordinary warning alone, with no separate message for frames.
  EXPECT_FALSE(log.has({"kept a window's frame off an empty document"}));
}

// A result has an action, an error or neither, and neither means that the address is not an action
// at all. The order of the checks shows where a row breaks two rules: an unknown or repeated
// parameter is reported even when the token is missing or actions are not enabled, and with no
// expected token the answer is "not enabled", not "invalid token".
TEST(WindowEntry, PreviewActionsAreCheckedInOrder) {
  const std::string page = "tovra://localhost/pages/html-preview.html";
  const std::optional<std::string> token = "t0k";
  struct Case {
    // Appended to the page's address. An empty query is a plain load of the page and gives neither
    // an action nor an error.
    std::string query;
    // The token the window expects, not the one in the address; nullopt means that actions are
    // switched off for the window.
    std::optional<std::string> token;
    std::optional<HtmlPreviewAction> action;
    std::optional<std::string> error;
  };
  // Tab ids are unsigned 64-bit numbers from 1 up. 18446744073709551615 is the largest and is
  // taken; one more would overflow and is refused, as are 0 and -1. %2B4 decodes to +4 and reads
  // as 4, since a leading plus is accepted. Pin takes the state 0 or 1, so "true" is refused, and
  // it may not name a tab; activate in turn may not carry a pin state.
  for (const Case& c : std::vector<Case>{
           {"", token, std::nullopt, std::nullopt},
           {"?action=activate&tab=3&token=t0k", token, Activate{3}, std::nullopt},
           {"?action=refresh&tab=%2B4&token=t0k", token, Refresh{4}, std::nullopt},
           {"?action=close-tab&tab=18446744073709551615&token=t0k", token,
            CloseTab{18446744073709551615ull}, std::nullopt},
           {"?action=pin&pinned=1&token=t0k", token, Pin{true}, std::nullopt},
           {"?action=pin&pinned=0&token=t0k", token, Pin{false}, std::nullopt},
           {"?action=activate&tab=0&token=t0k", token, std::nullopt, "invalid HTML preview tab id"},
           {"?action=activate&tab=-1&token=t0k", token, std::nullopt, "invalid HTML preview tab id"},
           {"?action=activate&tab=18446744073709551616&token=t0k", token, std::nullopt,
            "invalid HTML preview tab id"},
           {"?action=pin&tab=1&pinned=1&token=t0k", token, std::nullopt,
            "HTML preview pin action does not take a tab"},
           {"?action=pin&pinned=true&token=t0k", token, std::nullopt,
            "invalid HTML preview pin state"},
           {"?action=activate&pinned=1&tab=1&token=t0k", token, std::nullopt,
            "only the HTML preview pin action takes a pin state"},
           {"?action=zoom&tab=1&token=t0k", token, std::nullopt,
            "unsupported HTML preview action: zoom"},
           {"?action=activate&tab=1", token, std::nullopt, "invalid HTML preview action token"},
           {"?action=activate&tab=1&token=other", token, std::nullopt,
            "invalid HTML preview action token"},
           {"?action=activate&tab=1", std::nullopt, std::nullopt,
            "HTML preview actions are not enabled"},
           {"?tab=1&token=t0k", token, std::nullopt, "HTML preview navigation is missing its action"},
           {"?action=activate&action=refresh", token, std::nullopt,
            "unsupported HTML preview action parameter: action"},
           {"?action=activate&x=1", std::nullopt, std::nullopt,
            "unsupported HTML preview action parameter: x"},
       }) {
    auto parsed = parse_html_preview_action(url(page + c.query), c.token);
    EXPECT_EQ(parsed.action, c.action) << c.query;
    // Both halves are compared in each row, so a refused request that still handed back an action
    // would fail.
    EXPECT_EQ(parsed.error, c.error) << c.query;
  }
  // Another page, or another origin, is no action at all.
  EXPECT_EQ(parse_html_preview_action(url("https://evil.example/pages/html-preview.html?action=pin"),
                                      token)
                .error,
            std::nullopt);
}

// The HTML preview window loads its shell page, the store's documents and inline frames, and
// nothing else; actions of its page are taken only with the token and never load.
TEST(WindowEntry, TheHtmlPreviewGuardAdmitsItsPageDocumentsAndFramesOnly) {
  using K = HtmlPreviewNavigationKind;
  const std::optional<std::string> token = "t0k";
  struct Case {
    std::string url;
    K kind;
  };
  for (const Case& c : std::vector<Case>{
           {"tovra://localhost/pages/html-preview.html", K::Allow},
           {"http://tovra.localhost/pages/html-preview.html", K::Allow},
           {"html-preview://localhost/document/17", K::Allow},
           {"http://html-preview.localhost/document/17", K::Allow},
           {"about:blank", K::Allow},
           {"about:srcdoc", K::Allow},
           {"tovra://localhost/pages/html-preview.html?action=activate&tab=2&token=t0k", K::Action},
           {"tovra://localhost/pages/html-preview.html?action=activate&tab=2&token=bad",
            K::InvalidAction},
           // Other schemes.
           {"file:///etc/passwd", K::Refuse},
           {"javascript:alert(document.cookie)", K::Refuse},
           {"data:text/html,<script>alert(1)</script>", K::Refuse},
           {"blob:tovra://localhost/3f1c", K::Refuse},
           {"ftp://example.org/", K::Refuse},
           {"about:config", K::Refuse},
           // Other origins and pages.
           {"https://evil.example/", K::Refuse},
           {"https://evil.example/pages/html-preview.html", K::Refuse},
           {"http://html-preview.localhost.evil.example/document/1", K::Refuse},
           {"https://html-preview.localhost/document/1", K::Refuse},
           {"html-preview://evil.example/document/1", K::Refuse},
           {"tovra://localhost/index.html", K::Refuse},
           {"tovra://localhost/pages/settings.html", K::Refuse},
           // Paths that climb out of the documents or the page.
           {"html-preview://localhost/document/../pages/html-preview.html", K::Refuse},
           {"html-preview://localhost/document/%2e%2e/secret", K::Refuse},
           {"html-preview://localhost/document/1/../2/x", K::Refuse},
           {"tovra://localhost/pages/../pages/html-preview.html/..", K::Refuse},
           {"html-preview://localhost/document/1%2f..%2f2", K::Refuse},
           {"not a url", K::Refuse},
       }) {
    // Passes the text itself, unparsed, so an address that is not a URL ends in Refuse like the
    // other unwanted ones.
    EXPECT_EQ(html_preview_navigation(c.url, token).kind, c.kind) << c.url;
  }

  // From here the guard itself is tested. The capture starts before its first call, so the checks
  // at the end cover the log of all the requests below.
  app::testing::LogCapture log;
  ASSERT_TRUE(log.installed());
  std::vector<HtmlPreviewAction> taken;
  // The token is passed as a function, not as a value, and the second function receives the
  // accepted actions. It refers to taken, which is declared first and so outlives the guard.
  auto guard = allow_html_preview_navigation(
      "html-preview", [] { return std::optional<std::string>("t0k"); },
      [&taken](const HtmlPreviewAction& a) { taken.push_back(a); });
  shell::NavigationRequest request;
  request.url = "tovra://localhost/pages/html-preview.html?action=pin&pinned=1&token=t0k";
  // Even a valid action is denied as a navigation: the address is a command from the page, and
  // loading it would replace the page that sent it. Its effect is the call that fills taken.
  EXPECT_EQ(guard(request), shell::NavigationDecision::Deny);
  request.url = "tovra://localhost/pages/html-preview.html?action=pin&pinned=1";
  EXPECT_EQ(guard(request), shell::NavigationDecision::Deny);
  request.url = "html-preview://localhost/document/4";
  EXPECT_EQ(guard(request), shell::NavigationDecision::Allow);
  // A single entry shows that the request without a token and the document load did not reach the
  // callback.
  EXPECT_EQ(taken, std::vector<HtmlPreviewAction>{Pin{true}});
  // A refused action or page is logged by origin and path: the token stays out of the log.
  request.url = "tovra://localhost/pages/html-preview.html?action=pin&pinned=2&token=t0k";
  // The token is right here and the pin state is not, so this is refused as an invalid action
  // while its address still carries the real token. That makes it a fair test of what the log
  // leaves out.
  EXPECT_EQ(guard(request), shell::NavigationDecision::Deny);
  request.url = "https://user:pw@evil.example/x?token=t0k#f";
  EXPECT_EQ(guard(request), shell::NavigationDecision::Deny);
  // The address ends at the path: the query is gone, and the token with it.
  EXPECT_TRUE(log.has({" WARN ", "blocked invalid HTML preview action",
                       "url=\"tovra://localhost/pages/html-preview.html\""}));
  EXPECT_TRUE(log.has({" WARN ", "blocked HTML preview navigation",
                       "url=\"https://evil.example/x\""}));
  // Searches all that was logged since the capture began, so it also covers the accepted pin
  // action.
  EXPECT_FALSE(log.has({"t0k"}));
  EXPECT_FALSE(log.has({"pw@"}));
}

// The scheme must be https and the address may have neither a user name nor a password; ":pw@"
// shows that a password alone is enough to refuse it. A bare IP address is allowed as a host.
TEST(ExternalLinks, OnlyHttpsLinksWithoutCredentialsGoToTheOpener) {
  for (auto [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"https://example.org/a?b", true},
           {"https://192.0.2.1/", true},
           {"http://example.org/", false},
           {"https://user@example.org/", false},
           {"https://:pw@example.org/", false},
           {"mailto:a@example.org", false},
           {"file:///etc/passwd", false},
           {"tamsi.messenger://open", false},
       }) {
    EXPECT_EQ(external_links::allows_external_open(url(text)), ok) << text;
  }
  shell::AppBuilder b;
  shell::FakeApp app(std::move(b));
  // The fake app records the address instead of starting a browser.
  external_links::open_external_url(app, "https://example.org/a");
  EXPECT_EQ(app.opened_urls(), std::vector<std::string>{"https://example.org/a"});
  app.set_fail_open_url(true);
  // A failing opener must not reach the caller as an error. The count stays at 1 because the
  // second address was not opened.
  external_links::open_external_url(app, "https://example.org/b");  // logged, nothing else
  EXPECT_EQ(app.opened_urls().size(), 1u);
}

}  // namespace
}  // namespace app::window_entry
