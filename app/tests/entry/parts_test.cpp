// The pieces the entry is put together from: window-state settings, pinnable labels, the three
// schemes, and GLib's messages reaching the application log.

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/entry/glib_log.hpp"
#include "app/entry/plugins.hpp"
#include "app/entry/schemes.hpp"
#include "app/windows/window_pin.hpp"
#include "base/log/log.hpp"

namespace app {
namespace {

// Fixed names match only as a whole, while families such as "task-board-" match by a prefix that
// includes its hyphen. So "code-view" is pinnable but "code-view-2" is not, and "bridge-explorer-"
// passes with nothing after the hyphen while "bridge-explorer" fails.
TEST(WindowPin, PinnableLabels) {
  struct Case {
    std::string_view label;
    bool pinnable;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"code-view", true},
           {"event-source", true},
           {"html-preview", true},
           {"media-preview", true},
           {"tool-call-detail", true},
           {"bridge-explorer-", true},
           {"task-board-!abc:x", true},
           {"wexel-task-list-1", true},
           {"wexel-task-detail-2", true},
           {"room-schedule-r", true},
           {"main", false},
           {"minutes", false},
           {"settings", false},
           {"code-view-2", false},
           {"bridge-explorer", false},
           {"", false},
       }) {
    EXPECT_EQ(window_pin::is_pinnable_window_label(c.label), c.pinnable) << c.label;
  }
}

// The raw option values are checked first, then the decisions a store built from them takes,
// because a label can be left out without appearing in any list here.
TEST(WindowStateOptions, KeepsDenylistedAndPinnableWindowsOut) {
  shell::WindowStateOptions o = window_state_options();
  EXPECT_TRUE(o.enabled);
  EXPECT_EQ(o.file_name, ".window-state.json");
  EXPECT_EQ(o.denylist,
            (std::vector<std::string>{"settings", "oauth-matrix", "auth-native-login", "uiaa-auth",
                                      "sso-logout", "meeting-invitations", "meeting-member-invite",
                                      "meeting-invitee-picker", "tamsi-meeting"}));
  EXPECT_EQ(o.skip_initial_restore, (std::vector<std::string>{"main", "minutes"}));
  // Through the store the shell keeps: what is tracked and what is restored on build.
  shell::WindowStateStore store("/nonexistent/.window-state.json", o);
  // Tracking and restoring are separate answers: "main" and "minutes" are tracked, but being in
  // skip_initial_restore they are not restored when their window is built.
  EXPECT_TRUE(store.tracks("main"));
  EXPECT_FALSE(store.restores_on_build("main"));
  EXPECT_FALSE(store.restores_on_build("minutes"));
  EXPECT_TRUE(store.tracks("minutes"));
  for (auto& label : o.denylist) EXPECT_FALSE(store.tracks(label)) << label;
  // Neither this label nor "html-preview" is in the denylist, so it is their being pinnable that
  // keeps them out. "bridge-explorer" lacks the trailing hyphen, is not pinnable, and is therefore
  // tracked.
  EXPECT_FALSE(store.tracks("task-board-1"));
  EXPECT_FALSE(store.tracks("html-preview"));
  EXPECT_TRUE(store.tracks("bridge-explorer"));
}

TEST(Plugins, FailureNamesThePluginAndStops) {
  shell::AppBuilder b;
  RegisteredPlugins registered;
  std::vector<PluginSpec> plugins = {
      {"one", [](shell::AppBuilder&) -> shell::Result<void> { return {}; }},
      {"two", [](shell::AppBuilder&) -> shell::Result<void> { return shell::fail("broken"); }},
      {"three", [](shell::AppBuilder&) -> shell::Result<void> { return {}; }},
  };
  // Plugins are installed in list order and the first error ends the run. "three" would succeed if
  // it were reached, so its absence from the names shows that nothing after "two" was registered.
  auto r = install_plugins(b, plugins, registered);
  ASSERT_FALSE(r);
  // The plugin's own message, "broken", is kept behind a prefix that names the plugin.
  EXPECT_EQ(r.error().message, "plugin two: broken");
  EXPECT_EQ(registered.names, (std::vector<std::string>{"one"}));
}

TEST(Plugins, ShellCommandsOfMissingPluginsAreUnavailable) {
  // Only "opener" is registered. The part between "plugin:" and "|" decides the answer, so
  // "dialog" and "clipboard-manager" are unavailable, while the shell's core components below are
  // available without being registered.
  RegisteredPlugins registered{{"opener"}};
  EXPECT_TRUE(plugin_component_available(registered, "plugin:opener|open_url"));
  EXPECT_FALSE(plugin_component_available(registered, "plugin:dialog|open"));
  EXPECT_FALSE(plugin_component_available(registered, "plugin:clipboard-manager|write_text"));
  EXPECT_TRUE(plugin_component_available(registered, "plugin:window|close"));
  EXPECT_TRUE(plugin_component_available(registered, "plugin:event|emit"));
  for (const char* core : {"plugin:image|new", "plugin:menu|popup", "plugin:path|join",
                           "plugin:resources|close", "plugin:tray|new", "plugin:app|version"}) {
    EXPECT_TRUE(plugin_component_available(registered, core)) << core;
  }
}

