#include "minutes_window_steps.hpp"

#include <functional>
#include <memory>

// The test that uses these steps gives the executable its leak suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "gtk/gtk_test_support.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {

std::string centre_of_button(std::string_view scope, std::string_view label) {
  return "(() => { const want = " + js_string(label) + "; for (const b of document.querySelectorAll(" +
         js_string(std::string(scope) + " button") +
         ")) { if (b.disabled) continue; const name = b.getAttribute('aria-label') ?? b.textContent.trim();"
         " if (name !== want && b.textContent.trim() !== want) continue;"
         " const r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

std::string text_once(std::string_view selector, std::string_view text) {
  return "(() => { const el = document.querySelector(" + js_string(selector) +
         "); return el && el.textContent.includes(" + js_string(text) +
         ") ? el.textContent.replace(/\\s+/g, ' ').trim() : null; })()";
}

Steps::Step click_until_shown(const WindowSteps& w, std::string label, std::string point,
                              std::string shown, int attempts) {
  const std::string look = "(() => { const shown = " + shown +
                           "; if (shown !== null && shown !== undefined) return 'shown';"
                           " return " + point + "; })()";
  auto again = std::make_shared<std::function<void(std::function<void()>, int)>>();
  std::weak_ptr<std::function<void(std::function<void()>, int)>> self = again;
  *again = [w, label, look, shown, self](std::function<void()> next, int left) {
    auto window = w.app->window(label);
    if (!window) return w.steps->fail("no window " + label);
    shell::testing::poll_global(
        *w.app, window, look,
        [w, window, shown, self, next, left](std::string r) {
          if (r == "\"shown\"") return next();
          if (r == "timeout") return w.steps->fail("nothing to click");
          if (left == 0) return w.steps->fail("the clicks changed nothing");
          click_at(*window, *w.input, r);
          shell::testing::poll_global(
              *w.app, window, shown,
              [self, next, left](std::string seen) {
                if (seen != "timeout") return next();
                if (auto retry = self.lock()) (*retry)(next, left - 1);
              },
              100);
        },
        1200);
  };
  return [again, attempts](std::function<void()> next) { (*again)(next, attempts); };
}

void add_start_note(Steps& steps, const WindowSteps& w) {
  steps.add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
  steps.add("open minutes", w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
  steps.add("record", click_until_shown(w, "minutes", centre_of_button("", "Start listening note"),
                                        text_once(".minutes-recording", "Recording")));
}

Steps::Step recording_until(shell::App& app, Steps* steps,
                            std::function<bool(const minutes::records::MinutesRecordingStatus&)> holds,
                            std::string failure) {
  return [&app, steps, holds = std::move(holds), failure = std::move(failure)](std::function<void()> next) {
    auto coordinator = commands::minutes_coordinator(app);
    poll_until(
        app,
        [coordinator, holds] {
          auto state = coordinator->state();
          return state && holds(*state);
        },
        [steps, next, failure](bool held) {
          if (!held) return steps->fail(failure);
          next();
        },
        1200);
  };
}

}  // namespace app::testing
