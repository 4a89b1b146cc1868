// The built application on a real display, with a sound server of the test's own: Alice starts a
// listening note and the application goes away mid-recording without ending it. Started again,
// the note's row cannot be opened, as the note still records as far as the service knows; once
// its lease has run out without a heartbeat the row offers "Resume recording" and "Take over".
// "Take over" asks the service for the recording lease and carries the note on here: the recording
// view shows it recording, the service saw the takeover with this window's client instance, and
// the recording runs on under the new lease.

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

#include "app/commands/core/app_state.hpp"
#include "base/json/value.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

TEST(MinutesTakeover, ANoteLeftRecordingByTheAppThatWentIsTakenOverAndRecordsOnHere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-takeover");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::Granted));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::map<std::string, std::string> seen;

  // First run: a note is started and recorded, then the application goes.
  std::shared_ptr<bool> watching;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 2400);
        const WindowSteps w{&app, steps, input.get()};
        add_start_note(*steps, w);
        steps->add("recording", recording_until(app, steps, [](const auto& state) {
          return state.phase == minutes::coordinator::MinutesRecordingPhase::Recording;
        }, "the note does not record"));
        steps->add("killed", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  if (watching) *watching = false;
  ASSERT_EQ(code, 0) << failure;
  auto listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].status, "recording");
  const std::string meeting = listed[0].meeting_id;
  // No heartbeat comes from the application that went: the lease runs out.
  minutes->advance(testkit::MinutesService::kLeaseLifetime);

  // Second run: the note is taken over from its row and records on here.
  std::string recording_meeting;
  code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 2400);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("offered",
                   w.wait_in("minutes",
                             "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
                             " const names = row ? [...row.querySelectorAll('button')].map((b) => b.textContent.trim())"
                             ".filter((n) => n === 'Resume recording' || n === 'Take over') : [];"
                             " return names.length === 2 ? names.join('|') : null; })()",
                             &seen["offered"]));
        steps->add("take over",
                   click_until_shown(w, "minutes", centre_of_button(".minutes-list", "Take over"),
                                     text_once(".minutes-recording", "Recording")));
        steps->add("recording here",
                   w.wait_in("minutes", text_once(".minutes-recording", "Recording"), &seen["recording"]));
        steps->add("records on", recording_until(app, steps, [&recording_meeting](const auto& state) {
          recording_meeting = state.meeting_id.value_or("");
          return state.phase == minutes::coordinator::MinutesRecordingPhase::Recording;
        }, "the note does not record here"));
        steps->add("takeover picture", w.picture("minutes", "minutes-takeover.png"));
        steps->add("done", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  if (watching) *watching = false;
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(seen["offered"], "\"Resume recording|Take over\"");
  EXPECT_EQ(recording_meeting, meeting);
  listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_FALSE(listed[0].actions.empty());
  EXPECT_EQ(listed[0].actions.back().first, "recording-lease/acquire");
  EXPECT_NE(listed[0].actions.back().second.find("\"mode\":\"takeover\""), std::string::npos)
      << listed[0].actions.back().second;
}

}  // namespace
}  // namespace app::testing
