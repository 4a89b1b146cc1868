// Signing out from the real windows (X11; Xvfb in CI), signed in as Alice against the test
// homeserver: the rail's account button opens the settings at the account. Alice is in no
// encrypted room, so no history would be lost with this device's keys, and "Sign out" goes ahead
// at once: nothing asks first, the settings window closes, and the main window's sign-in page
// waits for the user instead of opening the browser by itself, which would sign straight back in.
// What the account wrote into the page storage (on the disk by then) is then gone from it, while
// the layout the pages keep stays. The next start of the app (this binary again, in a process of
// its own) waits for the user too, and the page storage holds nothing of the account any more.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
// The sign-in window test of this executable holds the suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The centre of the first visible element `selector` matches, below the element `root` gives.
std::string centre_of(std::string_view root, std::string_view selector) {
  return "(() => { const root = " + std::string(root) + "; if (!root) return null;"
         " for (const el of root.querySelectorAll(" + js_string(selector) + ")) {"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The centre of the button reading exactly `text` below `root`; one below the fold is scrolled
// to first, as a person scrolls down to it (the wheel is all the script does in their place).
std::string button_reading(std::string_view root, std::string_view text) {
  return "(() => { const root = " + std::string(root) + "; if (!root) return null;"
         " const b = [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
         js_string(text) + " && !b.disabled); if (!b) return null;"
         " let r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) return null;"
         " if (r.bottom > innerHeight || r.top < 0) { b.scrollIntoView({ block: 'center' }); return null; }"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// The settings page without its dialog: the sign-out card's own button.
constexpr std::string_view kSettingsContent = "document.querySelector('.settings__content')";

constexpr const char* kRoomsShown =
    "location.hash.startsWith('#/rooms') && document.querySelector('nav[aria-label=\"Tovra\"]')"
    " ? true : null";
constexpr const char* kSignInPage =
    "document.body.innerText.includes('Sign in to continue to Tovra App') ? true : null";
// Watches the sign-in page for three seconds: whether a sign-in ever started (the page offers to
// stop waiting for the browser) or failed, and whether Continue is there to press. ("Waiting for
// sign-in" alone is also the button while the homeserver is looked up.)
constexpr const char* kSignInPageWaits = R"((() => {
  if (!window.__watch) {
    window.__watch = { since: Date.now(), started: false };
    setInterval(() => {
      const text = document.body.innerText;
      if (text.includes('Cancel sign-in') || document.querySelector('[role=alert]')) {
        window.__watch.started = true;
      }
    }, 25);
  }
  if (Date.now() - window.__watch.since < 3000) return null;
  const ready = [...document.querySelectorAll('button')].some(
      (b) => b.textContent.trim() === 'Continue' && !b.disabled);
  return JSON.stringify({ started: window.__watch.started, ready });
})())";

constexpr const char* kNextStartMode = "TOVRA_GUI_TEST_NEXT_START";
constexpr const char* kJourneyName =
    "SignOutJourney.SignOutGoesAheadAtOnceAndTheSignInPageWaitsForTheUser";
// What the composer keeps of what Alice sent (written by the page as it does after a send).
constexpr const char* kAliceInput =
    "(localStorage.setItem('recentComposerInputs::%40alice%3Alocalhost:!r%3Alocalhost:main',"
    " JSON.stringify([{body: 'written in the planning room', value: [], updatedAt: 1}])),"
    " localStorage.setItem('recentUserMentions:%40alice%3Alocalhost', '{}'), true)";
// A layout item, which belongs to no account and outlives the sign-out.
constexpr const char* kLayout = "(localStorage.setItem('roomSidebar:width', '300'), true)";
constexpr const char* kLayoutKept = "localStorage.getItem('roomSidebar:width')";
constexpr std::string_view kAliceText = "written in the planning room";
// The keys of the page storage that name Alice.
constexpr const char* kAliceKeys =
    "JSON.stringify(Object.keys(localStorage).filter((k) => k.includes('alice')))";

// Whether some file below `root` holds `text` (ASCII), as it stands or in UTF-16 as the engine
// keeps the page storage's values (a file the engine still writes may be read half-way: the next
// look reads it again).
bool on_disk(const std::filesystem::path& root, std::string_view text) {
  std::string wide;
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->file_size(ec) > 64 * 1024 * 1024) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
  }
  return false;
}

// Waits until what `root` holds on disk answers `wanted` for `text`.
Steps::Step disk_holds(shell::App& app, Steps& steps, std::filesystem::path root,
                       std::string_view text, bool wanted) {
  return [&app, &steps, root, text, wanted](std::function<void()> next) {
    poll_until(
        app, [root, text, wanted] { return on_disk(root, text) == wanted; },
        [&steps, next, wanted](bool ok) {
          ok ? next() : steps.fail(wanted ? "never written to disk" : "still readable on disk");
        });
  };
}

