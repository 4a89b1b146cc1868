// The settings window opened from the main window's rail and closed again, twice, on a real
// display with real pointer input, as a person does: the toolkit logs no critical and no warning
// on the way (GLib's messages come to the application's log under "glib::<domain>").

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/testing/recording_sink.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/log_capture.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

constexpr const char* kSettingsShown =
    "document.querySelector('[data-section]') && document.readyState === 'complete' ? true : null";

// Moves the pointer across the page of the window `label` and out of it again, as a hand on its
// way to the window's close button does.
Steps::Step sweep_pointer(const WindowSteps& w, std::string label) {
  return [w, label](std::function<void()> next) {
    auto window = w.app->window(label);
    if (!window) return w.steps->fail("no window " + label);
    auto at = window->page_position();
    auto size = window->inner_size();
    if (!at || !size) return w.steps->fail("the window has no place yet");
    const int width = static_cast<int>(size->width), height = static_cast<int>(size->height);
    for (int i = 1; i <= 8; ++i) w.input->move(at->x + width * i / 9, at->y + height * i / 9);
    w.input->move(at->x + width / 2, at->y + height / 2);
    w.input->move(at->x + width / 2, at->y - 12);
    w.input->sync();
    next();
  };
}

TEST(SettingsCloseJourney, OpeningAndClosingTheSettingsWindowLeavesTheToolkitQuiet) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  LogCapture log;
  ASSERT_TRUE(log.installed());
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-settings-close-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  std::string failure;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        const WindowSteps w{&app, &steps, &*input};
        for (const std::string round : {"first", "second"}) {
          steps.add(round + ": open the settings",
                    w.click_until_window("main", centre_of_button("Settings"), "settings"));
          steps.add(round + ": the settings page", w.wait_in("settings", kSettingsShown));
          steps.add(round + ": the pointer crosses it", sweep_pointer(w, "settings"));
          steps.add(round + ": close it", w.close("settings"));
          steps.add(round + ": it is gone", w.until_gone("settings"));
        }
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  EXPECT_EQ(code, 0) << failure;
  // GLib, GDK and GTK criticals come to the log as errors of their domains, their warnings as
  // warnings.
  for (const char* part :
       {" ERROR glib::", " WARN glib::Gtk", " WARN glib::Gdk", " WARN glib::GLib-GObject"}) {
    auto lines = log.lines_with(part);
    std::string shown;
    for (const auto& line : lines) shown += line + "\n";
    EXPECT_TRUE(lines.empty()) << shown;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
