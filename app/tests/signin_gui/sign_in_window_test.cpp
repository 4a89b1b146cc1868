// Signing in from the real window (X11; Xvfb in CI) against the test homeserver: the page's
// Continue starts the sign-in, the shell's opener hands the homeserver's single sign-on address
// to a stand-in browser (this test binary again, as the desktop's default handler for http), which
// signs in with plain HTTP and gives the way back to the desktop by starting `tovra` with it; the
// running app takes it over D-Bus and the window reaches the rooms. A second start of the app
// (this binary again, in its own process) comes up signed in without a new login. The time
// limits are guards for a loaded machine; alone the whole test takes a few seconds.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/entry/setup.hpp"
#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "gtk/gtk_test_support.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace {

constexpr const char* kTestName = "SignInWindow.SignsInFromTheWindowAndTheNextStartRestoresTheSession";
constexpr const char* kBrowserMode = "TOVRA_GUI_TEST_BROWSER";
constexpr const char* kSecondStartMode = "TOVRA_GUI_TEST_SECOND_START";
constexpr const char* kScreenshot = "main-after-sign-in.png";

// Presses Continue when it can be pressed (a first start with no saved account also starts the
// sign-in by itself), and answers once the main frame shows the rooms.
constexpr const char* kPressContinueUntilRooms = R"((() => {
  const rail = document.querySelector('nav[aria-label="Tovra"]');
  if (location.hash === '#/rooms' && rail) return 'rooms';
  const button = [...document.querySelectorAll('button')].find(
      (b) => b.textContent.trim() === 'Continue');
  if (button && !button.disabled) button.click();
  return null;
})())";

std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Runs the real entry with the real shell on the folders of the process environment; `ready`
// gets the main window once the page answered the script, and ends the run.
int run_app(int limit_seconds, std::function<void(shell::App&, std::shared_ptr<shell::Window>)> ready,
            std::string* page_answer) {
  app::EntryHooks hooks;
  hooks.getenv = app::process_getenv;
  hooks.run_shell = [&](shell::AppBuilder builder) {
    auto setup = builder.config().setup;
    builder.setup([&, setup, limit_seconds](shell::App& app) -> shell::Result<void> {
      if (auto r = setup(app); !r) return r;
      auto w = app.window("main");
      if (!w) return shell::fail("no main window");
      // Out of time: what the page shows goes into the failure message.
      app.scheduler().schedule(std::chrono::seconds(limit_seconds), [&app, w, page_answer] {
        w->evaluate_script_with_result(
            "JSON.stringify([location.href, document.body.innerText.slice(0, 400)])",
            [&app, page_answer](auto r) {
              *page_answer = r ? *r : r.error().message;
              app.exit(99);
            });
      });
      shell::testing::poll_global(
          app, w, kPressContinueUntilRooms,
          [&, w](std::string answer) {
            *page_answer = answer;
            if (answer.find("rooms") == std::string::npos) return app.exit(98);
            ready(app, w);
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

// Starts `argv` with `extra_env` added and waits for it; its exit status, or -1.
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

// The stand-in browser: signs in at the homeserver's form and hands the way back to the desktop,
// which starts the application with it.
void act_as_browser() {
  const auto& args = ::testing::internal::GetArgvs();
  ASSERT_FALSE(args.empty());
  auto back = testkit::sso_browser_sign_in(args.back(), "alice", "pw-a");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(spawn_and_wait({TOVRA_BINARY, *back}, {}), 0);
}

// The second start: the stored session brings the window to the rooms by itself.
void start_again() {
  std::string answer;
  int code = run_app(45, [](shell::App& app, std::shared_ptr<shell::Window>) { app.exit(0); },
                     &answer);
  EXPECT_EQ(code, 0) << answer;
}

// The desktop's default handler for http and https is this binary as the browser.
void install_browser(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "data" / "applications");
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "data" / "applications" / "tovra-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
      << "Exec=env " << kBrowserMode << "=1 " << self_path() << " --gtest_filter=" << kTestName
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(root / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=tovra-test-browser.desktop\n"
      << "x-scheme-handler/https=tovra-test-browser.desktop\n";
}

TEST(SignInWindow, SignsInFromTheWindowAndTheNextStartRestoresTheSession) {
  if (std::getenv(kBrowserMode)) return act_as_browser();
  if (std::getenv(kSecondStartMode)) return start_again();

  auto root = std::filesystem::temp_directory_path() / ("tovra-signin-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  install_browser(root);
  // GLib reads these once, at its first use, so they are set before anything starts.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  // The sign-in page uses the homeserver of the settings.
  auto app_data = root / "data" / "tamsi.messenger";
  std::filesystem::create_directories(app_data);
  std::ofstream(app_data / "app-settings.json")
      << base::json::Value::object({{"customHomeserverEnabled", true},
                                    {"customHomeserver", (*hs)->base_url()}})
             .to_string();

  std::string answer;
  std::vector<std::uint8_t> png;
  int code = run_app(60, [&](shell::App& app, std::shared_ptr<shell::Window> w) {
    // A moment for the frame's first paint after the route changed.
    app.scheduler().schedule(std::chrono::milliseconds(500), [&app, &png, w] {
      w->snapshot_png([&app, &png](shell::Result<shell::Bytes> r) {
        if (r) png = *r;
        app.exit(0);
      });
    });
  }, &answer);
  ASSERT_EQ(code, 0) << answer;
  ASSERT_GT(png.size(), 8u);
  std::ofstream(kScreenshot, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_EQ((*hs)->requests_to("POST", "/_matrix/client/v3/login").size(), 1u);
  auto registry = matrix_core::account::parse_registry(
      base::fs::read_file(app_data / matrix_core::account::kRegistryFileName).value_or(""));
  ASSERT_TRUE(registry);
  ASSERT_EQ(registry->accounts.size(), 1u);
  EXPECT_EQ(registry->accounts[0].user_id, "@alice:localhost");

  (*hs)->clear_requests();
  EXPECT_EQ(spawn_and_wait({self_path(), std::string("--gtest_filter=") + kTestName},
                           {{kSecondStartMode, "1"}}),
            0);
  EXPECT_TRUE((*hs)->requests_to("POST", "/_matrix/client/v3/login").empty());
  EXPECT_FALSE((*hs)->requests_to("GET", "/_matrix/client/v3/sync").empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
