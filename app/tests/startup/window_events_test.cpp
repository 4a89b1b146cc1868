// The run-event handler and the global window listeners against the fake shell.

#include "app/startup/window_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/settings/settings.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/windows/auxiliary_window_tracking.hpp"
#include "base/runtime/testing.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"

namespace app::startup {
namespace {

std::unique_ptr<shell::FakeApp> make_app(std::shared_ptr<AuxiliaryWindowTracking> tracking) {
  shell::AppBuilder b;
  b.manage(std::move(tracking));
  b.on_run_event(handle_run_event);
  b.on_window_event(handle_window_event);
  return std::make_unique<shell::FakeApp>(std::move(b));
}

shell::Result<std::shared_ptr<shell::Window>> open(shell::FakeApp& app, std::string label) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.inner_size = {400, 300};
  return app.build_window(o);
}

// Each window's page hears its own window's focus changes, and no other window's.
TEST(WindowEvents, APageHearsWhenItsWindowGainsOrLosesTheFocus) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->start());
  ASSERT_TRUE(open(*app, "main"));
  ASSERT_TRUE(open(*app, "settings"));
  auto main = app->fake_window("main");
  auto settings = app->fake_window("settings");
  const auto focus_events = [](const shell::FakeWindow& w) {
    std::vector<std::string> payloads;
    for (const auto& e : w.events()) {
      if (e.event == "app:window-focus-changed") payloads.push_back(e.payload);
    }
    return payloads;
  };
  ASSERT_TRUE(main->focus());
  main->fire(shell::WindowEvent{shell::WindowEventKind::Focused, "main", {}, {}, false, 1.0, {}});
  ASSERT_TRUE(main->set_inner_size({500, 400}));  // a resize tells the page nothing of the focus
  EXPECT_EQ(focus_events(*main), (std::vector<std::string>{"true", "false"}));
  EXPECT_TRUE(focus_events(*settings).empty());
  ASSERT_TRUE(settings->focus());
  EXPECT_EQ(focus_events(*settings), (std::vector<std::string>{"true"}));
  EXPECT_EQ(focus_events(*main).size(), 2u);
}

TEST(WindowEvents, PinnableWindowsAreFollowedUntilTheyGoAway) {
  auto tracking = std::make_shared<AuxiliaryWindowTracking>();
  auto app = make_app(tracking);
  ASSERT_TRUE(app->start());
  auto preview = *open(*app, "html-preview");
  auto settings = *open(*app, "settings");
  ASSERT_TRUE(preview->set_position({20, 30}));
  ASSERT_TRUE(preview->set_inner_size({640, 480}));
  ASSERT_TRUE(settings->set_position({5, 5}));
  {
    std::lock_guard lock(tracking->geometry_mutex);
    ASSERT_EQ(tracking->geometries.count("html-preview"), 1u);
    EXPECT_EQ(tracking->geometries["html-preview"].width, 640u);
    EXPECT_EQ(tracking->geometries["html-preview"].x, 20);
    EXPECT_EQ(tracking->geometries.count("settings"), 0u);  // not pinnable
  }
  // A maximised window keeps the last normal geometry.
  ASSERT_TRUE(preview->maximize());
  ASSERT_TRUE(preview->set_inner_size({1600, 1000}));
  {
    std::lock_guard lock(tracking->geometry_mutex);
    EXPECT_EQ(tracking->geometries["html-preview"].width, 640u);
  }
  ASSERT_TRUE(preview->destroy());
  std::lock_guard lock(tracking->geometry_mutex);
  EXPECT_EQ(tracking->geometries.count("html-preview"), 0u);
}

