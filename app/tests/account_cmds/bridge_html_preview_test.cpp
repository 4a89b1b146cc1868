// The isolated HTML preview window with alice signed in: a workspace's HTML files fetched through
// its bridge, stored as preview documents and shown as tabs of one window, which its page changes
// through action URLs that carry the window's token.

#include <algorithm>
#include <mutex>
#include <optional>

#include "../support/log_capture.hpp"
#include "account_cmds_fixture.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/settings/settings.hpp"
#include "testkit/homeserver/bridge_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Runs the command that opens an HTML preview against a fake shell and a test homeserver, then
// checks the tabs, the documents, the window and the log it leaves behind. A test puts files on
// the bridge service, opens them with open_args and plays the page's part with act. It reads the
// results back through payload_of, which gives the tabs as JSON, and served, which fetches a tab's
// document by its src. Both read the AppState that the commands write to. A refresh finishes after
// the action that starts it, so tests pump the app until its effect shows before they check
// anything.
class BridgeHtmlPreviewTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    service().set_provider("hosted");
    service().put_file("w1", "site/index.html", "<h1>Hi</h1>");
    service().put_file("w1", "site/B.HTML", "<p>b</p>");
  }
  testkit::BridgeService& service() { return hs_->bridge_service(); }
  // The workspace id and provider are padded with spaces and the room id is blank, so each
  // successful open also shows that padding is accepted: " hosted " and " w1 " end up as
  // /hosted/workspaces/w1 in the request.
  static std::string open_args(std::string_view path, std::string_view title = "Index",
                               std::string_view notice = "Scripts are off",
                               std::string_view provider = " hosted ") {
    return Value::object({{"request", Value::object({{"workspaceId", " w1 "},
                                                     {"bridgeProvider", std::string(provider)},
                                                     {"roomId", "  "},
                                                     {"path", std::string(path)},
                                                     {"title", std::string(title)},
                                                     {"notice", std::string(notice)}})}})
        .to_string();
  }
  // Asks the document store directly, with the scheme and host cut off the URL. Every status but
  // 200 becomes an empty string, so a test compares with "" to show that a document is gone.
  static std::string served(shell::FakeApp& app, const std::string& url) {
    auto state = app.state<commands::AppState>();
    shell::SchemeRequest request;
    request.path = url.substr(std::string("html-preview://localhost").size());
    auto answer = state->html_preview_documents->respond(request);
    if (answer.status != 200) return "";
    return std::string(answer.body.begin(), answer.body.end());
  }
  // Takes the snapshot through its JSON text and back, so tests look fields up by their JSON key
  // names. The const_cast is there only because state() is called on a non-const app.
  static Value payload_of(const shell::FakeApp& app) {
    auto state = const_cast<shell::FakeApp&>(app).state<commands::AppState>();
    auto snapshot = state->html_preview_tabs->snapshot(false, false);
    return *base::json::read<Value>(base::json::to_json(snapshot.payload));
  }
  // Actions travel as navigations of the preview window, so the answer is a navigation decision.
  // It needs an open window: fake_window is dereferenced unchecked. The query is appended as
  // given, without escaping.
  static shell::NavigationDecision act(shell::FakeApp& app, const std::string& query) {
    shell::NavigationRequest request;
    request.url = "tovra://localhost/pages/html-preview.html?" + query;
    return app.fake_window("html-preview")->simulate_navigation(request);
  }
};

