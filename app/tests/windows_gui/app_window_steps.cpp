#include "app_window_steps.hpp"

#include <functional>
#include <utility>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/page_probe.hpp"

namespace app::testing {

std::string invoke_script(std::string_view command, std::string_view args) {
  return "window.__probeAnswer = null; window.__TOVRA__.invoke(" + js_string(command) + ", " +
         std::string(args) +
         ").then(() => { window.__probeAnswer = 'ok'; }, (e) => { window.__probeAnswer = "
         "String(e && (e.message || e)); });";
}

Steps::Step AppWindowSteps::call(std::string command, std::string args) const {
  return [app = app, steps = steps, command = std::move(command),
          args = std::move(args)](std::function<void()> next) {
    auto main = app->window("main");
    if (!main) return steps->fail("no main window");
    (void)main->evaluate_script(invoke_script(command, args));
    shell::testing::poll_global(*app, main, "window.__probeAnswer", [steps, next](std::string r) {
      if (r != "\"ok\"") return steps->fail("the command answered " + r);
      next();
    });
  };
}

Steps::Step AppWindowSteps::signed_in() const {
  return wait_in("main",
                 "(window.__TOVRA__.invoke('matrix_get_login_state', {}).then((s) => "
                 "{ window.__signedIn = !!(s && s.hasSession); }), "
                 "window.__signedIn ? true : null)",
                 nullptr);
}

}  // namespace app::testing