// Where a pinnable window was is written when the user closes it and, for those still open,
// at exit; other windows leave the file alone.
TEST(WindowEvents, AuxiliaryWindowContextsAreSavedOnCloseAndAtExit) {
  const auto data = std::filesystem::temp_directory_path() /
                    ("app-window-events-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->manage(
      std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data})));
  app->set_monitors({shell::Monitor{"DP-1", {{0, 0}, {1600, 1000}}, {}, 1.0, true}});
  ASSERT_TRUE(app->start());
  ASSERT_TRUE(open(*app, "main"));
  auto closed = *open(*app, "code-view");
  auto left_open = *open(*app, "event-source");
  auto settings = *open(*app, "settings");
  ASSERT_TRUE(closed->set_position({40, 50}));
  ASSERT_TRUE(left_open->set_position({300, 200}));
  const auto file = data / commands::kAuxiliaryContextFileName;
  ASSERT_TRUE(settings->close());
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(closed->close());
  EXPECT_EQ(commands::read_auxiliary_window_contexts(file).size(), 1u);
  app->exit(0);
  auto saved = commands::read_auxiliary_window_contexts(file);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.at("code-view").geometry, (AuxiliaryWindowGeometry{1.0, 400, 300, 40, 50}));
  EXPECT_EQ(saved.at("event-source").geometry,
            (AuxiliaryWindowGeometry{1.0, 400, 300, 300, 200}));
  EXPECT_EQ(saved.at("event-source").auxiliary_monitor, "DP-1@0:0:1600:1000");
  std::filesystem::remove_all(data);
}

TEST(WindowEvents, FocusIsFollowedAndAClosingWindowsDeveloperToolsCloseFirst) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->start());
  auto main = *open(*app, "main");
  auto settings = *open(*app, "settings");
  ASSERT_TRUE(settings->focus());
  EXPECT_EQ(last_focused_window_label(), "settings");
  ASSERT_TRUE(main->focus());
  EXPECT_EQ(last_focused_window_label(), "main");
  ASSERT_TRUE(settings->open_devtools());
  app->fake_window("settings")->user_close();
  EXPECT_FALSE(settings->is_alive() && *settings->is_devtools_open());
  ASSERT_TRUE(main->destroy());
  EXPECT_EQ(last_focused_window_label(), std::nullopt);
}

TEST(WindowEvents, ASecondLaunchBringsTheWindowsBack) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->start());
  auto main = *open(*app, "main");
  ASSERT_TRUE(main->minimize());
  app->reopen();
  app->fake_main_thread().run_pending();
  EXPECT_FALSE(*main->is_minimized());
  EXPECT_TRUE(*main->is_visible());
}

// The window that ends in front is the one focused last when the restoration runs, also for the
// callers that name no window (the end of the start-up sign-in, a tray that came back).
TEST(WindowEvents, ARestoreEndsOnTheWindowFocusedLastWhenItRuns) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->start());
  auto main = *open(*app, "main");
  auto minutes = *open(*app, "minutes");
  auto settings = *open(*app, "settings");
  ASSERT_TRUE(main->focus());
  tray::restore_application_windows(*app);
  ASSERT_TRUE(settings->focus());
  ASSERT_TRUE(main->minimize());
  ASSERT_TRUE(minutes->minimize());
  app->fake_main_thread().run_pending();
  EXPECT_TRUE(*settings->is_focused());
  EXPECT_FALSE(*main->is_focused());
  EXPECT_FALSE(*main->is_minimized());
  EXPECT_FALSE(*minutes->is_minimized());
}

// A second launch while the start-up sign-in holds the main window back brings only the sign-in
// window forward, as the tray does: the main window stays hidden behind it.
TEST(WindowEvents, ASecondLaunchDuringTheStartUpSignInBringsOnlyItsWindow) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->start());
  auto state = std::make_shared<commands::AppState>(*app, nullptr, /*sign_in_needed=*/true);
  ASSERT_TRUE(app->manage(state));
  auto main = *open(*app, "main");
  auto settings = *open(*app, "settings");
  auto sign_in = *open(*app, "auth-native-login");
  ASSERT_TRUE(sign_in->show());
  ASSERT_TRUE(main->hide());
  ASSERT_TRUE(settings->minimize());
  app->reopen();
  app->fake_main_thread().run_pending();
  EXPECT_TRUE(*sign_in->is_focused());
  EXPECT_FALSE(*main->is_visible());
  EXPECT_TRUE(*settings->is_minimized());
  EXPECT_TRUE(state->startup_sign_in_active.load());

  // Once the sign-in window is gone and no sign-in step runs, the main window comes and the
  // start-up sign-in is over.
  state->sign_in_window_opened.store(true);
  ASSERT_TRUE(sign_in->destroy());
  app->reopen();
  app->fake_main_thread().run_pending();
  EXPECT_TRUE(*main->is_visible());
  EXPECT_FALSE(state->startup_sign_in_active.load());
}

