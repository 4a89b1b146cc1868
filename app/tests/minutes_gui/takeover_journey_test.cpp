// The built application on a real display, with a sound server of the test's own: a listening
// note of Alice's still records on another device. Its row cannot be opened, but its "Take over"
// action asks the service for the recording lease and carries the note on here: the recording
// view shows it recording, and the service saw the takeover with this window's client instance.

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

#include "app/commands/app_state.hpp"
#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "wexel_minutes_homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

TEST(MinutesTakeover, ANoteRecordingElsewhereIsTakenOverAndRecordsHere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  auto root = fs::temp_directory_path() / ("tovra-minutes-takeover-gui-" + std::to_string(getpid()));
  fs::remove_all(root);
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      ::unsetenv("PULSE_SERVER");
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{root};

  auto service = testkit::MinutesService::start();
  ASSERT_TRUE(service) << service.error();
  testkit::MinutesService* minutes = service->get();
  minutes->grant_realtime_sessions();
  auto hs = start_wexel_minutes_homeserver(minutes);
  ASSERT_TRUE(hs);
  hs->bridge_service().add_listed_workspace(
      Value::object({{"id", Value("ws-1")}, {"name", Value("Design reviews")}}));
  minutes->put_meeting("@alice:localhost", "m-live", "Roadmap call", "recording",
                       testkit::MinutesService::time_text(-std::chrono::seconds(300)));
  minutes->offer_actions("m-live", {"takeover"});

  testkit::SoundServer sound(root / "sound");
  ASSERT_TRUE(sound.running()) << sound.error();
  ASSERT_EQ(::setenv("PULSE_SERVER", sound.address().c_str(), 1), 0);

  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  std::map<std::string, std::string> seen;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        // A quit while a note records waits for the user's answer: the test answers it itself.
        auto quit_now = [&app](int code) {
          if (auto state = app.state<commands::AppState>()) state->exit_confirmed->store(true);
          app.exit(code);
        };
        poll_until(app, [&failure] { return !failure.empty(); }, [quit_now](bool failed) { quit_now(failed ? 1 : 99); },
                   2400);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("listed", w.wait_in("minutes", text_once(".minutes-list", "Roadmap call")));
        steps->add("take over",
                   click_until_shown(w, "minutes", centre_of_button(".minutes-list", "Take over"),
                                     text_once(".minutes-recording", "Recording")));
        steps->add("recording here",
                   w.wait_in("minutes", text_once(".minutes-recording", "Recording"), &seen["recording"]));
        steps->add("takeover picture", w.picture("minutes", "minutes-takeover.png"));
        steps->add("done", [quit_now](std::function<void()>) { quit_now(0); });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  const auto listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_FALSE(listed[0].actions.empty());
  EXPECT_EQ(listed[0].actions.back().first, "recording-lease/acquire");
  EXPECT_NE(listed[0].actions.back().second.find("\"mode\":\"takeover\""), std::string::npos)
      << listed[0].actions.back().second;
}

}  // namespace
}  // namespace app::testing
