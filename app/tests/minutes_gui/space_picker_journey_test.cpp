// The built application on a real display: Alice's organisation has more spaces than one page of
// the workspace list holds. In the Minutes window she opens the header's space picker, searches for
// a space of the second page by its name, and enters it: the picker asks for the next page by
// itself when nothing loaded matches. With TOVRA_SCREENSHOT_DIR set, the open picker is written
// there.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

TEST(MinutesSpacePicker, FindsASpaceOfTheSecondPageByItsNameAndEntersIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-spaces");
  const fs::path& root = journey.root();
  // Alice's organisation uses Wexel, whose workspaces come from the bridge "wexel".
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::None, /*list_design_reviews=*/false));
  testkit::Homeserver* hs = journey.hs.get();
  // Twenty spaces fill the first page of the list; the one Alice wants is on the second.
  for (int i = 1; i <= 20; ++i) {
    hs->bridge_service().add_listed_workspace(Value::object(
        {{"id", Value("ws-" + std::to_string(i))}, {"name", Value("Space " + std::to_string(i))}}));
  }
  hs->bridge_service().add_listed_workspace(
      Value::object({{"id", Value("ws-21")}, {"name", Value("Gamma reviews")}}));

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::string entered;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        poll_until(app, [&failure] { return !failure.empty(); }, [&app](bool failed) { app.exit(failed ? 1 : 99); },
                   2400);
        const WindowSteps w{&app, steps, input.get()};
        const std::string picker = "document.querySelector('.minutes-space-popover')";

        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click("main", centre_of("document.querySelector('nav button[aria-label=\"Listening note\"]') ?? " +
                                             element_with_text("document", "nav button", "Listening note"))));
        steps->add("minutes window", w.until_window("minutes"));
        // The window enters the first space by itself.
        steps->add("first space",
                   w.wait_in("minutes", "(() => { const b = document.querySelector('.minutes-space-picker button');"
                                        " return b && !b.disabled && b.textContent.includes('Space 1') &&"
                                        " localStorage.getItem('minutes.lastWorkspaceId') === 'ws-1' ? true : null; })()"));
        steps->add("open the picker",
                   w.click_until("minutes", centre_of("document.querySelector('.minutes-space-picker button')"),
                                 "(" + picker + " ? true : null)"));
        steps->add("search field", w.click("minutes", centre_of(picker + "?.querySelector('input[type=\"search\"]')")));
        steps->add("typing place", w.wait_in("minutes", focused_field_where(picker, "true")));
        steps->add("type", [&input](std::function<void()> next) {
          input->type("gamma");
          next();
        });
        steps->add("found",
                   w.wait_in("minutes", "(" + element_with_text(picker, "button", "Gamma reviews") + " ? true : null)"));
        steps->add("picker picture", w.picture("minutes", "minutes-space-picker.png"));
        steps->add("enter gamma",
                   w.click("minutes", centre_of(element_with_text(picker, "button", "Gamma reviews"))));
        steps->add("entered",
                   w.wait_in("minutes",
                             "(() => { const b = document.querySelector('.minutes-space-picker button');"
                             " const id = localStorage.getItem('minutes.lastWorkspaceId');"
                             " return b && !b.disabled && b.textContent.includes('Gamma reviews') && id !== 'ws-1' ? id : null; })()",
                             &entered));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(entered, "\"ws-21\"");
}

}  // namespace
}  // namespace app::testing
