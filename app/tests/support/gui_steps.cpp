/*
 * Builds test steps as closures that look their window up by label when they run, ask its page or
 * the application until a condition holds, and then send X11 input or take a picture. Waiting is
 * done by callbacks and scheduled tasks on the application's main loop, so nothing here blocks it.
 * A step ends by calling `next` or by failing through `Steps`, which exits the application. The
 * closures hold copies of the `WindowSteps` pointers, so the builder may be a temporary, but the
 * application, steps, input and `out` strings must outlive the run.
 */
#include "support/gui_steps.hpp"

#include <gtk/gtk.h>

// The tests that link these steps include the support header themselves, suppressions and all.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {

// Carries its state in its arguments: `last` and `seen` describe the run of equal values so far,
// and each further read is a new scheduled call. With `reads` at 3, the values A, A, B, B, B count
// 1, 2, 1, 2, 3, and B is given on the fifth read. `tries` counts the waits between reads, so 600
// allows 601 reads and at least 30 s.
void poll_settled(shell::App& app, std::shared_ptr<shell::Window> window, std::string expression,
                  int reads, int tries, std::function<void(std::string)> done, std::string last,
                  int seen) {
  window->evaluate_script_with_result(
      expression, [&app, window, expression, reads, tries, done, last, seen](auto r) {
        // A failed script or a null leaves the count at 0 and the value empty, so equal values on
        // either side of a gap are not added together.
        int same = 0;
        std::string value;
        if (r && *r != "null") {
          value = *r;
          same = value == last ? seen + 1 : 1;
          if (same >= reads) return done(value);
        }
        // Tested only after the value, so a value that settles on the last read still counts. A
        // page string comes as quoted JSON text and cannot be mistaken for this bare word.
        if (tries <= 0) return done("timeout");
        app.scheduler().schedule(std::chrono::milliseconds(50), [&app, window, expression, reads,
                                                                 tries, done, value, same] {
          poll_settled(app, window, expression, reads, tries - 1, done, value, same);
        });
      });
}

namespace {

// One try of a measured picture: the settled measure, the picture, the measure once more.
void picture_when_settled(shell::App& app, Steps& steps, std::shared_ptr<shell::Window> window,
                          std::string measure, std::string file, WindowSteps::PictureCheck check,
                          std::function<void()> next, int left) {
  // Three equal reads come first, so that a page still being laid out does not use up one of the
  // `left` pictures.
  poll_settled(app, window, measure, 3, 600,
               [&app, &steps, window, measure, file, check, next, left](std::string before) {
                 if (before == "timeout") return steps.fail("timed out");
                 window->snapshot_png([&app, &steps, window, measure, file, check, next, left,
                                       before](shell::Result<shell::Bytes> png) {
                   if (!png) return steps.fail("no picture of the window");
                   // The snapshot is answered later, and the page may have moved on by then. Only
                   // a second measure equal to the first ties the picture to the value that
                   // `check` gets.
                   window->evaluate_script_with_result(
                       measure, [&app, &steps, window, measure, file, check, next, left, before,
                                 png = *png](auto after) {
                         if (!after || *after != before) {
                           // `left` counts this picture too: starting from 20, the twentieth
                           // mismatch fails, and each earlier one goes back to waiting for a
                           // settled measure.
                           if (left <= 1)
                             return steps.fail("the page kept changing while it was pictured");
                           return picture_when_settled(app, steps, window, measure, file, check,
                                                       next, left - 1);
                         }
                         // Written before the check, so that a picture the check rejects is still
                         // there to look at.
                         write_screenshot(file.c_str(), png);
                         if (auto wrong = check(before, png); !wrong.empty())
                           return steps.fail(wrong);
                         next();
                       });
                 });
               });
}

}  // namespace

Steps::Step WindowSteps::wait_settled(std::string label, std::string expression, std::string* out,
                                      int reads, int tries) const {
  return
      [app = app, steps = steps, label, expression, out, reads, tries](std::function<void()> next) {
        // Looked up when the step runs, not when it is built: an earlier step may be the one that
        // opens the window. The callbacks then share ownership of it while they poll.
        auto window = app->window(label);
        if (!window) return steps->fail("no window " + label);
        poll_settled(*app, window, expression, reads, tries, [steps, next, out](std::string r) {
          if (r == "timeout") return steps->fail("timed out");
          if (out) *out = r;
          next();
        });
      };
}

