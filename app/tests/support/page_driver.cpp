/*
 * Drives one window's page as a person would: scripts tell where an element is and what the page
 * shows, and X11 input does the pointing and typing. Actions whose effect can be checked run in a
 * loop of acting, reading the page about every 50 ms for some 2 s, and acting again, up to three
 * times. The loop's state travels in the arguments `left` (repeats) and `tries` (reads). Callbacks
 * capture `this`, so the driver must outlive the steps it makes.
 */
#include "support/page_driver.hpp"

#include <chrono>

#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {

// A script that fails counts like null and is asked again. `done` is called only with a value;
// running out of tries fails the step here, so callers need no timeout case of their own.
void Driver::poll(std::string expression, std::function<void(std::string)> done, int tries) {
  window_->evaluate_script_with_result(expression, [this, expression, done, tries](auto r) {
    if (r && *r != "null") return done(*r);
    if (tries <= 0) {
      // What the page showed goes with the failure.
      return window_->evaluate_script_with_result(
          "document.body.innerText.slice(0, 1500)", [this](auto text) {
            steps_.fail("timed out waiting for the page, which shows:\n" +
                        (text ? *text : std::string()));
          });
    }
    app_.scheduler().schedule(std::chrono::milliseconds(50), [this, expression, done, tries] {
      poll(expression, done, tries - 1);
    });
  });
}

// Waits on a condition in the test's process instead of the page, at 100 ms a try, so the same
// number of tries lasts twice as long as in poll.
void Driver::until(std::function<bool()> ready, std::function<void()> done, int tries) {
  if (ready()) return done();
  if (tries <= 0) return steps_.fail("timed out waiting for the server");
  app_.scheduler().schedule(std::chrono::milliseconds(100),
                            [this, ready, done, tries] { until(ready, done, tries - 1); });
}

void Driver::click(const std::string& point) {
  auto [x, y] = to_screen(point);
  input_.click(x, y);
  input_.sync();
}

void Driver::hover(const std::string& point) {
  auto [x, y] = to_screen(point);
  input_.move(x, y);
  input_.sync();
}

Steps::Step Driver::wait(std::string expression) {
  return [this, expression](std::function<void()> next) {
    poll(expression, [next](const std::string&) { next(); });
  };
}

// Needs the same point twice in a row: "10,10", "10,40", "10,40" gives the third read. `tries`
// counts only the moves; waiting for a point to exist is left to poll and its own limit. Nulls
// between two reads are skipped there and do not break the comparison.
void Driver::settled(std::string point_expression, std::function<void(std::string)> done,
                     std::string last, int tries) {
  poll(point_expression, [=, this](const std::string& point) {
    if (point == last) return done(point);
    if (tries <= 0) return steps_.fail("the element kept moving");
    app_.scheduler().schedule(std::chrono::milliseconds(50),
                              [=, this] { settled(point_expression, done, point, tries - 1); });
  });
}

Steps::Step Driver::click_at(std::string point_expression) {
  return [this, point_expression](std::function<void()> next) {
    settled(point_expression, [this, next](const std::string& point) {
      click(point);
      next();
    });
  };
}

Steps::Step Driver::hover_then_click(std::string hover_expression, std::string point_expression,
                                     std::string shown) {
  return [this, hover_expression, point_expression, shown](std::function<void()> next) {
    // The 2 is the number of repeats after the first try, so three tries in all; the other retried
    // actions start with the same number.
    hover_click(hover_expression, point_expression, shown, std::move(next), 2);
  };
}

Steps::Step Driver::right_click_then(std::string point_expression, std::string shown) {
  return [this, point_expression, shown](std::function<void()> next) {
    right_click_until(point_expression, shown, std::move(next), 2);
  };
}

void Driver::right_click_until(std::string point_expression, std::string shown,
                               std::function<void()> next, int left) {
  settled(point_expression, [=, this](const std::string& point) {
    auto [x, y] = to_screen(point);
    input_.right_click(x, y);
    input_.sync();
    // 40 further reads at 50 ms give what the click opens about 2 s to show before the click is
    // made again.
    poll_shown(point_expression, shown, next, left, 40);
  });
}

// Passes `point_expression` along only for the repeat, which looks for the point anew in case the
// page has moved.
void Driver::poll_shown(std::string point_expression, std::string shown, std::function<void()> next,
                        int left, int tries) {
  window_->evaluate_script_with_result(shown, [=, this](auto r) {
    if (r && *r != "null") return next();
    if (tries > 0) {
      app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
        poll_shown(point_expression, shown, next, left, tries - 1);
      });
      return;
    }
    if (left <= 0) return steps_.fail("the right click never showed what it opens");
    right_click_until(point_expression, shown, next, left - 1);
  });
}

