// The built application on a real display while the work platform's organisation service is
// down, used as a person would: Alice starts the app and, with no organisation to go by, the rail
// offers no platform (no Spaces, no Bots) yet still takes her to Discover. The service comes back,
// and at the next start the organisation is asked for anew, Spaces and Bots are back, and the
// Spaces page lists her workspace.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The rail: the application's own navigation beside the room list.
constexpr const char* kRail = "nav[aria-label=\"Tovra\"]";
// The organisation the account works in, which the Wexel section of the configuration admits.
constexpr const char* kOrganisationPath = "/orvanet/v1/me";

// True while the rail shows both platform entries.
std::string rail_has_platform_entries() {
  return "(() => { const rail = document.querySelector(" + js_string(kRail) +
         "); if (!rail) return null; const names = [...rail.querySelectorAll('button')]"
         ".map((b) => b.textContent.trim()); return names.includes('Spaces') &&"
         " names.includes('Bots') ? true : null; })()";
}

// True once the rail is drawn with Discover but without either platform entry.
std::string rail_without_platform_entries() {
  return "(() => { const rail = document.querySelector(" + js_string(kRail) +
         "); if (!rail) return null; const names = [...rail.querySelectorAll('button')]"
         ".map((b) => b.textContent.trim()); return names.includes('Discover') &&"
         " !names.includes('Spaces') && !names.includes('Bots') &&"
         " !rail.innerText.includes('Platform unreachable') ? true : null; })()";
}

// The text of the page beside the rail once it holds `text`, null before.
std::string page_once_shown(std::string_view text) {
  return "(() => { const m = document.querySelector('main'); const t = m ? m.innerText : '';"
         " return t.includes(" +
         js_string(text) + ") ? t : null; })()";
}

TEST(PlatformOutageJourney,
     TheRailOffersNoPlatformWhileTheServiceIsDownAndTheNextStartListsTheWorkspace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::HomeserverOptions options;
  options.app_config =
      Value::object(
          {{"wexel",
            Value::object({{"allowed_organization_ids", Value::array({Value("org-main")})}})},
           {"workspaces", Value::object({{"wexel_provider",
                                          Value::object({{"id", "wexel"}, {"name", "Wexel"}})}})}})
          .to_string();
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*hs)->bridge_service().add_listed_workspace(
      Value::object({{"id", "ws-1"}, {"name", "Design reviews"}}));

  auto made_root = signed_in_app_root("platform-outage", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  // Down from the start: every connection to the organisation service is closed unanswered.
  (*hs)->drop("GET", kOrganisationPath, 100000);

  std::string failure, back_page;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("the organisation was asked for",
                   [&app, steps, &hs](std::function<void()> next) {
                     poll_until(
                         app, [&] { return !(*hs)->requests_to("GET", kOrganisationPath).empty(); },
                         [steps, next](bool asked) {
                           if (!asked)
                             return steps->fail("the app never asked for the organisation");
                           next();
                         },
                         /*tries=*/1200);
                   });
        steps->add("the rail offers no platform",
                   w.wait_in("main", rail_without_platform_entries(), nullptr, 1200));
        steps->add("open Discover",
                   w.click_until("main", centre_of_button("Discover"),
                                 "location.hash.includes('/discover') ? true : null"));
        steps->add("outage picture", w.picture("main", "platform-outage.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << failure;
  const auto asked_in_outage = (*hs)->requests_to("GET", kOrganisationPath).size();

  // The service is back: the next start asks for the organisation again and the platform returns.
  (*hs)->clear_faults();
  code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("the rail has its entries", w.wait_in("main", rail_has_platform_entries()));
        steps->add("open Spaces", w.click_until("main", centre_of_button("Spaces"),
                                                page_once_shown("Wexel Workspaces")));
        steps->add("the workspace is listed",
                   w.wait_in("main", page_once_shown("Design reviews"), &back_page, 1200));
        steps->add("recovered picture", w.picture("main", "platform-recovered.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(back_page.find("cannot be reached"), std::string::npos) << back_page;
  EXPECT_EQ(back_page.find("not available for this account"), std::string::npos) << back_page;
  // The organisation was asked for again at the second start, not only once during the outage.
  EXPECT_GT((*hs)->requests_to("GET", kOrganisationPath).size(), asked_in_outage);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