// Only gives the first of up to 20 rounds its start; the rounds themselves, with their failures,
// are in picture_when_settled.
Steps::Step WindowSteps::measured_picture(std::string label, std::string measure, std::string file,
                                          PictureCheck check) const {
  return [app = app, steps = steps, label, measure, file, check](std::function<void()> next) {
    auto window = app->window(label);
    if (!window) return steps->fail("no window " + label);
    picture_when_settled(*app, *steps, window, measure, file, check, next, /*left=*/20);
  };
}

// Takes the first value other than null, where wait_settled asks for a run of equal ones. It suits
// conditions that stay true once they hold; a position or a size can still change after this.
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
    // `input` is null unless the test sets it. Steps that only wait or take pictures work without
    // it, so it is checked here and not when the steps are built.
    if (!input) return steps->fail("no input to click with");
    // Two equal reads 50 ms apart are enough for a click. A menu at "10,10" that moves to "10,40"
    // is clicked on the third read, at its new place.
    poll_settled(*app, window, point, 2, tries, [input, steps, next, window](std::string r) {
      if (r == "timeout") return steps->fail("nothing to click");
      click_at(*window, *input, r);
      next();
    });
  };
}

Steps::Step WindowSteps::click_until(std::string label, std::string point, std::string shown,
                                     int attempts) const {
  // A copy, because the closure runs after this call has returned and calls click and itself again
  // for the next attempt.
  const WindowSteps self = *this;
  return [self, label, point, shown, attempts](std::function<void()> next) {
    // The inner step is run at once with the rest as its `next`. Its 1200 tries give the point
    // about 60 s to appear and settle; if it does not, click fails the step itself and no further
    // attempt is made.
    self.click(label, point, 1200)([self, label, point, shown, attempts, next] {
      auto window = self.app->window(label);
      if (!window) return self.steps->fail("no window " + label);
      shell::testing::poll_global(
          *self.app, window, shown,
          [self, label, point, shown, attempts, next](std::string r) {
            if (r != "timeout") return next();
            if (attempts <= 1) return self.steps->fail("the click changed nothing");
            // Starts over with finding the point, since the element may have moved after the lost
            // click. With 3 attempts the calls go 3, 2, 1, and the last one fails instead of
            // calling again.
            self.click_until(label, point, shown, attempts - 1)(next);
          },
          /*tries=*/200);
    });
  };
}

Steps::Step WindowSteps::click_until_window(std::string label, std::string point,
                                            std::string opened, int attempts) const {
  // A local copy of the pointer, so that the condition does not capture `this`, which may be gone
  // when it is asked.
  shell::App* app = this->app;
  return click_until_done(std::move(label), std::move(point),
                          [app, opened] { return app->window(opened) != nullptr; },
                          opened + " did not open", attempts);
}

Steps::Step WindowSteps::click_until_done(std::string label, std::string point,
                                          std::function<bool()> done, std::string what,
                                          int attempts) const {
  const WindowSteps self = *this;
  return [self, label, point, done, what, attempts](std::function<void()> next) {
    self.click(label, point, 1200)([self, label, point, done, what, attempts, next] {
      // The condition is asked right after the click and then up to 200 times more, about 10 s. It
      // should tell of the lasting effect: a state that comes and goes between two reads is
      // missed, and the click is made again.
      poll_until(
          *self.app, done,
          [self, label, point, done, what, attempts, next](bool held) {
            if (held) return next();
            if (attempts <= 1) return self.steps->fail(what);
            self.click_until_done(label, point, done, what, attempts - 1)(next);
          },
          /*tries=*/200);
    });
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
    // The label is looked up afresh on each read. Holding the window itself would not show whether
    // the application still lists it.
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
    // A snapshot that fails leaves no file, yet the step goes on; measured_picture is the one that
    // fails without a picture.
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
    // Goes on without waiting for the window to disappear. A step that depends on its absence
    // needs until_gone in between.
    next();
  };
}

