// The built application on a real display, with the minutes service stand-in and a sound server of
// the test's own with a second input: Alice records a listening note and speaks; the microphone is
// pulled out in the middle of it. The note records on from the input left, and the Audio tab says
// the microphone records again; with no input left it says the microphone is unavailable. She ends
// the note, and what was recorded before the microphone went reaches the service.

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
#include "app/commands/minutes/minutes_recording_commands.hpp"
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

// With `other_input` a second input is left when the microphone goes and the note records on from
// it; without, the note records on from the system audio alone.
void pull_the_microphone(bool other_input) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("lost-microphone");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::TimedHalfSecondSegments));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  // A second input, which is left when the microphone goes; the note starts on the microphone.
  if (other_input) {
    ASSERT_EQ(sound.pactl({"load-module", "module-null-source", "source_name=headset"}).status, 0);
  }
  ASSERT_EQ(sound.pactl({"set-default-source", "mic"}).status, 0);
  auto speech = testkit::SoundServer::speech(
      "Good morning. The microphone of this note will be pulled out in a moment.", sound.folder());
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::map<std::string, std::string> seen;
  std::unique_ptr<Speaker> speaker;
  std::string page;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        auto quit_now = [&app](int code) {
          if (auto state = app.state<commands::AppState>()) state->exit_confirmed->store(true);
          app.exit(code);
        };
        poll_until(
            app, [&failure] { return !failure.empty(); },
            [&app, &failure, &page, quit_now](bool failed) {
              if (!failed) return quit_now(99);
              auto window = app.window("minutes");
              if (!window) return quit_now(1);
              window->evaluate_script_with_result(
                  "document.body.innerText", [&page, quit_now](auto text) {
                    if (text) page = *text;
                    quit_now(1);
                  });
            },
            2600);
        const WindowSteps w{&app, steps, input.get()};
        add_start_note(*steps, w);
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Speaker>(sound, speech);
          next();
        });
        // The speech is being recorded once the service transcribes it.
        steps->add("heard", w.wait_in("minutes", text_once(".minutes-recording", "segment 1")));
        steps->add("spoken", [&](std::function<void()> next) {
          speaker.reset();
          next();
        });
        // The microphone is pulled out; the recording runs on with the system audio.
        steps->add("pull the microphone", [&app, &sound, steps](std::function<void()> next) {
          if (!sound.unload_microphone()) return steps->fail("the microphone could not be pulled out");
          auto coordinator = commands::minutes_coordinator(app);
          poll_until(
              app,
              [coordinator] {
                auto state = coordinator->state();
                return state && state->error && state->phase == minutes::coordinator::MinutesRecordingPhase::Recording;
              },
              [steps, next](bool lost) {
                if (!lost) return steps->fail("the capture did not see the microphone go");
                next();
              },
              1200);
        });
        // With an input left the note records on from it.
        if (other_input) {
          steps->add("on the input left", recording_until(app, steps, [](const auto& state) {
            return state.phase == minutes::coordinator::MinutesRecordingPhase::Recording && state.microphone.active;
          }, "the capture did not go to the input left"));
        }
        // The Audio tab says whether the microphone's track is recorded: from the input left, or not
        // at all.
        steps->add("audio tab", click_until_shown(w, "minutes", centre_of_button(".minutes-recording", "Audio"),
                                                  "(document.querySelector('.minutes-audio') ? true : null)"));
        steps->add("microphone shown",
                   w.wait_in("minutes",
                             std::string("(() => { const a = document.querySelector('.minutes-audio');"
                                         " const t = a ? a.innerText : '';") +
                                 (other_input ? " return t.includes('Recording from the microphone') ? t : null; })()"
                                              : " return t.includes('The microphone is unavailable') ? t : null; })()"),
                             &seen["audio"]));
        add_end_note(*steps, w);
        steps->add("listed",
                   w.wait_in("minutes",
                             "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
                             " return row ? row.dataset.meeting : null; })()",
                             &seen["meeting"]));
        steps->add("archived", settled_on_service(app, steps, minutes, [&] {
          auto parsed = base::json::parse(seen["meeting"]);
          return parsed && parsed->as_string() ? std::string(*parsed->as_string()) : std::string();
        }));
        steps->add("ended picture", w.picture("minutes", other_input ? "minutes-lost-microphone.png" : "minutes-lost-microphone-alone.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  speaker.reset();

  ASSERT_EQ(code, 0) << failure << "\nthe minutes window showed: " << page;
  EXPECT_EQ(seen["audio"].find("The microphone is unavailable") == std::string::npos, other_input) << seen["audio"];
  EXPECT_EQ(seen["audio"].find("Recording from the microphone") != std::string::npos, other_input) << seen["audio"];
  const std::string meeting = *base::json::parse(seen["meeting"])->as_string();
  auto archive = minutes->archive(meeting);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->declaration);
  // More than the header: the speech said before the microphone went is in the recording.
  EXPECT_GT(archive->declaration->total_bytes, 44u + 32000u);
}

TEST(MinutesWindow, AMicrophonePulledOutDuringARecordingKeepsWhatWasRecorded) { pull_the_microphone(true); }

TEST(MinutesWindow, AMicrophonePulledOutWithNoInputLeftShowsItUnavailable) { pull_the_microphone(false); }

}  // namespace
}  // namespace app::testing