// A scheme answer caught for the test, from whichever thread gives it.
struct Caught : shell::SchemeResponder::Sink {
  // A promise can be set only once, so a handler that answered twice would throw here instead of
  // overwriting its first answer.
  std::promise<std::pair<shell::SchemeResponse, std::thread::id>> promise;
  void respond(shell::SchemeResponse r) override {
    promise.set_value({std::move(r), std::this_thread::get_id()});
  }
  // The failure text is dropped and a default response is stored, so a failed request still ends
  // the wait in ask().
  void fail(std::string) override { promise.set_value({{}, std::this_thread::get_id()}); }
};

// Works both for handlers that answer before returning and for those that answer later from
// another thread: the future waits for either, and the thread id tells the caller which it was.
std::pair<shell::SchemeResponse, std::thread::id> ask(const shell::SchemeHandler& handler,
                                                      std::string path) {
  auto sink = std::make_shared<Caught>();
  auto future = sink->promise.get_future();
  shell::SchemeRequest request;
  // A query string travels inside the path, as in "/m-1?token=t" below.
  request.path = std::move(path);
  handler(request, shell::SchemeResponder(sink));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

// Names are compared exactly, including case, and the first match wins. A missing header gives an
// empty string, in which a search for a directive finds nothing.
std::string header(const shell::SchemeResponse& r, std::string_view name) {
  for (auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

TEST(Schemes, AppSchemeServesTheFrontEndWithItsPolicy) {
  auto context = build_app_context();
  ASSERT_TRUE(context);
  auto handler = app_scheme_handler(std::make_shared<AppContext>(std::move(*context)));
  auto [page, page_thread] = ask(handler, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.mime.starts_with("text/html")) << page.mime;
  EXPECT_NE(std::string(page.body.begin(), page.body.end()).find("id=\"root\""), std::string::npos);
  EXPECT_NE(header(page, "Content-Security-Policy").find("script-src"), std::string::npos);
  EXPECT_EQ(ask(handler, "/no-such-file.js").first.status, 404);
  // A path that climbs out with ".." is a bad request, kept distinct from the 404 for a file that
  // does not exist.
  EXPECT_EQ(ask(handler, "/../secret").first.status, 400);
}

TEST(Schemes, HtmlPreviewAnswersOnTheCallingThreadFromTheStore) {
  auto store = std::make_shared<HtmlPreviewStore>();
  // The handler shares the store with the test, so the same path goes from 404 to 200 and back to
  // 404 as the document is inserted and removed, with no new handler.
  auto handler = html_preview_handler(store);
  auto [missing, thread] = ask(handler, "/document/1");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(thread, std::this_thread::get_id());
  store->insert(1, "<p>hi</p>");
  auto [found, _] = ask(handler, "/document/1");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(std::string(found.body.begin(), found.body.end()), "<p>hi</p>");
  // The result tells whether there was an entry to remove, hence true and then false for the same
  // id.
  EXPECT_TRUE(store->remove(1));
  EXPECT_FALSE(store->remove(1));
  EXPECT_EQ(ask(handler, "/document/1").first.status, 404);
}

TEST(Schemes, MinutesAudioIsRefusedUntilTheApplicationRuns) {
  // The route is left as constructed, with nothing attached to it. The refusal is still a full
  // JSON response, compared as exact text, so key order and spacing count.
  auto route = std::make_shared<MinutesAudioRoute>();
  auto [response, thread] = ask(minutes_audio_handler(route), "/m-1?token=t");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.mime, "application/json");
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()),
            R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback request is invalid"})");
}

TEST(GlibLog, MessagesReachTheApplicationLog) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The output callback holds references to the local mutex and lines, so this logger must not
  // stay installed after the test returns.
  auto logger = std::make_shared<base::log::Logger>(
      base::log::LoggerOptions{.filter = base::log::Filter::default_filter(),
                               .color = false,
                               .clock = {},
                               .output = [&](std::string&& line) {
                                 std::lock_guard lock(mutex);
                                 lines.push_back(std::move(line));
                               }});
  ASSERT_TRUE(base::log::install_logger(logger));
  forward_glib_log_messages();
  forward_glib_log_messages();  // a second call changes nothing
  g_log("TovraTest", G_LOG_LEVEL_WARNING, "disk %s", "full");
  g_log("TovraTest", G_LOG_LEVEL_DEBUG, "chatter");
  // Uninstalled before the assertions, since a failing ASSERT returns at once and would otherwise
  // leave the callback pointing at dead locals.
  base::log::uninstall_logger(logger.get());
  // One line proves two things: the second forwarding call did not double the warning, and the
  // default filter dropped the debug message.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  // GLib's log domain becomes the target, prefixed with "glib::".
  EXPECT_NE(lines[0].find("glib::TovraTest"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("disk full"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace app