namespace {

// Whether the capture page shows its screen and has the keyboard: its window is mapped then and
// takes the pointer where it covers the screen.
constexpr const char* kCaptureReady =
    "(() => { const img = document.querySelector('img');"
    " return img && img.complete && img.naturalWidth > 0 && document.hasFocus()"
    " ? true : null; })()";
// These scripts give null and not false while they do not hold, because the polling takes anything
// other than null as the answer.
constexpr const char* kCaptureSelected = "document.querySelector('[data-selection]') ? true : null";
constexpr const char* kCaptureFocused = "document.hasFocus() ? true : null";
// Reads of the selection after a drag (50 ms apart) before the drag counts as lost: far longer
// than a double click's time, so that the next drag cannot make one with it.
constexpr int kSelectionReads = 40;
// With about 2 s of reads after each drag, a selection that never appears is given up after some
// 10 s.
constexpr int kDragsAtMost = 5;

// `drags` includes the one made now, so 1 means no repeat. Exactly one of `done`, with the
// failure, and `selected` is called in the end.
void drag_until_selected(shell::App& app, shell::testing::X11Input& input,
                         std::shared_ptr<shell::Window> window, ScreenRegion region, int drags,
                         std::function<void(std::string)> done, std::function<void()> selected) {
  input.drag(region.x1, region.y1, region.x2, region.y2);
  input.sync();
  shell::testing::poll_global(
      app, window, kCaptureSelected,
      [&app, &input, window, region, drags, done, selected](std::string r) {
        if (r != "timeout") return selected();
        if (drags <= 1) return done("no selection after dragging");
        drag_until_selected(app, input, window, region, drags - 1, done, selected);
      },
      kSelectionReads);
}

}  // namespace

void take_capture_region(shell::App& app, shell::testing::X11Input& input, std::string label,
                         ScreenRegion region, std::function<void(std::string)> done,
                         std::function<void(std::function<void()>)> before_enter) {
  auto window = app.window(label);
  if (!window) return done("no window " + label);
  (void)window->focus();
  // The ready script also asks for the keyboard, which is why focus is requested before this wait.
  // A drag made earlier could land before the window takes the pointer.
  shell::testing::poll_global(
      app, window, kCaptureReady,
      [&app, &input, window, region, done, before_enter](std::string ready) {
        if (ready == "timeout") return done("the capture window did not show the screen");
        drag_until_selected(app, input, window, region, kDragsAtMost, done,
                            [&app, &input, window, done, before_enter] {
                              // The keyboard may have gone elsewhere meanwhile: the Enter is the
                              // window's only.
                              (void)window->focus();
                              // Asking for the focus does not mean the page has it yet, and a key
                              // sent too early would go to another window.
                              shell::testing::poll_global(
                                  app, window, kCaptureFocused,
                                  [&input, done, before_enter](std::string focused) {
                                    if (focused == "timeout")
                                      return done("the capture window has no keyboard");
                                    // Holds the last part as a function so that `before_enter` can
                                    // do work that takes time and then call it. If `before_enter`
                                    // never calls it, `done` is not called either and the step
                                    // hangs.
                                    auto enter = [&input, done] {
                                      input.key("Return");
                                      input.sync();
                                      done("");
                                    };
                                    if (before_enter) return before_enter(enter);
                                    enter();
                                  },
                                  600);
                            });
      },
      600);
}

Steps::Step WindowSteps::take_region(std::string label, ScreenRegion region) const {
  return [app = app, steps = steps, input = input, label, region](std::function<void()> next) {
    if (!input) return steps->fail("no input to drag with");
    // Turns the text result into a step's outcome: an empty string means the Enter was sent, not
    // that the application has finished with the region.
    take_capture_region(*app, *input, label, region, [steps, next](std::string failure) {
      if (!failure.empty()) return steps->fail(failure);
      next();
    });
  };
}

// Titles are the only link used between the application's window and GTK's, so two mapped windows
// with the same title give whichever GTK lists first. The pointer returned is borrowed: the caller
// must not release it or keep it past the window's life.
GtkWindow* gtk_window_of(shell::App& app, const std::string& label) {
  auto window = app.window(label);
  if (!window) return nullptr;
  auto title = window->title();
  if (!title) return nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = toplevels; w && !found; w = w->next) {
    GtkWindow* candidate = GTK_WINDOW(w->data);
    const char* its = gtk_window_get_title(candidate);
    // GTK gives null for a window without a title, so that is tested before the comparison.
    // Unmapped toplevels are passed over even when their title matches.
    if (its && *title == its && gtk_widget_get_mapped(GTK_WIDGET(candidate))) found = candidate;
  }
  // Frees the list only; the windows in it belong to GTK, so `found` stays valid.
  g_list_free(toplevels);
  return found;
}

// Cuts the text byte by byte, so it has to be ASCII for each piece to be one key. For "ab" with a
// gap of 30 ms, a goes at 0, b at about 30 and `done` at about 60, one gap after the last key.
void type_quickly(shell::App& app, shell::testing::X11Input& input, std::string text,
                  std::chrono::milliseconds gap, std::function<void()> done) {
  if (text.empty()) return done();
  input.type(text.substr(0, 1));
  input.sync();
  app.scheduler().schedule(gap, [&app, &input, rest = text.substr(1), gap, done] {
    type_quickly(app, input, rest, gap, done);
  });
}

}  // namespace app::testing
