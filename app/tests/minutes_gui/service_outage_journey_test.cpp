// The built application on a real display while the homeserver cannot give the platform's
// configuration (it answers 503): the configuration reads as empty, so when Alice opens the
// Minutes window from the main window she is told that listening notes are not available, not
// left with a list that loads for good. Once the homeserver answers again, the next start reads
// the configuration anew and the Minutes window enters her space and lists her notes.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

constexpr const char* kConfigPath = ".*/\\.well-known/tamsi-messenger/config";

TEST(MinutesOutage,
     AConfigurationThatCannotBeReadIsToldAsUnavailableAndTheNextStartEntersTheSpace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-outage");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers());
  testkit::MinutesService* minutes = journey.minutes;
  testkit::Homeserver* hs = journey.hs.get();
  minutes->put_meeting("@alice:localhost", "m-a", "Morning standup", "completed",
                       testkit::MinutesService::time_text(-std::chrono::seconds(120)),
                       {"Alice: Ship it."});

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());
  // From here on the homeserver cannot give the configuration.
  hs->fail("GET", kConfigPath, testkit::Fault::respond(503, "{}"), 100000);

  std::string failure;
  std::map<std::string, std::string> seen;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        poll_until(
            app, [&failure] { return !failure.empty(); },
            [&app](bool failed) { app.exit(failed ? 1 : 99); }, 2400);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add(
            "open minutes",
            w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("told",
                   w.wait_in("minutes",
                             "(() => { const p = document.querySelector('p.minutes-center');"
                             " return p && !p.closest('[role=\"status\"]')"
                             " && p.getAttribute('role') !== 'status' ? p.textContent : null; })()",
                             &seen["told"]));
        steps->add("outage picture", w.picture("minutes", "minutes-service-unreachable.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(seen["told"], "\"Listening notes are not available for the current organization.\"");

  // The homeserver answers again: the next start reads the configuration and enters the space.
  hs->clear_faults();
  code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add(
            "open minutes",
            w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("listed", w.wait_in("minutes",
                                       "(() => { const t = document.querySelector('.minutes-list "
                                       "[data-meeting] .minutes-row__title');"
                                       " return t ? t.textContent : null; })()",
                                       &seen["listed"], 1200));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(seen["listed"], "\"Morning standup\"");
}

}  // namespace
}  // namespace app::testing
