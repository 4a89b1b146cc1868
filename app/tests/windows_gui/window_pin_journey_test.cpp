// The built application on a real display: a pinnable window opened from the main window keeps
// the window manager's title bar and shows its pin button in a bar above the page; a click on it
// keeps the window above the others, another lets it go again, and the choice is stored for the
// next time the window opens.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands/windows/window_pin_commands.hpp"
#include "app/settings/settings.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The centre of the enabled pin button named `name` in the bar above the page, null while
// there is none.
std::string centre_of_pin_button(std::string_view name) {
  return "(() => { const b = document.querySelector('.window-pin-bar button');"
         " if (!b || b.disabled || b.getAttribute('aria-label') !== " + js_string(name) +
         ") return null; const r = b.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// True once the pin button shows `name` (its tooltip and its name), null before.
std::string pin_button_shows(std::string_view name) {
  return "(() => { const b = document.querySelector('.window-pin-bar button');"
         " return b && !b.disabled && b.title === " + js_string(name) +
         " && b.getAttribute('aria-label') === " + js_string(name) + " ? true : null; })()";
}

// The stored pin of the window `label`, as "true", "false" or "none".
std::string stored_pin(shell::App& app, const std::string& label) {
  auto store = settings::open_store(app);
  if (!store) return "no store";
  auto stored = (*store)->get(std::string(commands::kWindowPinsKey));
  auto pins = commands::parse_window_pins(stored ? &*stored : nullptr);
  auto it = pins.find(label);
  if (it == pins.end()) return "none";
  return it->second ? "true" : "false";
}

TEST(WindowPin, APinnableWindowIsKeptOnTopWithItsButtonAndRemembersIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-pin-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure;
  const std::string open_source =
      "window.__TOVRA__.invoke('open_event_source_window', {request: {roomId: '!room:localhost',"
      " eventId: '$event1'}}); true";
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto on_top = [&app, steps](bool expected) {
          return [&app, steps, expected](std::function<void()> next) {
            auto window = app.window("event-source");
            if (!window) return steps->fail("no event source window");
            if (window->is_always_on_top().value_or(!expected) != expected) {
              return steps->fail(expected ? "the window is not kept on top"
                                          : "the window is still kept on top");
            }
            next();
          };
        };
        auto stored = [&app, steps](std::string expected) {
          return [&app, steps, expected](std::function<void()> next) {
            const std::string pin = stored_pin(app, "event-source");
            if (pin != expected) return steps->fail("stored pin " + pin + ", not " + expected);
            next();
          };
        };
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open the event source window", w.wait_in("main", open_source));
        steps->add("it opens", w.until_window("event-source"));
        steps->add("its page draws the pin button",
                   w.wait_in("event-source", pin_button_shows("Keep on Top")));
        steps->add("not on top yet", on_top(false));
        steps->add("pin it", w.click_until("event-source", centre_of_pin_button("Keep on Top"),
                                           pin_button_shows("Unpin Window")));
        steps->add("kept on top", on_top(true));
        steps->add("the pin is stored", stored("true"));
        steps->add("picture", w.picture("event-source", "window-pin.png"));
        steps->add("close", w.close("event-source"));
        steps->add("gone", w.until_gone("event-source"));
        // Opened again, it comes back pinned.
        steps->add("open it again", w.wait_in("main", open_source));
        steps->add("it opens again", w.until_window("event-source"));
        steps->add("its button shows it pinned",
                   w.wait_in("event-source", pin_button_shows("Unpin Window")));
        steps->add("on top again", on_top(true));
        steps->add("unpin it", w.click_until("event-source", centre_of_pin_button("Unpin Window"),
                                             pin_button_shows("Keep on Top")));
        steps->add("no longer on top", on_top(false));
        steps->add("the unpin is stored", stored("false"));
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