TEST_F(BridgeHtmlPreviewTest, OpensTabsOfOneWindowAndReplacesAFilesDocument) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_EQ(call(app, "bridge_explorer_open_html_preview", open_args("site/index.html")).json(),
              "null");
    auto window = app.fake_window("html-preview");
    ASSERT_TRUE(window);
    auto state = app.state<commands::AppState>();
    std::string token = state->html_preview_tabs->token().value_or("");
    EXPECT_EQ(token.size(), 32u);
    ASSERT_EQ(window->options().init_scripts.size(), 1u);
    // The token is assigned before the payload, and the tab's label is the last part of the path,
    // "index.html", while its title is the one from the request.
    EXPECT_TRUE(window->options().init_scripts[0].starts_with(
        "window.__MessengerHtmlPreview_actionToken__ = \"" + token +
        "\"; window.__MessengerHtmlPreview_initialPayload__ = {\"tabs\":[{\"tabId\":1,"
        "\"label\":\"index.html\",\"title\":\"Index\",\"path\":\"site/index.html\""))
        << window->options().init_scripts[0];
    // The path goes out as one query value, so its slash is encoded as %2F.
    EXPECT_EQ(hs_->requests_to("GET", "/hosted/workspaces/w1/files/content").back().query,
              "path=site%2Findex.html");
    auto first = payload_of(app);
    std::string first_src = *(*first.find("tabs")->as_array())[0].find("src")->as_string();
    // The served document is the file with a no-referrer meta tag put in front of its own markup.
    EXPECT_EQ(served(app, first_src), "<meta name=\"referrer\" content=\"no-referrer\"><h1>Hi</h1>");

    // The same file again keeps its tab with a new document; the old one is no longer served.
    service().put_file("w1", "site/index.html", "<h1>Again</h1>");
    call(app, "bridge_explorer_open_html_preview", open_args("site/index.html", "Index 2"));
    auto again = payload_of(app);
    ASSERT_EQ(again.find("tabs")->as_array()->size(), 1u);
    std::string again_src = *(*again.find("tabs")->as_array())[0].find("src")->as_string();
    EXPECT_NE(again_src, first_src);
    EXPECT_EQ(served(app, first_src), "");
    EXPECT_NE(served(app, again_src).find("Again"), std::string::npos);
    // Opening a file also moves the window's title to the new request's title, even when the tab
    // already existed.
    EXPECT_EQ(window->title().value_or(""), "Index 2");

    // The extension is matched without regard to case, so B.HTML opens as a second tab.
    call(app, "bridge_explorer_open_html_preview", open_args("site/B.HTML", "B"));
    EXPECT_EQ(payload_of(app).find("tabs")->as_array()->size(), 2u);
    // The window is already open and its init script has run, so the new tabs reach the page
    // through a script call.
    EXPECT_NE(window->scripts().back().find("window.__MessengerHtmlPreview_receive__("),
              std::string::npos);

    // A refresh fetches the file again into a new document of the same tab.
    auto src_of = [&](std::size_t i) {
      // Reads the payload anew on each call, so the same index gives the tab's current src. The
      // index is a position, not a tab id: index 1 is the tab with id 2.
      return *(*payload_of(app).find("tabs")->as_array())[i].find("src")->as_string();
    };
    std::string b_src = src_of(1);
    service().put_file("w1", "site/B.HTML", "<p>b2</p>");
    // A refresh only pushes the tabs; the window keeps the title it has.
    ASSERT_TRUE(window->set_title("Elsewhere"));
    // Deny only means that the window does not leave its page; the action in the URL is still
    // carried out.
    EXPECT_EQ(act(app, "action=refresh&token=" + token + "&tab=2"),
              shell::NavigationDecision::Deny);
    // A changed src is the sign that the refresh is done, since each new document gets a new URL.
    ASSERT_TRUE(pump_until(app, [&] { return src_of(1) != b_src; }));
    EXPECT_EQ(window->title().value_or(""), "Elsewhere");
    EXPECT_NE(served(app, src_of(1)).find("b2"), std::string::npos);
    EXPECT_EQ(served(app, b_src), "");

    // Actions: a wrong token changes nothing; activate, close; closing the last tab closes the
    // window.
    EXPECT_EQ(act(app, "action=close-tab&token=nope&tab=1"), shell::NavigationDecision::Deny);
    EXPECT_EQ(payload_of(app).find("tabs")->as_array()->size(), 2u);
    act(app, "action=activate&token=" + token + "&tab=1");
    EXPECT_EQ(*payload_of(app).find("activeTabId")->as_u64(), 1u);
    // The preview window is never pinned: the page offers no pin, and a pin action, even with
    // the right token, leaves the window and the stored pins as they are.
    ASSERT_TRUE(payload_of(app).find("pinnable")->as_bool());
    EXPECT_FALSE(*payload_of(app).find("pinnable")->as_bool());
    EXPECT_FALSE(app.fake_window("html-preview")->is_always_on_top().value());
    act(app, "action=pin&token=" + token + "&pinned=1");
    EXPECT_FALSE(app.fake_window("html-preview")->is_always_on_top().value());
    EXPECT_FALSE(*payload_of(app).find("pinned")->as_bool());
    // Closing the active tab 1 makes the remaining tab 2 active and drops the closed tab's
    // document.
    act(app, "action=close-tab&token=" + token + "&tab=1");
    EXPECT_EQ(*payload_of(app).find("activeTabId")->as_u64(), 2u);
    EXPECT_EQ(served(app, again_src), "");
    act(app, "action=close-tab&token=" + token + "&tab=2");
    EXPECT_FALSE(app.fake_window("html-preview"));

    // A new window starts over with one tab and a new token.
    call(app, "bridge_explorer_open_html_preview", open_args("site/B.HTML", "B"));
    EXPECT_EQ(payload_of(app).find("tabs")->as_array()->size(), 1u);
    EXPECT_NE(state->html_preview_tabs->token(), token);
  });
}

