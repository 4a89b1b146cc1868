#include "support/gui_steps.hpp"

// The tests that link these steps include the support header themselves, suppressions and all.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {

Steps::Step WindowSteps::wait_in(std::string label, std::string expression, std::string* out,
                                 int tries) const {
  return [app = app, steps = steps, label, expression, out, tries](std::function<void()> next) {
    auto window = app->window(label);
    if (!window) return steps->fail("no window " + label);
    shell::testing::poll_global(
        *app, window, expression,
        [steps, next, out](std::string r) {
          if (r == "timeout") return steps->fail("timed out");
          if (out) *out = r;
          next();
        },
        tries);
  };
}

Steps::Step WindowSteps::click(std::string label, std::string point, int tries) const {
  return [app = app, steps = steps, input = input, label, point, tries](std::function<void()> next) {
    auto window = app->window(label);
    if (!window) return steps->fail("no window " + label);
    if (!input) return steps->fail("no input to click with");
    shell::testing::poll_global(
        *app, window, point,
        [input, steps, next, window](std::string r) {
          if (r == "timeout") return steps->fail("nothing to click");
          click_at(*window, *input, r);
          next();
        },
        tries);
  };
}

Steps::Step WindowSteps::until_window(std::string label) const {
  return [app = app, steps = steps, label](std::function<void()> next) {
    poll_until(
        *app, [app, label] { return app->window(label) != nullptr; },
        [steps, label, next](bool shown) {
          if (!shown) return steps->fail(label + " did not open");
          next();
        });
  };
}

Steps::Step WindowSteps::until_gone(std::string label) const {
  return [app = app, steps = steps, label](std::function<void()> next) {
    poll_until(
        *app, [app, label] { return !app->window(label); },
        [steps, label, next](bool gone) {
          if (!gone) return steps->fail(label + " stayed open");
          next();
        });
  };
}

Steps::Step WindowSteps::picture(std::string label, std::string file) const {
  return [app = app, steps = steps, label, file](std::function<void()> next) {
    auto window = app->window(label);
    if (!window) return steps->fail("no window " + label);
    window->snapshot_png([next, file](shell::Result<shell::Bytes> png) {
      if (png) write_screenshot(file.c_str(), *png);
      next();
    });
  };
}

Steps::Step WindowSteps::close(std::string label) const {
  return [app = app, steps = steps, label](std::function<void()> next) {
    auto window = app->window(label);
    if (!window) return steps->fail("no window " + label);
    (void)window->close();
    next();
  };
}

}  // namespace app::testing
