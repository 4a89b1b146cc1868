/*
 * Builds the steps that drive the Minutes window, and the servers and folder they run against.
 * Page conditions are composed as JavaScript text that gives null for "not yet", so a poll repeats
 * them until they give a value. The step makers return closures that do their work when the step
 * runs, then either call `next` or report through Steps::fail. A journey starts its servers before
 * it signs in, because signing in needs the homeserver's address, and starts its sound before the
 * application runs.
 */
#include "minutes_window_steps.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

// The test that uses these steps gives the executable its leak suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "wexel_minutes_homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {

// The script gives "x,y" in page coordinates, or null while no button fits. A button at 100,40
// that is 80 wide and 24 high gives "140,52". Disabled buttons and those without size are passed
// over, and the first fit in document order wins. An empty scope searches the whole page.
std::string centre_of_button(std::string_view scope, std::string_view label) {
  return "(() => { const want = " + js_string(label) + "; for (const b of document.querySelectorAll(" +
         js_string(std::string(scope) + " button") +
         ")) { if (b.disabled) continue; const name = b.getAttribute('aria-label') ?? b.textContent.trim();"
         " if (name !== want && b.textContent.trim() !== want) continue;"
         " const r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The text is looked for before white space is collapsed, so `text` must match the element's raw
// content; only the result is tidied.
std::string text_once(std::string_view selector, std::string_view text) {
  return "(() => { const el = document.querySelector(" + js_string(selector) +
         "); return el && el.textContent.includes(" + js_string(text) +
         ") ? el.textContent.replace(/\\s+/g, ' ').trim() : null; })()";
}

Steps::Step click_until_shown(const WindowSteps& w, std::string label, std::string point,
                              std::string shown, int attempts) {
  // Asks for `shown` before the point in one evaluation, so a click that took effect late is
  // noticed and not repeated.
  const std::string look = "(() => { const shown = " + shown +
                           "; if (shown !== null && shown !== undefined) return 'shown';"
                           " return " + point + "; })()";
  auto again = std::make_shared<std::function<void(std::function<void()>, int)>>();
  // The function reaches itself through a weak pointer, since a strong one would be a cycle that
  // is never freed. The returned step owns it, so retries happen only while that step is kept.
  std::weak_ptr<std::function<void(std::function<void()>, int)>> self = again;
  *again = [w, label, look, shown, self](std::function<void()> next, int left) {
    auto window = w.app->window(label);
    if (!window) return w.steps->fail("no window " + label);
    shell::testing::poll_global(
        *w.app, window, look,
        [w, window, shown, self, next, left](std::string r) {
          // Page results arrive as JSON text, hence the quotes around "shown". The poll's own
          // "timeout" has none, so the two cannot be confused.
          if (r == "\"shown\"") return next();
          if (r == "timeout") return w.steps->fail("nothing to click");
          // With 6 attempts, clicks are made at left = 6 down to 1. At 0 there is one last look,
          // which still accepts a late result but clicks no more.
          if (left == 0) return w.steps->fail("the clicks changed nothing");
          click_at(*window, *w.input, r);
          shell::testing::poll_global(
              *w.app, window, shown,
              [self, next, left](std::string seen) {
                if (seen != "timeout") return next();
                if (auto retry = self.lock()) (*retry)(next, left - 1);
              },
              100);
        },
        1200);
  };
  return [again, attempts](std::function<void()> next) { (*again)(next, attempts); };
}

void add_start_note(Steps& steps, const WindowSteps& w) {
  steps.add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
  steps.add("open minutes", w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
  steps.add("record", click_until_shown(w, "minutes", centre_of_button("", "Start listening note"),
                                        text_once(".minutes-recording", "Recording")));
}

void add_end_note(Steps& steps, const WindowSteps& w) {
  // The recording view and the dialog both have a button of this name, so each click is limited to
  // its own scope.
  steps.add("end", click_until_shown(w, "minutes", centre_of_button(".minutes-recording", "End listening note"),
                                     "(document.querySelector('[role=\"dialog\"]') ? true : null)"));
  // The point stays null while the dialog is animated, because a moving button would have left the
  // measured place by the time of the click. Here `shown` is turned round: it gives a value once
  // the dialog is gone.
  steps.add("confirm end",
            click_until_shown(w, "minutes",
                              "(() => { const d = document.querySelector('[role=\"dialog\"]');"
                              " return d && d.getAnimations({ subtree: true }).length === 0 ? " +
                                  centre_of_button("[role=\"dialog\"]", "End listening note") + " : null; })()",
                              "(document.querySelector('[role=\"dialog\"]') ? null : true)"));
}

Steps::Step settled_on_service(shell::App& app, Steps* steps, testkit::MinutesService* minutes,
                               std::function<std::string()> meeting) {
  return [&app, steps, minutes, meeting = std::move(meeting)](std::function<void()> next) {
    // Asked for when the step runs, not when it is added, so the id may come from an earlier step.
    const std::string id = meeting();
    poll_until(
        app,
        [minutes, id] {
          auto archive = minutes->archive(id);
          return archive && archive->settlement_state == std::optional<std::string>("complete");
        },
        [steps, next](bool settled) {
          if (!settled) return steps->fail("the recording did not reach the service");
          next();
        },
        1200);
  };
}

Steps::Step recording_until(shell::App& app, Steps* steps,
                            std::function<bool(const minutes::records::MinutesRecordingStatus&)> holds,
                            std::string failure) {
  return [&app, steps, holds = std::move(holds), failure = std::move(failure)](std::function<void()> next) {
    auto coordinator = commands::minutes_coordinator(app);
    poll_until(
        app,
        [coordinator, holds] {
          // A state that cannot be had counts as "not yet" and is polled again.
          auto state = coordinator->state();
          return state && holds(*state);
        },
        [steps, next, failure](bool held) {
          if (!held) return steps->fail(failure);
          next();
        },
        1200);
  };
}

bool killed_once_marked(pid_t child, const std::filesystem::path& marker, std::chrono::seconds limit) {
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The marker is tested first, so `ended` stays 0 when it is found. A child that ends early makes
  // waitpid return its id, which stops the loop before the limit.
  while (!std::filesystem::exists(marker) && (ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Also reached when the limit passed without a marker, so no child is left running. The second
  // waitpid blocks until the child is reaped and fills in `status`.
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  // A child that exited by itself just before the kill has a normal exit status, so the signal
  // test makes the result false.
  return ended == 0 && std::filesystem::exists(marker) && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

void quit_confirmed(shell::App& app, int code) {
  // Has to be stored before the exit is asked for, or the quit would still wait for an answer.
  if (auto state = app.state<commands::AppState>()) state->exit_confirmed->store(true);
  app.exit(code);
}

std::shared_ptr<bool> watch_run(shell::App& app, const std::string& failure, int polls) {
  auto running = std::make_shared<bool>(true);
  // `running` is tested first, so once it is false the watch no longer reads `failure`, which
  // belongs to the caller and may be gone.
  poll_until(
      app, [&failure, running] { return !*running || !failure.empty(); },
      [&app, running](bool failed) {
        if (*running) quit_confirmed(app, failed ? 1 : 99);
      },
      polls);
  return running;
}

MinutesJourney::MinutesJourney(std::string_view name)
    : folder_{std::filesystem::temp_directory_path() /
              ("tovra-" + std::string(name) + "-gui-" + std::to_string(getpid()))} {
  // Clears what an earlier process with the same id may have left, so the journey starts from
  // nothing.
  std::filesystem::remove_all(folder_.path);
}

MinutesJourney::Folder::~Folder() {
  if (pulse_set) ::unsetenv("PULSE_SERVER");
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void MinutesJourney::start_servers(Realtime realtime, bool list_design_reviews,
                                   const testkit::MinutesService::Options& options) {
  using base::json::Value;
  auto started = testkit::MinutesService::start(options);
  ASSERT_TRUE(started) << started.error();
  service = std::move(*started);
  minutes = service.get();
  if (realtime != Realtime::None) minutes->grant_realtime_sessions();
  if (realtime == Realtime::HalfSecondSegments || realtime == Realtime::TimedHalfSecondSegments) {
    testkit::realtime_ws::ConnectionPlan plan;
    plan.segment_every = 16000;
    plan.segment_times = realtime == Realtime::TimedHalfSecondSegments;
    minutes->set_default_realtime_plan(plan);
  }
  // The homeserver is handed the bare service pointer. `service` is declared before `hs`, so the
  // homeserver is destroyed first.
  hs = start_wexel_minutes_homeserver(minutes);
  ASSERT_TRUE(hs);
  if (list_design_reviews) {
    hs->bridge_service().add_listed_workspace(
        Value::object({{"id", Value("ws-1")}, {"name", Value("Design reviews")}}));
  }
}

void MinutesJourney::start_sound() {
  sound = std::make_unique<testkit::SoundServer>(root() / "sound");
  ASSERT_TRUE(sound->running()) << sound->error();
  // Noted before the variable is set, so the destructor unsets it even if a later check fails.
  folder_.pulse_set = true;
  ASSERT_EQ(::setenv("PULSE_SERVER", sound->address().c_str(), 1), 0);
}

void MinutesJourney::sign_in() const {
  // Reads the address from `hs`, so start_servers must have succeeded before.
  auto signed_in = sign_in_account(root() / "data" / "tamsi.messenger", hs->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
}

}  // namespace app::testing
