// The platform's configuration out of reach in the real window (X11; Xvfb in CI), signed in as
// Alice against the test homeserver, which publishes a Wexel platform: while the configuration
// gets no answer the window reads it as empty, so the rail offers no platform (no Spaces, no Bots)
// and still takes her to Discover; the next start after the configuration answers again asks for
// it anew, and Spaces and Bots are back and lead to the platform's workspaces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

// The centre of the enabled button reading exactly `text` below `root`.
std::string button_reading(std::string_view root, std::string_view text) {
  return "(() => { const root = " + std::string(root) +
         "; if (!root) return null;"
         " const b = [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
         js_string(text) +
         " && !b.disabled); if (!b) return null;"
         " const r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

constexpr std::string_view kRail = "document.querySelector('nav[aria-label=\"Tovra\"]')";

// True once the rail is drawn without Spaces and Bots and without an outage notice.
constexpr const char* kRailWithoutPlatform =
    "(() => { const rail = document.querySelector('nav[aria-label=\"Tovra\"]');"
    " if (!rail) return null;"
    " const names = [...rail.querySelectorAll('button')].map((b) => b.textContent.trim());"
    " return names.includes('Discover') && !names.includes('Spaces') && !names.includes('Bots')"
    " && !rail.innerText.includes('Platform unreachable') ? true : null; })()";
constexpr const char* kOnDiscover = "location.hash.includes('/discover/contacts') ? true : null";
// True once the rail offers both platform entries, enabled, and no outage notice.
constexpr const char* kRailWithPlatform =
    "(() => { const rail = document.querySelector('nav[aria-label=\"Tovra\"]');"
    " if (!rail || rail.innerText.includes('Platform unreachable')) return null;"
    " const on = [...rail.querySelectorAll('button')].filter((b) => !b.disabled)"
    ".map((b) => b.textContent.trim());"
    " return on.includes('Spaces') && on.includes('Bots') ? true : null; })()";
constexpr const char* kOnWexelWorkspaces =
    "location.hash.includes('/wexel/workspaces') &&"
    " !document.body.innerText.includes('not available for this account') ? true : null";

TEST(PlatformOutageJourney, AnUnreachableConfigurationLeavesNoPlatformUntilTheNextStartAsksAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::HomeserverOptions options;
  // Wexel for every organisation (an empty block-list), so no organisation needs to be asked.
  options.app_config = R"({"wexel": {"blocked_organization_ids": []}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-outage-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const auto app_data = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(app_data, (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  // The platform is down from the start: its configuration gets no answer.
  const std::string config = "/\\.well-known/tamsi-messenger/config";
  (*hs)->drop("GET", config, 1000);

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input};
        steps->add("rail without the platform", w.wait_in("main", kRailWithoutPlatform));
        steps->add("discover", w.click("main", button_reading(kRail, "Discover")));
        steps->add("on discover", w.wait_in("main", kOnDiscover));
        steps->add("picture", w.picture("main", "platform_outage.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  const auto asked_in_outage = (*hs)->requests_to("GET", config).size();
  EXPECT_GE(asked_in_outage, 1u);

  // The configuration answers again; the next start asks for it and the platform is back.
  (*hs)->clear_faults();
  code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input};
        steps->add("rail with the platform", w.wait_in("main", kRailWithPlatform));
        steps->add("spaces", w.click("main", button_reading(kRail, "Spaces")));
        steps->add("wexel workspaces", w.wait_in("main", kOnWexelWorkspaces));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_GT((*hs)->requests_to("GET", config).size(), asked_in_outage);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
