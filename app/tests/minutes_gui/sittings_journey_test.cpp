// The built application on a real display, with the minutes service stand-in and a sound server of
// the test's own: Alice records a listening note and the application is killed (SIGKILL) in the
// middle of it, twice: it runs in a child process of the test for those sittings. The second run
// takes the note over from its row, the third resumes it; each time the timer goes on from what
// was recorded before. She ends the note in the third run: the recording the service settles
// holds all three sittings on one timeline.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
using Phase = minutes::coordinator::MinutesRecordingPhase;

constexpr double kSittingSeconds = 3.0;
// How long a killed sitting may take, from the child's start, before it ends with what it was at;
// the test waits longer than that for it, so that the child's word comes first.
constexpr std::chrono::seconds kSittingLimit{120};

// What a sitting saw, shared with the test from the child that runs it.
struct Sitting {
  double first_seen = 0.0, reached = 0.0;
  char step[64] = {};    // the step it is at
  char page[1024] = {};  // the text of its Minutes window, read every half second
};

// Ends a sitting run in a child once a step failed or `limit` passed, and `tell`s why at once,
// with the step it was at and what its Minutes window showed last: the exit a failed step asks
// for waits for the user's answer while the note records, so the quit here goes confirmed, and
// the reason is written before the application goes down, however long that takes.
void guard_sitting(shell::App& app, Steps* steps, std::string& failure, Sitting* seen,
                   std::chrono::seconds limit, std::function<void(const std::string&)> tell) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  poll_until(
      app,
      [&app, steps, &failure, seen, deadline, limit, tell, polls = 0]() mutable {
        std::snprintf(seen->step, sizeof seen->step, "%s", steps->current().c_str());
        if (polls++ % 10 == 0) {
          if (auto window = app.window("minutes")) {
            window->evaluate_script_with_result("document.body.innerText", [seen](auto text) {
              if (text) std::snprintf(seen->page, sizeof seen->page, "%s", text->c_str());
            });
          }
        }
        if (failure.empty() && std::chrono::steady_clock::now() < deadline) return false;
        if (failure.empty()) {
          failure = steps->current() + ": not done after " + std::to_string(limit.count()) + " s";
        }
        failure += std::string(" (the Minutes window showed: \"") + seen->page + "\")";
        tell(failure);
        quit_confirmed(app, 1);
        return true;
      },
      [](bool) {}, 1'000'000);
}