Steps::Step Driver::type_into(std::string point_expression, std::string root, std::string text,
                              std::string then) {
  return [this, point_expression, root, text, then](std::function<void()> next) {
    attempt(point_expression, root, text, then, std::move(next), 2);
  };
}

Steps::Step Driver::press(std::string keysym, bool control) {
  return [this, keysym, control](std::function<void()> next) {
    // Goes to whatever has the keyboard, and the step ends once the key is sent. A test that needs
    // the key's effect has to wait for it in a further step.
    if (!input_.key(keysym, /*shift=*/false, control)) return steps_.fail("no key " + keysym);
    input_.sync();
    next();
  };
}

Steps::Step Driver::clear_field(std::string root) {
  return [this, root](std::function<void()> next) { clear_focused(root, std::move(next), 2); };
}

// Selects everything and deletes it by keys, so the field must have the focus already; nothing
// here clicks it. On an empty field the keys change nothing and the first check can pass.
void Driver::clear_focused(std::string root, std::function<void()> next, int left) {
  if (!input_.key("a", /*shift=*/false, /*control=*/true) || !input_.key("BackSpace")) {
    return steps_.fail("no keys to empty a field");
  }
  input_.sync();
  try_cleared(std::move(root), std::move(next), left, 40);
}

void Driver::try_cleared(std::string root, std::function<void()> next, int left, int tries) {
  // Looks at the focused field below `root`, so an empty field elsewhere in the page does not pass
  // for this one.
  window_->evaluate_script_with_result(
      focused_field_where(root, "value === ''"), [=, this](auto r) {
        if (r && *r != "null") return next();
        if (tries > 0) {
          app_.scheduler().schedule(std::chrono::milliseconds(50),
                                    [=, this] { try_cleared(root, next, left, tries - 1); });
          return;
        }
        if (left <= 0) {
          return steps_.fail("the field was never emptied");
        }
        clear_focused(root, next, left - 1);
      });
}

// Adds the page's place on the screen to a point within the page: with the page at 100,50, the
// point "20,30" becomes 120,80. Without a known position the point is used as it is.
std::pair<int, int> Driver::to_screen(const std::string& point) {
  auto [x, y] = parse_point(point);
  auto at = window_->page_position();
  return {(at ? at->x : 0) + x, (at ? at->y : 0) + y};
}

void Driver::hover_click(std::string hover_expression, std::string point_expression,
                         std::string shown, std::function<void()> next, int left) {
  settled(hover_expression, [=, this](const std::string& at) {
    hover(at);
    // The second point is looked for only after the pointer has moved, since it may be one the
    // page shows only under the pointer.
    settled(point_expression, [=, this](const std::string& point) {
      click(point);
      // With nothing named to wait for, one click is the whole action and a lost click is not
      // noticed.
      if (shown.empty()) return next();
      opened(hover_expression, point_expression, shown, next, left, 40);
    });
  });
}

void Driver::opened(std::string hover_expression, std::string point_expression, std::string shown,
                    std::function<void()> next, int left, int tries) {
  window_->evaluate_script_with_result(shown, [=, this](auto r) {
    if (r && *r != "null") return next();
    if (tries > 0) {
      app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
        opened(hover_expression, point_expression, shown, next, left, tries - 1);
      });
      return;
    }
    if (left <= 0) return steps_.fail("the click never showed what it opens");
    // Repeats from the hover, not just the click, because what the hover brought up may have gone
    // again.
    hover_click(hover_expression, point_expression, shown, next, left - 1);
  });
}

void Driver::attempt(std::string point_expression, std::string root, std::string text,
                     std::string then, std::function<void()> next, int left) {
  settled(point_expression, [=, this](const std::string& point) {
    click(point);
    // Keys go to the focused element, so typing waits until the click has put the focus into a
    // field within `root`.
    poll(focused_field_within(root, ""), [=, this](const std::string&) {
      input_.type(text);
      input_.sync();
      window_->evaluate_script_with_result(focused_field_within(root, text), [=, this](auto) {
        try_typed(point_expression, root, text, then, next, left, 40);
      });
    });
  });
}

void Driver::try_typed(std::string point_expression, std::string root, std::string text,
                       std::string then, std::function<void()> next, int left, int tries) {
  window_->evaluate_script_with_result(focused_field_within(root, text), [=, this](auto r) {
    if (r && *r != "null") {
      // The closing key, such as Return, is sent only once the page shows the text in the field;
      // sent along with the text, it could act on a half-filled field.
      if (!then.empty()) {
        input_.key(then);
        input_.sync();
      }
      return next();
    }
    if (tries > 0) {
      app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
        try_typed(point_expression, root, text, then, next, left, tries - 1);
      });
      return;
    }
    if (left <= 0) return steps_.fail("typed text never reached the field");
    attempt(point_expression, root, text, then, next, left - 1);
  });
}

}  // namespace app::testing
