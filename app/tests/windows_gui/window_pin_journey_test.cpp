// The built application on a real display: a pinnable window opened from the main window draws no
// pin control of its own on Linux (the window manager's title bar is the only one); pinning it
// through its command keeps the window above the others and lets it go again, and the choice is
// stored for the next time the window opens.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/commands/windows/window_pin_commands.hpp"
#include "app/settings/settings.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// Once the page has rendered: true when it shows no pin button, null otherwise.
std::string no_pin_button() {
  return "(() => { if (!document.body || document.body.textContent.trim() === '') return null;"
         " return document.querySelector('button[aria-label=\"Keep on Top\"],"
         " button[aria-label=\"Unpin Window\"]') ? null : true; })()";
}

// Asks the window's own pin command for `pinned`; the answer lands in a page global.
std::string pin_through_command(bool pinned) {
  return std::string("(() => { window.__pinAnswer = null; window.__TOVRA__.invoke('set_window_pin', {pinned: ") +
         (pinned ? "true" : "false") +
         "}).then((v) => { window.__pinAnswer = String(v); }, (e) => { window.__pinAnswer = 'failed ' + e; });"
         " return true; })()";
}

// The pin command's answer once it came, null before.
std::string pin_answer(bool pinned) {
  return std::string("window.__pinAnswer === '") + (pinned ? "true" : "false") + "' ? true : null";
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
        steps->add("its page draws no pin button", w.wait_in("event-source", no_pin_button()));
        steps->add("not on top yet", on_top(false));
        steps->add("pin it", w.wait_in("event-source", pin_through_command(true)));
        steps->add("pinned", w.wait_in("event-source", pin_answer(true)));
        steps->add("kept on top", on_top(true));
        steps->add("the pin is stored", stored("true"));
        steps->add("picture", w.picture("event-source", "window-pin.png"));
        steps->add("close", w.close("event-source"));
        steps->add("gone", w.until_gone("event-source"));
        // Opened again, it comes back pinned.
        steps->add("open it again", w.wait_in("main", open_source));
        steps->add("it opens again", w.until_window("event-source"));
        steps->add("its page shows", w.wait_in("event-source", no_pin_button()));
        steps->add("on top again", on_top(true));
        steps->add("unpin it", w.wait_in("event-source", pin_through_command(false)));
        steps->add("unpinned", w.wait_in("event-source", pin_answer(false)));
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