// Starts this binary again with `env` added, running only `test`; its exit status, or -1.
int run_again(const char* test, const std::pair<std::string, std::string>& env) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = std::string("--gtest_filter=") + test;
  gchar* argv[] = {self.data(), filter.data(), nullptr};
  gchar** envp = g_get_environ();
  envp = g_environ_setenv(envp, env.first.c_str(), env.second.c_str(), TRUE);
  gint status = 0;
  GError* error = nullptr;
  gboolean ok = g_spawn_sync(nullptr, argv, envp, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                             nullptr, nullptr, &status, &error);
  g_strfreev(envp);
  if (!ok) {
    ADD_FAILURE() << "spawn: " << error->message;
    g_error_free(error);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The next start after the sign-out, in a process of its own: the sign-in page waits for the
// user, and the page storage keeps nothing of Alice.
void start_after_sign_out(const std::filesystem::path& root) {
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  std::string failure, watched, keys, layout;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input};
        steps->add("sign-in page", w.wait_in("main", kSignInPage));
        steps->add("sign-in page waits", w.wait_in("main", kSignInPageWaits, &watched));
        steps->add("page storage", w.wait_in("main", kAliceKeys, &keys));
        steps->add("layout", w.wait_in("main", kLayoutKept, &layout));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(60));
  ASSERT_EQ(code, 0) << failure;
  auto answer = base::json::parse(watched);
  ASSERT_TRUE(answer && answer->as_string()) << watched;
  auto seen = base::json::parse(*answer->as_string());
  ASSERT_TRUE(seen) << watched;
  const auto* started = seen->find("started");
  ASSERT_TRUE(started && started->as_bool()) << watched;
  EXPECT_FALSE(*started->as_bool()) << "the next start signed in by itself";
  EXPECT_EQ(keys, R"("[]")") << "the page storage kept what Alice wrote";
  EXPECT_EQ(layout, R"("300")") << "the layout did not outlive the sign-out";
}

TEST(SignOutJourney, SignOutGoesAheadAtOnceAndTheSignInPageWaitsForTheUser) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (const char* next = std::getenv(kNextStartMode)) return start_after_sign_out(next);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-signout-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const auto app_data = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(app_data, (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  // The sign-in page signs in to the test homeserver, so a sign-in it started would be real.
  std::ofstream(app_data / "app-settings.json")
      << base::json::Value::object({{"customHomeserverEnabled", true},
                                    {"customHomeserver", (*hs)->base_url()}})
             .to_string();

  std::string failure, watched;
  auto* server = hs->get();
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input};
        steps->add("rooms shown", w.wait_in("main", kRoomsShown));
        steps->add("what alice wrote", w.wait_in("main", kAliceInput));
        steps->add("layout", w.wait_in("main", kLayout));
        steps->add("on disk", disk_holds(app, *steps, root, kAliceText, true));
        steps->add("account button",
                   w.click("main", centre_of("document", "button[aria-label=\"Account settings\"]")));
        steps->add("settings open", w.until_window("settings"));
        // The sign-out starts with nothing asked: the homeserver is asked to log out, or the
        // settings window closes. The settings window may still be laying out its cards when
        // the button is first found: a click that started nothing is made again, as a user would.
        steps->add("sign out",
                   w.click_until_done(
                       "settings", button_reading(kSettingsContent, "Sign out"),
                       [&app, server] {
                         return !app.window("settings") ||
                                !server->requests_to("POST", "/_matrix/client/v3/logout").empty();
                       },
                       "the click started no sign-out"));
        steps->add("settings closed", w.until_gone("settings"));
        steps->add("sign-in page", w.wait_in("main", kSignInPage));
        steps->add("sign-in page waits", w.wait_in("main", kSignInPageWaits, &watched));
        steps->add("gone from the page storage",
                   w.wait_in("main", std::string(kAliceKeys) + " === '[]' ? true : null"));
        steps->add("layout kept", w.wait_in("main", "localStorage.getItem('roomSidebar:width') === '300' ? true : null"));
        steps->add("picture", w.picture("main", "signout_journey.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ((*hs)->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  // The script answered a JSON text of its own.
  auto answer = base::json::parse(watched);
  ASSERT_TRUE(answer && answer->as_string()) << watched;
  auto seen = base::json::parse(*answer->as_string());
  ASSERT_TRUE(seen) << watched;
  const auto* started = seen->find("started");
  const auto* ready = seen->find("ready");
  ASSERT_TRUE(started && started->as_bool() && ready && ready->as_bool()) << watched;
  EXPECT_FALSE(*started->as_bool()) << "the sign-in page started a sign-in by itself";
  EXPECT_TRUE(*ready->as_bool()) << watched;

  // The next start of the app does not sign straight back in either.
  (*hs)->clear_requests();
  EXPECT_EQ(run_again(kJourneyName, {kNextStartMode, root.string()}), 0);
  EXPECT_TRUE((*hs)->requests_to("GET", "/_matrix/client/v3/login/sso/redirect.*").empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
