// A first start whose browser comes back at once, as it does when the identity provider still
// knows the user: the page's automatic sign-in opens the stand-in browser (this test binary
// again, the desktop's default handler for http), which follows the single sign-on address to
// the way back without a form and hands it straight to the running application over its
// single-instance bus name, well within a fifth of a second. Whatever reaches the page first
// (the command's answer, the session event, the first sync), the window must reach the rooms:
// ten fresh starts in a row, each in folders of its own. The time limits are guards for a loaded
// machine; a start takes a few seconds alone.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/entry/entry.hpp"
#include "base/json/value.hpp"
// The sign-in window test of this executable holds the suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace {

constexpr const char* kTestName =
    "FastBrowserSignIn.AFreshStartReachesTheRoomsWhateverArrivesFirstTenTimesInARow";
constexpr const char* kAgainTestName =
    "FastBrowserSignIn.SignsInAgainAfterEachSignOutTenTimesInARow";
constexpr const char* kBrowserMode = "TOVRA_GUI_TEST_FAST_BROWSER";
constexpr const char* kStartMode = "TOVRA_GUI_TEST_FAST_START";
constexpr int kStarts = 10;

// Answers once the main frame shows the rooms in a window on the screen.
constexpr const char* kRoomsShown = R"((() => {
  const rail = document.querySelector('nav[aria-label="Tovra"]');
  if (location.hash.startsWith('#/rooms') && rail && document.visibilityState === 'visible') {
    return 'rooms';
  }
  return null;
})())";

// Signs in and out again and again in one run of the app, the stand-in browser coming back at
// once each time: in the rooms it signs out (as the settings' Sign out does), on the sign-in page
// it presses Continue (the first sign-in starts by itself). The rooms show as soon as a sign-in is
// committed, so a sign-out can come while that sign-in still finishes; a press of Continue
// meanwhile is refused as a sign-in in progress, and pressed again once the page offers it.
// Answers "done" after the tenth time in the rooms, or what failed.
constexpr const char* kSignInAgainAndAgain = R"((() => {
  const s = window.__journey || (window.__journey = { rounds: 0, phase: 'in' });
  if (s.error) return 'error: ' + s.error;
  const rail = document.querySelector('nav[aria-label="Tovra"]');
  const inRooms = location.hash.startsWith('#/rooms') && rail && document.visibilityState === 'visible';
  if (s.phase === 'in' && inRooms) {
    s.rounds += 1;
    if (s.rounds >= 10) return 'done';
    s.phase = 'out';
    window.__TOVRA__.invoke('matrix_logout', {}).catch((e) => { s.error = JSON.stringify(e); });
    return null;
  }
  if (!location.hash.startsWith('#/login')) return null;
  const b = [...document.querySelectorAll('button')].find(
      (b) => b.textContent.trim() === 'Continue' && !b.disabled);
  const refused = [...document.querySelectorAll('[role="alert"]')].some(
      (a) => a.textContent.includes('A sign-in is already in progress'));
  if (b && (s.phase === 'out' || refused)) {
    s.phase = 'in';
    b.click();
  }
  return null;
})())";

std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// One start of the real entry with the real shell on the folders of the process environment:
// 0 once the rooms show, 98 or 99 (with what the page shows in `page_answer`) otherwise.
int run_app(int limit_seconds, std::string* page_answer, const char* script = kRoomsShown,
            std::string_view wanted = "rooms") {
  app::EntryHooks hooks;
  hooks.getenv = app::process_getenv;
  hooks.run_shell = [&](shell::AppBuilder builder) {
    auto setup = builder.config().setup;
    builder.setup([&, setup, limit_seconds](shell::App& app) -> shell::Result<void> {
      if (auto r = setup(app); !r) return r;
      auto w = app.window("main");
      if (!w) return shell::fail("no main window");
      app.scheduler().schedule(std::chrono::seconds(limit_seconds), [&app, w, page_answer] {
        w->evaluate_script_with_result(
            "JSON.stringify([location.href, document.body.innerText.slice(0, 400)])",
            [&app, page_answer](auto r) {
              *page_answer = r ? *r : r.error().message;
              app.exit(99);
            });
      });
      shell::testing::poll_global(
          app, w, script,
          [&app, page_answer, wanted](std::string answer) {
            *page_answer = answer;
            app.exit(answer == "\"" + std::string(wanted) + "\"" ? 0 : 98);
          },
          /*tries=*/limit_seconds * 20);
      return {};
    });
    builder.exit_on_last_window_closed(false);
    std::string arg0 = "tovra";
    char* argv[] = {arg0.data(), nullptr};
    return shell::gtk::run(std::move(builder), 1, argv);
  };
  return app::run(std::move(hooks));
}