TEST(MinutesSittings, ANoteLeftTwiceAndTakenOverThenResumedKeepsEverySittingOnOneTimeline) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-sittings");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::Granted));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  auto speech = testkit::SoundServer::speech("This note is recorded in three sittings.", sound.folder());
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::unique_ptr<Speaker> speaker;
  // The sitting records with speech until its own part of the note is `kSittingSeconds` long by
  // the note's timer; `first_seen` is the timer when the sitting began to record.
  auto add_sitting = [&](Steps& steps, shell::App& app, double* first_seen, double* reached) {
    steps.add("first state", recording_until(app, &steps, [first_seen](const auto& state) {
      *first_seen = state.elapsed_seconds;
      return state.phase == Phase::Recording;
    }, "the note does not record"));
    steps.add("speak", [&](std::function<void()> next) {
      speaker = std::make_unique<Speaker>(sound, speech);
      next();
    });
    steps.add("recorded", recording_until(app, &steps, [first_seen, reached](const auto& state) {
      *reached = state.elapsed_seconds;
      return state.phase == Phase::Recording && state.elapsed_seconds >= *first_seen + kSittingSeconds;
    }, "the sitting did not record"));
    steps.add("spoken", [&](std::function<void()> next) {
      speaker.reset();
      next();
    });
  };
  const std::string offered =
      "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
      " const names = row ? [...row.querySelectorAll('button')].map((b) => b.textContent.trim())"
      ".filter((n) => n === 'Resume recording' || n === 'Take over') : [];"
      " return names.length === 2 ? names.join('|') : null; })()";
  auto carry_on = [&](Steps& steps, const WindowSteps& w, const std::string& action) {
    steps.add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
    steps.add("open minutes",
              w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
    steps.add("offered", w.wait_in("minutes", offered));
    steps.add("carry on", click_until_shown(w, "minutes", centre_of_button(".minutes-list", action),
                                            text_once(".minutes-recording", "Recording")));
  };
  // Shared with the children, which run the first two sittings and are killed in the middle.
  auto* shared = static_cast<Sitting*>(::mmap(nullptr, sizeof(Sitting) * 3, PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) Sitting[3]{};

  // The application as a child process, killed with SIGKILL once its sitting recorded: the note
  // is never ended and nothing of the stop runs.
  auto killed_sitting = [&](int n, const std::string& action) {
    const fs::path recorded = root / ("sitting-" + std::to_string(n) + ".recorded");
    const pid_t child = ::fork();
    if (child == 0) {
      const fs::path failed = root / ("sitting-" + std::to_string(n) + ".failure");
      const auto tell = [failed](const std::string& why) { std::ofstream(failed) << why; };
      auto own_input = shell::testing::X11Input::open();
      if (!own_input) {
        tell("the display has no XTEST");
        ::_exit(2);
      }
      std::string own_failure;
      const int code = run_gui_entry(
          root,
          [&](shell::App& app) -> shell::Result<void> {
            Steps* steps = &Steps::kept_by(app, own_failure);
            guard_sitting(app, steps, own_failure, &shared[n], kSittingLimit, tell);
            const WindowSteps w{&app, steps, own_input.get()};
            if (action.empty()) {
              add_start_note(*steps, w);
            } else {
              carry_on(*steps, w, action);
            }
            add_sitting(*steps, app, &shared[n].first_seen, &shared[n].reached);
            steps->add("recorded", [recorded](std::function<void()>) {
              std::ofstream(recorded) << "recorded";  // and it records on until killed
            });
            steps->run();
            return {};
          },
          /*signed_in=*/true, kSittingLimit + std::chrono::seconds(10));
      // What went wrong, for the test to tell.
      tell(own_failure.empty() ? "the application exited with " + std::to_string(code) + " at step \"" +
                                     shared[n].step + "\""
                               : own_failure);
      ::_exit(code == 0 ? 3 : code);
    }
    return killed_once_marked(child, recorded, kSittingLimit + std::chrono::seconds(30));
  };
  // Why sitting `n` ended before it recorded.
  const auto why = [&](int n) {
    std::ifstream in(root / ("sitting-" + std::to_string(n) + ".failure"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty()) return text;
    return "no word from the sitting, killed at step \"" + std::string(shared[n].step) +
           "\" (the Minutes window showed: \"" + shared[n].page + "\")";
  };

  // First sitting: the note is started, recorded, and the application is killed.
  ASSERT_TRUE(killed_sitting(0, "")) << "the first sitting did not record: " << why(0);
  auto listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0].status, "recording");
  const std::string meeting = listed[0].meeting_id;
  // No heartbeat comes from the application that was killed: the lease runs out.
  minutes->advance(testkit::MinutesService::kLeaseLifetime);
  // Second sitting: taken over from the note's row, recorded, killed again.
  ASSERT_TRUE(killed_sitting(1, "Take over")) << "the taken over sitting did not record: "
                                             << why(1);
  minutes->advance(testkit::MinutesService::kLeaseLifetime);

  // Third sitting: resumed from the row, recorded and ended in the window.
  std::shared_ptr<bool> watching;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        watching = watch_run(app, failure, 2400);
        const WindowSteps w{&app, steps, input.get()};
        carry_on(*steps, w, "Resume recording");
        add_sitting(*steps, app, &shared[2].first_seen, &shared[2].reached);
        add_end_note(*steps, w);
        steps->add("settled", settled_on_service(app, steps, minutes, [meeting] { return meeting; }));
        steps->add("done", [&app](std::function<void()>) { quit_confirmed(app, 0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  if (watching) *watching = false;
  speaker.reset();
  ASSERT_EQ(code, 0) << failure;

  // The timer of each sitting went on from the ones before.
  EXPECT_GE(shared[1].first_seen, shared[0].first_seen + kSittingSeconds - 0.5);
  EXPECT_GE(shared[2].first_seen, shared[1].first_seen + kSittingSeconds - 0.5);
  // The recording the service holds is the three sittings, one after another: as long as the
  // note's timer, and at least each sitting's own seconds. The timer is the wall clock from the
  // start of the capture, the recording the sound server's samples, which reach it a stream's
  // latency later: each sitting may be that much shorter, a lost sitting is seconds.
  constexpr double kLatencySeconds = 0.1;
  auto archive = minutes->archive(meeting);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->declaration);
  EXPECT_GE(archive->declaration->total_bytes,
            44u + static_cast<std::uint64_t>(3 * (kSittingSeconds - kLatencySeconds) * 32000));
  EXPECT_GE(archive->declaration->total_bytes + 32000, 44u + static_cast<std::uint64_t>(shared[2].reached * 32000))
      << "the recording is as long as the note's timer";
  ::munmap(shared, sizeof(Sitting) * 3);
}

}  // namespace
}  // namespace app::testing
