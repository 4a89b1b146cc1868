// A global shortcut on an X11 display: registered with a modifier that changes the key's symbol
// (Ctrl+Shift+9, the screen capture shortcut), pressed through the X server while another
// window has the focus, it reaches its handler.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "x11_input.hpp"

namespace {

TEST(GlobalShortcut, CtrlShiftNineReachesItsHandlerOnX11) {
  auto input = shell::testing::X11Input::open();
  if (!input) GTEST_SKIP() << "no X display with XTEST";

  shell::AppBuilder b;
  b.exit_on_last_window_closed(false);
  int pressed = 0;
  std::string registered = "not yet";
  b.setup([&](shell::App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(15), [&app] { app.exit(99); });
    auto r = app.register_shortcut("CmdOrCtrl+Shift+9", [&app, &pressed] {
      ++pressed;
      app.exit(0);
    });
    registered = r ? "" : r.error().message;
    if (!r) {
      app.exit(98);
      return {};
    }
    // Pressed once the grab has reached the server.
    app.scheduler().schedule(std::chrono::milliseconds(300), [&input] {
      input->key("9", /*shift=*/true, /*control=*/true);
      input->sync();
    });
    return {};
  });
  char arg0[] = "shell_gtk_input_tests";
  char* argv[] = {arg0, nullptr};
  const int code = shell::gtk::run(std::move(b), 1, argv);
  EXPECT_EQ(registered, "");
  EXPECT_EQ(code, 0) << "the handler did not run";
  EXPECT_EQ(pressed, 1);
}

}  // namespace
