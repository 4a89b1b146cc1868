#pragma once
// Steps of a test of a real window, run one after the other on the application's main loop,
// polling the loop until a condition holds, and the pictures such a test takes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/api/app.hpp"

namespace shell::testing {
class X11Input;
}

typedef struct _GtkWindow GtkWindow;

namespace app::testing {

// Runs steps one after the other on the main loop; a step calls `next` when it is done, or
// `fail` with what went wrong. The application exits with 0 after the last step, 1 on a failure.
class Steps {
 public:
  using Step = std::function<void(std::function<void()> next)>;
  Steps(shell::App& app, std::string& failure) : app_(app), failure_(failure) {}
  // Steps that `app` keeps for as long as it runs; the steps' own callbacks only point at them.
  static Steps& kept_by(shell::App& app, std::string& failure) {
    auto owned = std::make_shared<Steps>(app, failure);
    (void)app.manage(owned);
    return *owned;
  }
  void add(std::string name, Step step) { steps_.push_back({std::move(name), std::move(step)}); }
  void run(std::size_t i = 0) {
    if (i == steps_.size()) return app_.exit(0);
    current_ = steps_[i].first;
    steps_[i].second([this, i] { run(i + 1); });
  }
  void fail(const std::string& why) {
    failure_ = current_ + ": " + why;
    app_.exit(1);
  }
  const std::string& current() const { return current_; }

 private:
  shell::App& app_;
  std::string& failure_;
  std::string current_;
  std::vector<std::pair<std::string, Step>> steps_;
};

// Asks `ready` every 50 ms until it answers true or `tries` run out (30 s unless told), then
// tells `done` which.
inline void poll_until(shell::App& app, std::function<bool()> ready,
                       std::function<void(bool)> done, int tries = 600) {
  if (ready()) return done(true);
  if (tries == 0) return done(false);
  app.scheduler().schedule(std::chrono::milliseconds(50), [&app, ready, done, tries] {
    poll_until(app, ready, done, tries - 1);
  });
}

// Reads `expression` in `window` every 50 ms until it gives the same value other than null `reads`
// times in a row (`seen` of them so far were `last`), then gives it to `done`; "timeout" after
// `tries` reads. A point to click that has stopped moving is one a person would click.
void poll_settled(shell::App& app, std::shared_ptr<shell::Window> window, std::string expression,
                  int reads, int tries, std::function<void(std::string)> done,
                  std::string last = {}, int seen = 0);

// Writes a window's picture as `name` into the folder TOVRA_SCREENSHOT_DIR names, or into the
// test's working folder without it; nothing for an empty picture.
inline void write_screenshot(const char* name, const std::vector<std::uint8_t>& png) {
  if (png.empty()) return;
  const char* dir = std::getenv("TOVRA_SCREENSHOT_DIR");
  std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(".");
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// A region of the screen, in root-window coordinates.
struct ScreenRegion {
  int x1, y1, x2, y2;
};

// The steps the tests of real windows are made of, on the application `app`, failing through
// `steps`; clicks go through `input`. A wait asks its script every 50 ms, `tries` times (30 s
// unless told), and fails the step with "timed out" after the last.
struct WindowSteps {
  shell::App* app;
  Steps* steps;
  shell::testing::X11Input* input = nullptr;

  // Waits until `expression`, evaluated in the window of `label`, gives a value other than null;
  // the value (JSON text) goes to `out`.
  Steps::Step wait_in(std::string label, std::string expression, std::string* out = nullptr,
                      int tries = 600) const;
  // Waits until `expression` gives the same value other than null on `reads` reads in a row,
  // 50 ms apart (a frame or more each): a dialog that grows as its parts load, or a list still
  // being laid out, first gives values of a page that is not yet the one a person sees. The
  // settled value goes to `out`.
  Steps::Step wait_settled(std::string label, std::string expression, std::string* out = nullptr,
                           int reads = 3, int tries = 600) const;
  // What is wrong with a picture (PNG) and the value measured with it, empty when nothing.
  using PictureCheck =
      std::function<std::string(const std::string& measured, const shell::Bytes& png)>;
  // Takes the picture of the window `label` together with `measure` (a script giving the places
  // the check looks at): once `measure` has settled it is read again right after the picture,
  // and a page that changed in between is pictured again, so the value and the picture are of
  // one page. The picture is written as `file`; `check` then judges both.
  Steps::Step measured_picture(std::string label, std::string measure, std::string file,
                               PictureCheck check) const;
  // Clicks the point ("x,y" in the page) that `point` gives in the window of `label` once it
  // gives one, and the same one twice in a row: menus and dialogs are placed after they appear,
  // and a person clicks what has stopped moving.
  Steps::Step click(std::string label, std::string point, int tries = 600) const;
  // Clicks `point` in the window of `label` until `shown` gives a value other than null: a click
  // while the window is still being placed or its page still settling can go astray, and a
  // person who sees nothing happen clicks again. Up to `attempts` clicks, each followed by about
  // 10 s of waiting.
  Steps::Step click_until(std::string label, std::string point, std::string shown,
                          int attempts = 3) const;
  // The same for a click that opens the window `opened`.
  Steps::Step click_until_window(std::string label, std::string point, std::string opened,
                                 int attempts = 3) const;
  // The same for a click whose effect is outside the page (a file written, a window opened):
  // `done` is asked every 50 ms; `what` says what failed to happen.
  Steps::Step click_until_done(std::string label, std::string point, std::function<bool()> done,
                               std::string what, int attempts = 3) const;
  // Waits until the window `label` is open, or is gone.
  Steps::Step until_window(std::string label) const;
  Steps::Step until_gone(std::string label) const;
  // Writes the picture of the window `label` as `file` (see write_screenshot).
  Steps::Step picture(std::string label, std::string file) const;
  // Closes the window `label`.
  Steps::Step close(std::string label) const;
  // Takes `region` on the screen capture window `label` (see take_capture_region).
  Steps::Step take_region(std::string label, ScreenRegion region) const;
};

// The toplevel GTK window of the application's window `label`, found by its title among the
// mapped toplevels; null when there is none.
GtkWindow* gtk_window_of(shell::App& app, const std::string& label);

// Selects `region` on the screen capture window `label` with one drag, as a person does once
// the window shows the screen, and takes it with Enter once the window has the keyboard
// (without a window manager nothing else hands it over); `before_enter` (when given) runs just
// before, with the step to go on with. `done` gets what went wrong, empty when the Enter went.
// A drag that lands while the window is still being mapped is lost, and only such a drag is
// made again: a second press on the same spot while the page is still drawing the first one's
// selection would be a double click, which takes the region at once, before the Enter.
void take_capture_region(shell::App& app, shell::testing::X11Input& input, std::string label,
                         ScreenRegion region, std::function<void(std::string failure)> done,
                         std::function<void(std::function<void()>)> before_enter = {});

// Types `text` one key every `gap`, as a quick typist does, then calls `done`.
void type_quickly(shell::App& app, shell::testing::X11Input& input, std::string text,
                  std::chrono::milliseconds gap, std::function<void()> done);

}  // namespace app::testing
