// A global shortcut on an X11 display: registered with a modifier that changes the key's symbol
// (Ctrl+Shift+9, the screen capture shortcut), pressed through the X server while another
// window has the focus, it reaches its handler.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/api/scheme.hpp"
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

// A page registers a global shortcut of its own through the shell's command: pressed through the
// X server, the page hears it.
TEST(GlobalShortcut, APageHearsTheShortcutItRegistered) {
  auto input = shell::testing::X11Input::open();
  if (!input) GTEST_SKIP() << "no X display with XTEST";

  shell::AppBuilder b;
  b.exit_on_last_window_closed(false);
  std::string reported;
  b.app_scheme("tovra", [](shell::SchemeRequest, shell::SchemeResponder responder) {
    shell::SchemeResponse r;
    r.mime = "text/html";
    const std::string body = R"(<script>
      const api = window.__TOVRA__;
      (async () => {
        const heard = new Promise((ok) => api.listen('shell://global-shortcut', (e) => ok(e.payload)));
        try {
          await api.invoke('plugin:global-shortcut|register', { shortcuts: ['CmdOrCtrl+Shift+8'] });
          await api.invoke('press');
          api.invoke('report', { value: await heard });
        } catch (e) { api.invoke('report', { value: String(e) }); }
      })();
    </script>)";
    r.body.assign(body.begin(), body.end());
    responder.respond(std::move(r));
  });
  b.invoke_handler([&](shell::App& app, shell::Invoke&& inv) {
    if (inv.request.command == "press") {
      // Pressed once the grab has reached the server.
      app.scheduler().schedule(std::chrono::milliseconds(300), [&input] {
        input->key("8", /*shift=*/true, /*control=*/true);
        input->sync();
      });
      inv.responder.resolve("null");
      return true;
    }
    if (inv.request.command != "report") return false;
    reported = inv.request.payload.json;
    inv.responder.resolve("null");
    app.exit(0);
    return true;
  });
  b.setup([](shell::App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(15), [&app] { app.exit(99); });
    shell::WindowOptions o;
    o.label = "main";
    o.url = shell::WindowUrl::app("index.html");
    o.inner_size = {320, 200};
    auto w = app.build_window(o);
    if (!w) return std::unexpected(w.error());
    return {};
  });
  char arg0[] = "shell_gtk_input_tests";
  char* argv[] = {arg0, nullptr};
  const int code = shell::gtk::run(std::move(b), 1, argv);
  EXPECT_EQ(code, 0) << "the page heard nothing";
  EXPECT_EQ(reported, R"({"value":{"shortcut":"CmdOrCtrl+Shift+8","state":"Pressed"}})");
}

}  // namespace
