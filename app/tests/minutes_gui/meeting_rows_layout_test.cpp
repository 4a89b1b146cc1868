// The built application on a real display: Alice's notes list holds a note that another client
// left recording, whose lease has run out, so its row offers "Resume recording", "Take over" and
// "End listening note", above notes with their summaries. In the Minutes window at its own size
// every row lies on the list's columns, its title and status on one line, and nothing of a row is
// drawn over the next one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Once the lapsed note's row shows its three actions and the page has drawn two frames since: the
// faults of the rows as laid out then ("" when there are none), with the list's column widths,
// as JSON text.
const char* kRowFaults = R"JS((() => {
  if (window.__rowsMeasured) return window.__rowsMeasured;
  const lapsed = document.querySelector('.minutes-list [data-meeting="m-lapsed"]');
  const names = lapsed ? [...lapsed.querySelectorAll('button')].map((b) => b.textContent.trim()) : [];
  if (!['Resume recording', 'Take over', 'End listening note'].every((n) => names.includes(n))) return null;
  if (document.querySelectorAll('.minutes-list [data-meeting]').length !== 3) return null;
  if (window.__rowsMeasuring) return null;
  window.__rowsMeasuring = true;
  const lines = (el) => {
    const tops = new Set();
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
    }
    return tops.size;
  };
  const measure = () => {
    const rows = [...document.querySelectorAll('.minutes-row')];
    const head = rows[0];
    const lefts = (row) => [...row.children].map((c) => Math.round(c.getBoundingClientRect().left)).join(',');
    const faults = [];
    let above = head.getBoundingClientRect().bottom;
    for (const row of rows.slice(1)) {
      const id = row.dataset.meeting;
      const box = row.getBoundingClientRect();
      if (lefts(row) !== lefts(head)) faults.push(id + ' off the columns');
      if (lines(row.querySelector('.minutes-row__title')) !== 1) faults.push(id + ' title wraps');
      if (lines(row.querySelector('.minutes-row__status')) !== 1) faults.push(id + ' status wraps');
      const title = row.querySelector('.minutes-row__title').getBoundingClientRect();
      const status = row.querySelector('.minutes-row__status').getBoundingClientRect();
      if (status.top >= title.bottom || status.bottom <= title.top) faults.push(id + ' status under the title');
      if (box.top < above - 0.5) faults.push(id + ' over the row before');
      for (const el of row.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.height > 0 && (r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5)) {
          faults.push(id + ' draws ' + el.className + ' outside its row');
          break;
        }
      }
      above = box.bottom;
    }
    const widths = [...head.children].map((c) => Math.round(c.getBoundingClientRect().width));
    return JSON.stringify({ faults: faults.join('; '), widths: widths.slice(1).join(','), title: widths[0],
                            window: window.innerWidth });
  };
  // Measured once the page has drawn two frames since the rows came.
  requestAnimationFrame(() => requestAnimationFrame(() => { window.__rowsMeasured = measure(); }));
  return null;
})())JS";

TEST(MinutesMeetingRows, ARowWithThreeActionsKeepsEveryRowOnTheListsColumns) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-rows");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers());
  testkit::MinutesService* minutes = journey.minutes;
  using std::chrono::seconds;
  minutes->put_meeting("@alice:localhost", "m-lapsed",
                       "Weekly planning with the whole product team", "recording",
                       testkit::MinutesService::time_text(-seconds(30)));
  minutes->put_meeting("@alice:localhost", "m-review",
                       "Quarterly design review of the minutes window", "completed",
                       testkit::MinutesService::time_text(-seconds(600)),
                       {"Alice: We keep the columns of the list fixed, whatever a row offers, and "
                        "cut long titles."});
  minutes->put_meeting("@alice:localhost", "m-standup", "Morning standup", "completed",
                       testkit::MinutesService::time_text(-seconds(1200)),
                       {"Bob: The exports are done."});
  // The client that recorded it sends no heartbeat any more.
  minutes->advance(testkit::MinutesService::kLeaseLifetime);

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::string measured;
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
        steps->add("rows laid out", w.wait_in("minutes", kRowFaults, &measured));
        steps->add("rows picture", w.picture("minutes", "minutes-row-actions.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  auto outer = base::json::parse(measured);
  ASSERT_TRUE(outer && outer->as_string()) << measured;
  auto rows = base::json::parse(outer->as_string()->str());
  ASSERT_TRUE(rows) << measured;
  EXPECT_EQ(rows->find("faults")->as_string()->str(), "") << measured;
  // Created, duration, creator and the delete control; the title column takes the rest.
  EXPECT_EQ(rows->find("widths")->as_string()->str(), "160,64,104,32") << measured;
  EXPECT_GT(*rows->find("title")->as_u64(), 400u) << measured;
}

}  // namespace
}  // namespace app::testing