// A pin stored for the preview window: the page's payload tells it, but the window, which takes
// no pin, opens below the others, and the stored pins stay as they are.
TEST_F(BridgeHtmlPreviewTest, APinStoredForThePreviewWindowIsToldButNotApplied) {
  with_app([&](shell::FakeApp& app) {
    auto store = settings::open_store(app);
    ASSERT_TRUE(store);
    // The pins are stored as JSON text under one key, and must be there before the window opens,
    // as the initial payload already tells them.
    ASSERT_TRUE((*store)->update({{std::string(commands::kWindowPinsKey),
                                   "{\"event-source\":true,\"html-preview\":true}"}}));
    ASSERT_EQ(call(app, "bridge_explorer_open_html_preview", open_args("site/index.html")).json(),
              "null");
    auto window = app.fake_window("html-preview");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->is_always_on_top().value());
    EXPECT_NE(window->options().init_scripts[0].find("\"pinned\":true"), std::string::npos)
        << window->options().init_scripts[0];
    // parse_window_pins takes a pointer that is null when nothing is stored. Comparing the whole
    // map also catches a lost event-source entry.
    auto stored = (*store)->get(std::string(commands::kWindowPinsKey));
    // Opening a window only reads the stored pins.
    EXPECT_EQ(commands::parse_window_pins(stored ? &*stored : nullptr),
              (std::map<std::string, bool>{{"event-source", true}, {"html-preview", true}}));
  });
}

TEST_F(BridgeHtmlPreviewTest, AFailedRefreshIsLoggedAndToldToThePageOnlyWhileItsTabIsOpen) {
  LogCapture log;
  ASSERT_TRUE(log.installed());
  auto logged = [&](std::string_view tab) {
    return log.has({"failed to refresh HTML preview", "tab_id=" + std::string(tab)});
  };
  with_app([&](shell::FakeApp& app) {
    ASSERT_EQ(call(app, "bridge_explorer_open_html_preview", open_args("site/index.html")).json(),
              "null");
    auto window = app.fake_window("html-preview");
    ASSERT_TRUE(window);
    std::string token = app.state<commands::AppState>()->html_preview_tabs->token().value_or("");
    auto src = [&] { return *(*payload_of(app).find("tabs")->as_array())[0].find("src")->as_string(); };
    const std::string before = src();
    // Looks through every script the window was given, so it tells whether the page was ever told
    // about that tab.
    auto told = [&](std::string_view tab) {
      const std::string call = "window.__MessengerHtmlPreview_refreshFailed__(" + std::string(tab) + ");";
      return std::ranges::any_of(window->scripts(), [&](const std::string& script) {
        return script.find(call) != std::string::npos;
      });
    };

    // The file grew past the limit: the tab keeps its document, the page and the log hear of it.
    service().put_file("w1", "site/index.html", std::string(2'097'153, 'a'));
    act(app, "action=refresh&token=" + token + "&tab=1");
    ASSERT_TRUE(pump_until(app, [&] { return logged("1"); }));
    // Nothing is pumped between the log line and this check, so the page must have been told by
    // the time the wait ends.
    EXPECT_TRUE(told("1"));
    EXPECT_EQ(src(), before);
    EXPECT_NE(served(app, before).find("Hi"), std::string::npos);
    // The error is logged as its display text.
    EXPECT_TRUE(log.has({"failed to refresh HTML preview",
                         "error=\"invalid argument: HTML file exceeds the 2097152 byte preview "
                         "limit\""}));
    EXPECT_FALSE(log.has({"failed to refresh HTML preview", "InvalidArgument"}));

    // A tab that is not open is logged, and the page is not asked about it.
    act(app, "action=refresh&token=" + token + "&tab=9");
    // Waiting for the log line proves that the action was handled; without it, the check that the
    // page was not told could pass too early.
    ASSERT_TRUE(pump_until(app, [&] { return logged("9"); }));
    EXPECT_FALSE(told("9"));
  });
}