// The user's close button hides the main window, in full screen after leaving it; every other
// window closes.
TEST(WindowEvents, ClosingTheMainWindowHidesItAndTheApplicationStays) {
  for (bool fullscreen : {false, true}) {
    SCOPED_TRACE(fullscreen ? "full screen" : "normal");
    auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(app->create_tray({"tray", "", "Tovra", {}, ""}));
    auto main = *open(*app, "main");
    auto settings = *open(*app, "settings");
    ASSERT_TRUE(main->show());
    if (fullscreen) {
      ASSERT_TRUE(main->set_fullscreen(true));
    }
    EXPECT_FALSE(app->fake_window("main")->user_close());
    EXPECT_TRUE(main->is_alive());
    EXPECT_FALSE(*main->is_visible());
    EXPECT_FALSE(*main->is_fullscreen());
    EXPECT_TRUE(app->fake_window("settings")->user_close());
    EXPECT_FALSE(settings->is_alive());
  }
}

// Where the desktop shows no tray (no panel, or no tray at all), a hidden main window could not be
// brought back: its close button quits the application instead.
TEST(WindowEvents, WithoutATrayOnTheDesktopClosingTheMainWindowQuits) {
  for (bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "a tray no panel shows" : "no tray");
    auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
    ASSERT_TRUE(app->start());
    if (tray) {
      ASSERT_TRUE(app->create_tray({"tray", "", "Tovra", {}, ""}));
      app->set_tray_shown_by_desktop(false);
    }
    auto main = *open(*app, "main");
    ASSERT_TRUE(main->show());
    EXPECT_FALSE(app->fake_window("main")->user_close());
    app->fake_main_thread().run_pending();
    EXPECT_EQ(app->exit_requests(), 1);
    EXPECT_EQ(app->exit_code(), 0);
  }
}

// After a full-screen close the main window is hidden at 0.7, 1.0 and 1.5 seconds until it is
// gone: each attempt hides it on the main thread, then asks whether it is still visible. A job
// the main thread drops unrun is logged and the next attempt follows.
TEST(WindowEvents, TheFullScreenCloseHideIsTriedUntilTheMainWindowIsGone) {
  enum class Attempt { Hidden, ShownAgain, Dropped };
  struct Case {
    const char* name;
    std::vector<Attempt> attempts;  // each attempt made, in order; the task ends after the last
    bool schedule_warning;
  };
  const Case cases[] = {
      {"hidden at once", {Attempt::Hidden}, false},
      {"shown again once", {Attempt::ShownAgain, Attempt::Hidden}, false},
      {"never stays hidden", {Attempt::ShownAgain, Attempt::ShownAgain, Attempt::ShownAgain}, false},
      {"dropped, then hidden", {Attempt::Dropped, Attempt::Hidden}, true},
      {"always dropped", {Attempt::Dropped, Attempt::Dropped, Attempt::Dropped}, true},
  };
  const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(700),
                                              std::chrono::milliseconds(300),
                                              std::chrono::milliseconds(500)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    ASSERT_TRUE(logs.installed());
    auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
    ASSERT_TRUE(app->start());
    auto main = *open(*app, "main");
    ASSERT_TRUE(main->show());
    asio::io_context io;
    base::VirtualClock clock;
    bool done = false;
    asio::co_spawn(io, hide_main_window_after_fullscreen_close(*app, clock),
                   [&](std::exception_ptr) { done = true; });
    io.poll();
    for (std::size_t i = 0; i < c.attempts.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_FALSE(done);
      clock.advance(delays[i] - std::chrono::milliseconds(1));
      io.poll();
      EXPECT_EQ(app->fake_main_thread().run_pending(), 0u);
      clock.advance(std::chrono::milliseconds(1));
      io.poll();
      if (c.attempts[i] == Attempt::Dropped) {
        EXPECT_EQ(app->fake_main_thread().drop_pending(), 1u);  // the hide
        io.poll();
        EXPECT_EQ(app->fake_main_thread().drop_pending(), 1u);  // the question
        EXPECT_TRUE(*main->is_visible());
      } else {
        EXPECT_EQ(app->fake_main_thread().run_pending(), 1u);  // the hide
        EXPECT_FALSE(*main->is_visible());
        // Still leaving full screen, the window ignored the hide.
        if (c.attempts[i] == Attempt::ShownAgain) {
          ASSERT_TRUE(main->show());
        }
        io.poll();
        EXPECT_EQ(app->fake_main_thread().run_pending(), 1u);  // the question
      }
      io.poll();
    }
    EXPECT_TRUE(done);
    // Nothing more is tried.
    clock.advance(std::chrono::seconds(5));
    io.poll();
    EXPECT_EQ(app->fake_main_thread().run_pending(), 0u);
    EXPECT_EQ(logs.has({"WARN", "failed to schedule main window hide after fullscreen close", "error=\""}),
              c.schedule_warning);
  }
}