// Starts `args` with `extra_env` added and waits for it; its exit status, or -1.
int spawn_and_wait(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& extra_env) {
  std::vector<gchar*> argv;
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const auto& [k, v] : extra_env) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  gint status = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                             nullptr, nullptr, nullptr, &status, &error);
  g_strfreev(envp);
  if (!ok) {
    ADD_FAILURE() << "spawn " << args[0] << ": " << error->message;
    g_error_free(error);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stand-in browser: the provider knows the user, so the single sign-on address leads
// straight to the way back, which goes to the running application the way a second start of
// `tovra` hands it over, without waiting for a new process of the app to start.
void act_as_browser() {
  const auto& args = ::testing::internal::GetArgvs();
  ASSERT_FALSE(args.empty());
  auto back = testkit::sso_browser_sign_in(args.back(), "", "");
  ASSERT_TRUE(back) << back.error();
  GApplication* remote = g_application_new("tamsi.messenger", G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(remote, nullptr, &error)) << error->message;
  ASSERT_TRUE(g_application_get_is_remote(remote)) << "the application is not running";
  std::string arg0 = "tovra";
  std::string link = *back;
  char* argv[] = {arg0.data(), link.data(), nullptr};
  EXPECT_EQ(g_application_run(remote, 2, argv), 0);
  g_object_unref(remote);
}

// The text of every log file below `folder`, for a failure message.
std::string logs_below(const std::filesystem::path& folder) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    text += "--- " + entry.path().string() + "\n";
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The desktop's default handler for http and https is this binary as the browser.
void install_browser(const std::filesystem::path& root, const char* test_name = kTestName) {
  std::filesystem::create_directories(root / "data" / "applications");
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "data" / "applications" / "tovra-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
      << "Exec=env " << kBrowserMode << "=1 " << self_path() << " --gtest_filter=" << test_name
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(root / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=tovra-test-browser.desktop\n"
      << "x-scheme-handler/https=tovra-test-browser.desktop\n";
}

TEST(FastBrowserSignIn, AFreshStartReachesTheRoomsWhateverArrivesFirstTenTimesInARow) {
  if (std::getenv(kBrowserMode)) return act_as_browser();
  if (std::getenv(kStartMode)) {
    std::string answer;
    EXPECT_EQ(run_app(45, &answer), 0) << answer;
    return;
  }

  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*hs)->set_sso_user("alice");

  const auto base = std::filesystem::temp_directory_path() /
                    ("tovra-fast-browser-gui-" + std::to_string(getpid()));
  for (int start = 1; start <= kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const auto root = base / std::to_string(start);
    std::filesystem::remove_all(root);
    install_browser(root);
    auto app_data = root / "data" / "tamsi.messenger";
    std::filesystem::create_directories(app_data);
    std::ofstream(app_data / "app-settings.json")
        << base::json::Value::object(
               {{"customHomeserverEnabled", true}, {"customHomeserver", (*hs)->base_url()}})
               .to_string();
    const auto logins = (*hs)->requests_to("POST", "/_matrix/client/v3/login").size();
    const int code = spawn_and_wait({self_path(), std::string("--gtest_filter=") + kTestName},
                                    {{kStartMode, "1"},
                                     {"XDG_DATA_HOME", (root / "data").string()},
                                     {"XDG_CONFIG_HOME", (root / "config").string()},
                                     {"XDG_STATE_HOME", (root / "state").string()}});
    ASSERT_EQ(code, 0) << "the application's log:\n" << logs_below(root / "state");
    EXPECT_EQ((*hs)->requests_to("POST", "/_matrix/client/v3/login").size(), logins + 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

// The same browser, the user signing out and in again ten times in one run of the app.
TEST(FastBrowserSignIn, SignsInAgainAfterEachSignOutTenTimesInARow) {
  if (std::getenv(kBrowserMode)) return act_as_browser();
  if (std::getenv(kStartMode)) {
    std::string answer;
    EXPECT_EQ(run_app(120, &answer, kSignInAgainAndAgain, "done"), 0) << answer;
    return;
  }
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*hs)->set_sso_user("alice");
  const auto root = std::filesystem::temp_directory_path() /
                    ("tovra-fast-browser-again-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  install_browser(root, kAgainTestName);
  auto app_data = root / "data" / "tamsi.messenger";
  std::filesystem::create_directories(app_data);
  std::ofstream(app_data / "app-settings.json")
      << base::json::Value::object(
             {{"customHomeserverEnabled", true}, {"customHomeserver", (*hs)->base_url()}})
             .to_string();
  const int code = spawn_and_wait({self_path(), std::string("--gtest_filter=") + kAgainTestName},
                                  {{kStartMode, "1"},
                                   {"XDG_DATA_HOME", (root / "data").string()},
                                   {"XDG_CONFIG_HOME", (root / "config").string()},
                                   {"XDG_STATE_HOME", (root / "state").string()}});
  ASSERT_EQ(code, 0) << "the application's log:\n" << logs_below(root / "state");
  EXPECT_EQ((*hs)->requests_to("POST", "/_matrix/client/v3/login").size(), 10u);
  EXPECT_EQ((*hs)->requests_to("POST", "/_matrix/client/v3/logout").size(), 9u);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