// The failure is in the log before the page hears of it.
TEST_F(BridgeHtmlPreviewTest, AFailedRefreshIsLoggedBeforeThePageIsTold) {
  // Guards preview and told_when_logged, which the log output and the test body both use, possibly
  // from different threads.
  std::mutex mutex;
  std::shared_ptr<shell::FakeWindow> preview;
  // Empty until the failure is logged, then false if the page had not yet been told at that moment
  // and true if it had.
  std::optional<bool> told_when_logged;
  auto logger = std::make_shared<base::log::Logger>(base::log::LoggerOptions{
      .filter = base::log::Filter::default_filter(),
      .color = false,
      .clock = {},
      .output =
          [&](std::string&& line) {
            // Other lines return before the lock is taken. The mutex is not recursive, so a line
            // logged by the test thread while it holds the lock would otherwise deadlock.
            if (line.find("failed to refresh HTML preview") == std::string::npos) return;
            std::lock_guard lock(mutex);
            // Only the first matching line after the window is known counts; later ones must not
            // overwrite the answer.
            if (!preview || told_when_logged) return;
            told_when_logged = std::ranges::any_of(preview->scripts(), [](const std::string& s) {
              return s.find("__MessengerHtmlPreview_refreshFailed__(1)") != std::string::npos;
            });
          }});
  ASSERT_TRUE(base::log::install_logger(logger));
  with_app([&](shell::FakeApp& app) {
    ASSERT_EQ(call(app, "bridge_explorer_open_html_preview", open_args("site/index.html")).json(),
              "null");
    {
      // The lock ends with this block, before the refresh, so that the log output can take it
      // while the app is pumped.
      std::lock_guard lock(mutex);
      preview = app.fake_window("html-preview");
      ASSERT_TRUE(preview);
    }
    std::string token = app.state<commands::AppState>()->html_preview_tabs->token().value_or("");
    service().put_file("w1", "site/index.html", std::string(2'097'153, 'a'));
    act(app, "action=refresh&token=" + token + "&tab=1");
    // Each check takes the lock and releases it again, which leaves the log output free to set the
    // result between checks.
    ASSERT_TRUE(pump_until(app, [&] {
      std::lock_guard lock(mutex);
      return told_when_logged.has_value();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(told_when_logged, std::optional<bool>(false));
  });
  // The output refers to this test's locals, so the logger has to go before they do. A failed
  // ASSERT inside with_app leaves only the lambda, so this line is still reached.
  base::log::uninstall_logger(logger.get());
}

TEST_F(BridgeHtmlPreviewTest, RefusesWhatIsNoHtmlFileAndKeepsTheLimits) {
  service().put_file("w1", "big.html", std::string(2'097'153, 'a'));
  with_app([&](shell::FakeApp& app) {
    // The count taken here is compared after the refusals below to show that none of them reached
    // the bridge.
    std::size_t before = hs_->requests_to("GET", ".*/files/content").size();
    // The cases include a bare extension with no name, an extension that is not the last one, a
    // trailing space, which is not trimmed from a path, and a path that leaves the workspace.
    // Either message is accepted, as some break both rules.
    for (const char* path : {".html", "a.html.txt", "a.", "site/..", "", "a.html ", "../x.html"}) {
      auto refused = failure(call(app, "bridge_explorer_open_html_preview", open_args(path)));
      EXPECT_EQ(refused.first, "InvalidArgument") << path;
      EXPECT_TRUE(refused.second == "only HTML files can be previewed" ||
                  refused.second == "invalid workspace path")
          << path << ": " << refused.second;
    }
    EXPECT_EQ(failure(call(app, "bridge_explorer_open_html_preview",
                           open_args("site/index.html", std::string(257, 't'))))
                  .second,
              "invalid HTML preview labels");
    // A notice of spaces counts as missing and gets the same message as the overlong title.
    EXPECT_EQ(failure(call(app, "bridge_explorer_open_html_preview",
                           open_args("site/index.html", "T", "  ")))
                  .second,
              "invalid HTML preview labels");
    // The provider must make clean path parts: no leading or trailing slash, no empty, "." or
    // ".." part, no backslash, no scheme.
    for (const char* provider :
         {"/hosted/", "/hosted", "hosted/", "a//b", "a/./b", "../hosted", "a\\b", "https://x", "  "}) {
      EXPECT_EQ(failure(call(app, "bridge_explorer_open_html_preview",
                             open_args("site/index.html", "Index", "Scripts are off", provider))),
                std::make_pair(std::string("InvalidArgument"), std::string("invalid bridge provider")))
          << provider;
    }
    // Checked before big.html is opened, as that request passes the argument checks and fails on
    // the file's size.
    EXPECT_EQ(hs_->requests_to("GET", ".*/files/content").size(), before);
    EXPECT_EQ(failure(call(app, "bridge_explorer_open_html_preview", open_args("big.html"))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("HTML file exceeds the 2097152 byte preview limit")));
    // No refused open leaves an empty window behind.
    EXPECT_FALSE(app.fake_window("html-preview"));

    // Each path is different because opening the same file again would reuse its tab. The names
    // end in .htm, which is accepted like .html.
    for (int i = 0; i < 20; ++i) {
      std::string path = "many/" + std::to_string(i) + ".htm";
      service().put_file("w1", path, "<i>" + std::to_string(i) + "</i>");
      ASSERT_EQ(call(app, "bridge_explorer_open_html_preview", open_args(path)).json(), "null");
    }
    service().put_file("w1", "many/last.html", "x");
    EXPECT_EQ(failure(call(app, "bridge_explorer_open_html_preview", open_args("many/last.html"))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("HTML preview supports at most 20 tabs")));
    // The refused file takes no one's place: the 20 open tabs stay.
    EXPECT_EQ(payload_of(app).find("tabs")->as_array()->size(), 20u);
  });
}

}  // namespace
}  // namespace app::testing