// The monitor the main window is on is kept with its place when the application exits; a failure
// to save it is logged and the exit goes on.
TEST(WindowEvents, TheExitSavesTheMainWindowsMonitor) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the save fails" : "saved");
    testing::LogCapture logs;
    ASSERT_TRUE(logs.installed());
    auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
    ASSERT_TRUE(app->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{
        std::filesystem::temp_directory_path() / "app-window-events-unwritten"})));
    app->set_fail_window_state_save(fails);
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(open(*app, "main"));
    app->exit(0);
    EXPECT_EQ(app->exit_code(), 0);
    EXPECT_EQ(app->window_state_saves(), fails ? 0 : 1);
    EXPECT_EQ(logs.has({"WARN", "failed to save main window state before monitor name",
                        "No space left on device"}),
              fails);
  }
}

class CountingRecording : public ExitRecording {
 public:
  explicit CountingRecording(bool active) : active_(active) {}
  bool is_active() override { return active_; }
  void shutdown() override {
    active_ = false;
    ++shutdowns;
  }
  int shutdowns = 0;

 private:
  bool active_;
};

// The quit's question goes to the whole application (the Minutes page answers it); the close's
// question only to the Minutes window.
std::size_t count_emitted(const shell::FakeApp& app, std::string_view name) {
  std::size_t n = 0;
  for (const auto& e : app.emitted()) {
    if (e.event == name) {
      EXPECT_EQ(e.payload, "null");
      EXPECT_EQ(e.target, name == "minutes-exit-requested" ? "" : kMinutesWindowLabel) << name;
      ++n;
    }
  }
  return n;
}

// The fake shell with a recorder whose recording runs or not, and the exit-confirmed flag.
struct RecordingApp {
  std::unique_ptr<shell::FakeApp> app;
  std::shared_ptr<CountingRecording> recording;
  std::shared_ptr<commands::AppState> state;
};

RecordingApp make_recording_app(bool recording) {
  RecordingApp r{make_app(std::make_shared<AuxiliaryWindowTracking>()),
                 std::make_shared<CountingRecording>(recording), nullptr};
  EXPECT_TRUE(r.app->manage<ExitRecording>(r.recording));
  r.state = std::make_shared<commands::AppState>(*r.app, nullptr, false);
  EXPECT_TRUE(r.app->manage(r.state));
  return r;
}

struct ExitCase {
  const char* name;
  bool recording;
  bool minutes_window;
  // After one quit:
  bool exited;
  std::size_t questions;
  int shutdowns;
  int exit_requests;
};

