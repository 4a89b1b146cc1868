// Real input through the X server reaches a page in a real window: a click focuses a text field,
// typed text lands in it with its capitals and symbols, and named keys arrive as key events.

#include "x11_input.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;

constexpr const char* kPage = R"(<!doctype html>
<body style="margin:0">
<textarea id="t" style="position:absolute;left:20px;top:20px;width:300px;height:100px"></textarea>
<script>
  window.__keys = [];
  document.getElementById('t').addEventListener('keydown', (e) => {
    if (e.key.length > 1 && e.key !== 'Shift') window.__keys.push((e.shiftKey ? 'Shift+' : '') + e.key);
  });
</script>
</body>)";

TEST(X11Input, ClicksAndKeysReachThePageAsAPersonsInputWould) {
  auto input = shell::testing::X11Input::open();
  if (!input) GTEST_SKIP() << "no X display with XTEST";

  AppBuilder b;
  b.app_scheme("tovra", [](shell::SchemeRequest, shell::SchemeResponder responder) {
    shell::SchemeResponse r;
    r.mime = "text/html";
    r.body.assign(kPage, kPage + std::char_traits<char>::length(kPage));
    responder.respond(std::move(r));
  });
  b.exit_on_last_window_closed(false);
  std::string typed;
  b.setup([&](App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(20), [&app] { app.exit(99); });
    shell::WindowOptions o;
    o.label = "main";
    o.url = shell::WindowUrl::app("index.html");
    o.title = "input";
    o.inner_size = {400, 200};
    o.position = shell::Position{0, 0};
    auto w = app.build_window(std::move(o));
    if (!w) return std::unexpected(w.error());
    auto window = *w;
    shell::testing::poll_global(
        app, window, "document.getElementById('t') ? true : null", [&, window](std::string) {
          // The window's top-left corner on the screen; the field starts 20 px inside it.
          auto at = window->outer_position();
          input->click((at ? at->x : 0) + 60, (at ? at->y : 0) + 60);
          input->sync();
          // Keys typed before the click has focused the field would go nowhere.
          shell::testing::poll_global(
              app, window, "document.hasFocus() && document.activeElement.id === 't' ? true : null",
              [&, window](std::string) {
                input->type("Hi, Bob! (x=1)");
                input->key("Return", /*shift=*/true);
                input->key("Up");
                input->sync();
                shell::testing::poll_global(
                    app, window,
                    "(() => { const v = document.getElementById('t').value;"
                    " return window.__keys.length >= 2 ? JSON.stringify([v, window.__keys]) : "
                    "null; })()",
                    [&](std::string result) {
                      typed = result;
                      app.exit(0);
                    });
              });
        });
    return {};
  });
  char arg0[] = "shell_gtk_tests";
  char* argv[] = {arg0, nullptr};
  int code = shell::gtk::run(std::move(b), 1, argv);
  ASSERT_EQ(code, 0) << typed;
  EXPECT_EQ(typed, R"("[\"Hi, Bob! (x=1)\\n\",[\"Shift+Enter\",\"ArrowUp\"]]")");
}

}  // namespace
