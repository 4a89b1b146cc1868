// Still images of every monitor on a real X server: an Xvfb of its own with two screens of
// different sizes, a known pattern painted on each root window, and every captured PNG compared
// with the pattern pixel for pixel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
// Last: Xlib's macros clash with names in the shell's headers.
#include "capture/two_screen_x.hpp"

namespace {

using shell::testing::Decoded;
using shell::testing::decode_png;
using shell::testing::kScreens;
using shell::testing::paint_patterns;
using shell::testing::pattern;
using shell::testing::TwoScreenServer;

TEST(MonitorCapture, EveryMonitorOfEveryScreenMatchesItsPatternPixelForPixel) {
  TwoScreenServer server;
  ASSERT_TRUE(server.start()) << "no Xvfb with two screens could be started";
  ASSERT_TRUE(paint_patterns(server.display()));
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  shell::Result<std::vector<shell::MonitorCapture>> captured = shell::fail("not run");
  // The images are encoded away from the main loop: the request returns first, and the answer
  // comes back on the main thread.
  bool returned = false;
  bool answered_after_return = false;
  bool answered_on_main = false;
  const auto main_thread = std::this_thread::get_id();
  shell::AppBuilder builder;
  builder.exit_on_last_window_closed(false);
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(20), [&app] { app.exit(99); });
    app.capture_monitors([&](auto result) {
      answered_after_return = returned;
      answered_on_main = std::this_thread::get_id() == main_thread;
      captured = std::move(result);
      app.exit(0);
    });
    returned = true;
    return {};
  });
  auto data = std::filesystem::temp_directory_path() /
              ("shell-capture-test-" + std::to_string(getpid()));
  builder.data_directory(data);
  std::string arg0 = "shell_capture_tests";
  char* argv[] = {arg0.data(), nullptr};
  EXPECT_EQ(shell::gtk::run(std::move(builder), 1, argv), 0);
  std::filesystem::remove_all(data);

  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_TRUE(answered_after_return);
  EXPECT_TRUE(answered_on_main);
  ASSERT_EQ(captured->size(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE("screen " + std::to_string(s));
    const shell::MonitorCapture& c = (*captured)[static_cast<std::size_t>(s)];
    const auto [w, h] = kScreens[s];
    EXPECT_EQ(c.x_screen, s);
    EXPECT_EQ(c.monitor.geometry, (shell::Rect{{0, 0}, {static_cast<std::uint32_t>(w),
                                                        static_cast<std::uint32_t>(h)}}));
    EXPECT_EQ(c.monitor.primary, s == 0);
    EXPECT_EQ(c.width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(c.height, static_cast<std::uint32_t>(h));
    Decoded image = decode_png(c.png);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    EXPECT_EQ(shell::testing::pattern_mismatch(image, s), "");
  }
}

}  // namespace