TEST(WindowEvents, AQuitWaitsForTheUserOnlyWhileARecordingRunsAndTheMinutesWindowCanAsk) {
  const ExitCase cases[] = {
      {"recording with the Minutes window", true, true, false, 1, 0, 1},
      // Shut down on the way out, then the application quits with code 0 (in the fake shell that
      // quit runs at once, inside the first); each exit shuts down once more, to no effect.
      {"recording without the Minutes window", true, false, true, 0, 3, 2},
      {"no recording", false, true, true, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [app, recording, state] = make_recording_app(c.recording);
    ASSERT_TRUE(app->start());
    auto main = *open(*app, "main");
    std::shared_ptr<shell::Window> minutes;
    if (c.minutes_window) {
      auto opened = open(*app, std::string(kMinutesWindowLabel));
      ASSERT_TRUE(opened);
      minutes = *opened;
      // Minimised and behind the main window, where the quit is chosen.
      ASSERT_TRUE(minutes->minimize());
      ASSERT_TRUE(main->focus());
    }
    app->exit(0);
    EXPECT_EQ(app->exit_code().has_value(), c.exited);
    if (c.exited) {
      EXPECT_EQ(app->exit_code(), 0);
    }
    EXPECT_EQ(count_emitted(*app, "minutes-exit-requested"), c.questions);
    EXPECT_EQ(recording->shutdowns, c.shutdowns);
    EXPECT_EQ(app->exit_requests(), c.exit_requests);
    if (c.questions > 0) {
      // The window that asks is the one in front.
      EXPECT_TRUE(minutes->is_visible().value_or(false));
      EXPECT_FALSE(minutes->is_minimized().value_or(true));
      EXPECT_TRUE(minutes->is_focused().value_or(false));
      EXPECT_FALSE(main->is_focused().value_or(true));
    }
  }
}

TEST(WindowEvents, AHeldQuitAsksAgainUntilTheUserConfirms) {
  auto [app, recording, state] = make_recording_app(true);
  ASSERT_TRUE(app->start());
  ASSERT_TRUE(open(*app, std::string(kMinutesWindowLabel)));
  app->exit(0);
  app->exit(0);
  EXPECT_FALSE(app->exit_code());
  EXPECT_EQ(count_emitted(*app, "minutes-exit-requested"), 2u);
  EXPECT_EQ(recording->shutdowns, 0);
  // The Minutes page's confirmation.
  state->exit_confirmed->store(true);
  app->exit(0);
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_EQ(count_emitted(*app, "minutes-exit-requested"), 2u);
  EXPECT_EQ(recording->shutdowns, 1);
}

// Closing the Minutes window is held while a recording runs, and the page is asked with its own
// question (go on in the background or stop), not the quit's; once the exit is confirmed the
// window closes, and the recording is ended (and kept) by the exit, not lost with its page.
TEST(WindowEvents, ClosingTheMinutesWindowWaitsForTheUserWhileARecordingRuns) {
  struct Case {
    const char* name;
    bool recording;
    bool confirmed;
    bool closes;
  };
  const Case cases[] = {
      {"recording", true, false, false},
      {"recording, exit confirmed", true, true, true},
      {"no recording", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [app, recording, state] = make_recording_app(c.recording);
    state->exit_confirmed->store(c.confirmed);
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(open(*app, "main"));
    ASSERT_TRUE(open(*app, std::string(kMinutesWindowLabel)));
    auto minutes = app->fake_window(std::string(kMinutesWindowLabel));
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->user_close(), c.closes);
    EXPECT_EQ(app->window(kMinutesWindowLabel) != nullptr, !c.closes);
    const std::size_t asked = c.closes ? 0u : 1u;
    EXPECT_EQ(count_emitted(*app, "minutes-close-requested"), asked);
    EXPECT_EQ(count_emitted(*app, "minutes-exit-requested"), 0u);
    EXPECT_EQ(recording->shutdowns, 0);
    EXPECT_FALSE(app->exit_code());
    if (c.closes) continue;
    // Asked again on every close until the page answers.
    EXPECT_FALSE(minutes->user_close());
    EXPECT_EQ(count_emitted(*app, "minutes-close-requested"), 2u);
    state->exit_confirmed->store(true);
    app->exit(0);
    EXPECT_EQ(app->exit_code(), 0);
    EXPECT_EQ(recording->shutdowns, 1);
    EXPECT_TRUE(minutes->user_close());
  }
}

// "Continue in background": the page destroys its own window; the recording goes on.
TEST(WindowEvents, TheMinutesPageCanLeaveARecordingRunningByDestroyingItsWindow) {
  auto [app, recording, state] = make_recording_app(true);
  ASSERT_TRUE(app->start());
  ASSERT_TRUE(open(*app, "main"));
  ASSERT_TRUE(open(*app, std::string(kMinutesWindowLabel)));
  auto minutes = app->fake_window(std::string(kMinutesWindowLabel));
  ASSERT_TRUE(minutes);
  EXPECT_FALSE(minutes->user_close());
  ASSERT_TRUE(minutes->destroy());
  EXPECT_EQ(app->window(kMinutesWindowLabel), nullptr);
  EXPECT_EQ(recording->shutdowns, 0);
  EXPECT_TRUE(recording->is_active());
  EXPECT_FALSE(app->exit_code());
}

TEST(WindowEvents, WithoutARecorderAQuitGoesAhead) {
  auto app = make_app(std::make_shared<AuxiliaryWindowTracking>());
  ASSERT_TRUE(app->manage(std::make_shared<commands::AppState>(*app, nullptr, false)));
  ASSERT_TRUE(app->start());
  ASSERT_TRUE(open(*app, std::string(kMinutesWindowLabel)));
  app->exit(0);
  EXPECT_EQ(app->exit_code(), 0);
}

}  // namespace
}  // namespace app::startup
