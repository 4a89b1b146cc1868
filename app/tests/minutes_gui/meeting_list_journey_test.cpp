// The built application on a real display: Alice's listening notes of today and of three weeks
// ago, and the review of yesterday the services seed for her and for Bob. The list shows today's
// and the review under "Last 14 days"; she picks "Custom" with the arrow keys, steps the start
// date to today with the arrow key and types the end date, and today's notes are listed again. The
// window offers no meeting-app reminder settings. Last, she opens the review: its minutes are shown.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "minutes_window_steps.hpp"
#include "seed.hpp"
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

// Today's date in the list's calendar (UTC+08:00), as YYYY-MM-DD.
std::string list_today() {
  // Adding eight hours before gmtime_r makes the UTC fields read as the clock of UTC+08:00,
  // whatever time zone the machine is set to. At 2024-05-01 17:30 UTC the shifted time is
  // 2024-05-02 01:30, so the result is "2024-05-02". Its ten characters and terminator fit the
  // buffer of 16.
  const std::time_t at = std::time(nullptr) + 8 * 3600;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// The titles of the listed notes, joined by "|", once the list is not loading.
const char* kListed =
    "(() => { const list = document.querySelector('.minutes-list'); if (!list) return null;"
    " const titles = [...list.querySelectorAll('[data-meeting] .minutes-row__title')].map((t) => t.textContent.trim());"
    " return titles.join('|'); })()";

TEST(MinutesMeetingList, ACustomRangeTakesTypedDatesAndArrowKeys) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-list");
  const fs::path& root = journey.root();
  // A fatal assertion inside a helper returns only from that helper, so the wrapper is what stops
  // the test here. `journey.minutes` is null until this call has succeeded.
  ASSERT_NO_FATAL_FAILURE(journey.start_servers());
  testkit::MinutesService* minutes = journey.minutes;
  using std::chrono::seconds;
  // Three weeks is outside the default 14 days. This note is there to be left out of the list,
  // which is checked after the run.
  minutes->put_meeting("@alice:localhost", "m-old", "Old review", "completed",
                       testkit::MinutesService::time_text(-seconds(21 * 24 * 3600)));
  minutes->put_meeting("@alice:localhost", "m-a", "Morning standup", "completed",
                       testkit::MinutesService::time_text(-seconds(120)), {"Alice: Ship it."});
  minutes->put_meeting("@alice:localhost", "m-b", "Design sync", "completed",
                       testkit::MinutesService::time_text(-seconds(60)), {"Bob: The colours are done."});
  testkit::services::seed_minutes_meetings(*minutes, {"@alice:localhost", "@bob:localhost"});

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  // Taken once, so that the start date waited for and the end date typed are the same day.
  const std::string today = list_today();
  std::string failure;
  // The steps keep pointers to these values while further keys are added. A std::map never moves
  // its elements, so the pointers stay good.
  std::map<std::string, std::string> seen;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        // Exits with 1 once a step has set `failure`, or with 99 when the polls run out. 1200
        // polls make 60 s in the shared steps, so 2400 allow 120 s, the same as the limit given to
        // run_gui_entry.
        poll_until(app, [&failure] { return !failure.empty(); }, [&app](bool failed) { app.exit(failed ? 1 : 99); },
                   2400);
        const WindowSteps w{&app, steps, input.get()};
        // The step runs long after this call has returned, so it holds its own copy of the names.
        // It goes on as soon as the keys are sent, without waiting for the page; where the effect
        // matters, the next step has to wait for it.
        auto keys = [&input](std::vector<std::string> names) {
          return [&input, names](std::function<void()> next) {
            for (const auto& k : names) input->key(k);
            next();
          };
        };
        auto type = [&input](std::string text) {
          return [&input, text](std::function<void()> next) {
            input->type(text);
            next();
          };
        };

        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        // Gives the titles only when all three are listed, and null until then, which keeps the
        // wait polling. "Old review" is not looked at here, since a wait cannot show that
        // something stays away.
        steps->add("last 14 days",
                   w.wait_in("minutes", std::string("(() => { const t = ") + kListed +
                                            "; return t && t.includes('Design sync') && t.includes('Morning standup') &&"
                                            " t.includes('Weekly design review') ? t : null; })()",
                             &seen["default"]));
        // "Custom" chosen in the time filter's list with the arrow keys and Return.
        steps->add("time filter", w.click("minutes", centre_of("document.querySelector('select[aria-label=\"Time\"]')")));
        steps->add("time focused", w.wait_in("minutes", "(document.activeElement?.getAttribute('aria-label') === 'Time' ? true : null)"));
        // The steps have no page condition that tells when the opened list is ready for keys, so
        // this is a fixed pause of 600 ms.
        steps->add("its list", [&app](std::function<void()> next) {
          app.scheduler().schedule(std::chrono::milliseconds(600), next);
        });
        // "Custom" is two entries below the default "Last 14 days", so another entry between them
        // changes the number of keys here and in the way back below.
        steps->add("custom", keys({"Down", "Down", "Return"}));
        steps->add("date fields", w.wait_in("minutes", "(document.querySelector('input[aria-label=\"Start date\"]') ? true : null)"));
        // The arrow key goes to whatever has the focus, so the click is repeated until the start
        // field holds it.
        steps->add("start field", w.click_until("minutes", centre_of("document.querySelector('input[aria-label=\"Start date\"]')"),
                                                "(document.activeElement?.getAttribute('aria-label') === 'Start date' ? true : null)"));
        steps->add("start today", keys({"Up"}));
        // Confirms that the one key press gave exactly today before the end date is filled in.
        steps->add("start shown",
                   w.wait_in("minutes", "(document.querySelector('input[aria-label=\"Start date\"]').value === " +
                                            js_string(today) + " ? true : null)"));
        steps->add("end field", w.click_until("minutes", centre_of("document.querySelector('input[aria-label=\"End date\"]')"),
                                              "(document.activeElement?.getAttribute('aria-label') === 'End date' ? true : null)"));
        steps->add("type the end", type(today));
        steps->add("apply", w.click("minutes", centre_of_button(".minutes-filters", "Apply")));
        // Sorting makes the order of the rows irrelevant: "Morning standup|Design sync" also
        // becomes "Design sync|Morning standup". Comparing the whole text, not parts of it, keeps
        // the wait going while the review of yesterday is still listed from before.
        steps->add("today's notes",
                   w.wait_in("minutes", std::string("(() => { const t = ") + kListed +
                                            "; return t && t.split('|').sort().join('|') === 'Design sync|Morning standup' ? t : null; })()",
                             &seen["custom"]));
        steps->add("list picture", w.picture("minutes", "minutes-custom-range.png"));
        // The window's buttons: the meeting-app reminders are not set from here.
        steps->add("buttons",
                   w.wait_in("minutes", "[...document.querySelectorAll('button')].map((b) => b.textContent.trim()).join('|')",
                             &seen["buttons"]));
        steps->add("time filter again", w.click("minutes", centre_of("document.querySelector('select[aria-label=\"Time\"]')")));
        steps->add("its list again", [&app](std::function<void()> next) {
          app.scheduler().schedule(std::chrono::milliseconds(600), next);
        });
        // The review is of yesterday and so has no row in today's range. Two steps up undo the two
        // steps down, and its row comes back to be clicked.
        steps->add("last 14 days again", keys({"Up", "Up", "Return"}));
        steps->add("open the review",
                   click_until_shown(w, "minutes",
                                     centre_of("document.querySelector('[data-meeting=\"m-review-alice\"] .minutes-row__title')"),
                                     "(document.body.innerText.includes('I will test the exports on Friday') ? true : null)"));
        steps->add("review picture", w.picture("minutes", "minutes-seeded-review.png"));
        // The steps above were only queued; they start here, and the test goes on below once the
        // application has exited.
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure << "\nseen: " << seen["default"] << " / " << seen["custom"];
  EXPECT_EQ(seen["default"].find("Old review"), std::string::npos) << seen["default"];
  // Shows that the buttons were really read. Without it, an empty text would satisfy the check for
  // "Reminders" that follows.
  EXPECT_NE(seen["buttons"].find("Apply"), std::string::npos) << seen["buttons"];
  EXPECT_EQ(seen["buttons"].find("Reminders"), std::string::npos) << seen["buttons"];
  // The custom range reached the service as the list's query of that day.
  bool asked = false;
  // The day starts at 00:00 in UTC+08:00, which is 16:00 UTC of the day before: 2 May begins at 1
  // May T16:00:00.000Z. In the query each colon is written %3A. One matching request is enough.
  for (const auto& r : minutes->server().requests()) {
    asked = asked || (r.method == "GET" && r.path == "/native/v1/meetings" &&
                      r.query.find("createdFrom=") != std::string::npos &&
                      r.query.find("T16%3A00%3A00.000Z") != std::string::npos);
  }
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace app::testing
