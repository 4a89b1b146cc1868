#pragma once
// A page of a real window driven by real input the way a person uses it: waiting for what shows,
// clicking what has stopped moving, and typing into a field once it has the keyboard focus.
// Each helper that returns a step is one for `Steps` (gui_steps.hpp); the scripts it waits on
// come from page_probe.hpp.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/api/app.hpp"
#include "support/gui_steps.hpp"

namespace shell::testing {
class X11Input;
}

namespace app::testing {

class Driver {
 public:
  Driver(shell::App& app, std::shared_ptr<shell::Window> window, Steps& steps,
         shell::testing::X11Input& input)
      : app_(app), window_(std::move(window)), steps_(steps), input_(input) {}

  // Evaluates `expression` every 50 ms until it gives something other than null, then hands
  // the JSON text on; fails the step after `tries` (about a minute: the first wait of a journey
  // includes the app's start and first sync, which a loaded machine stretches), with what the
  // page showed.
  void poll(std::string expression, std::function<void(std::string)> done, int tries = 1200);
  // Asks `ready` every 100 ms until it is true; fails the step after `tries`.
  void until(std::function<bool()> ready, std::function<void()> done, int tries = 300);
  void click(const std::string& point);
  void hover(const std::string& point);

  Steps::Step wait(std::string expression);
  // Hands on the point `point_expression` gives once it gives the same twice in a row: menus
  // and dialogs are placed after they appear, and a person clicks what has stopped moving.
  void settled(std::string point_expression, std::function<void(std::string)> done,
               std::string last = {}, int tries = 200);
  Steps::Step click_at(std::string point_expression);
  // Points at one element and clicks another that shows only while the pointer is over the
  // first (a row's own buttons). With `shown`, the click is to make it give a value (a menu that
  // opens): a list that moved under the pointer at that moment takes the click elsewhere, so a
  // person would look and try again, up to three times.
  Steps::Step hover_then_click(std::string hover_expression, std::string point_expression,
                               std::string shown = {});
  // Right-clicks the element at `point_expression` once it has stopped moving until `shown`
  // gives a value (the context menu it opens), up to three times.
  Steps::Step right_click_then(std::string point_expression, std::string shown);
  // Clicks the field at `point_expression`, waits until a field below `root` has the focus and
  // types `text`, then presses `then` (a keysym, none when empty) once the text is there. On a
  // loaded display keys typed right after the focus moved can be lost: a person would look and
  // type again, so it tries three times.
  Steps::Step type_into(std::string point_expression, std::string root, std::string text,
                        std::string then);
  // Empties the focused field below `root` as a person does, Control+A then BackSpace, and looks
  // that it is empty; keys lost on a loaded display are pressed again (three tries).
  Steps::Step clear_field(std::string root);
  // Presses one key, with Control held when asked.
  Steps::Step press(std::string keysym, bool control = false);

 private:
  std::pair<int, int> to_screen(const std::string& point);
  void hover_click(std::string hover_expression, std::string point_expression, std::string shown,
                   std::function<void()> next, int left);
  void opened(std::string hover_expression, std::string point_expression, std::string shown,
              std::function<void()> next, int left, int tries);
  void right_click_until(std::string point_expression, std::string shown,
                         std::function<void()> next, int left);
  void poll_shown(std::string point_expression, std::string shown, std::function<void()> next,
                  int left, int tries);
  void attempt(std::string point_expression, std::string root, std::string text, std::string then,
               std::function<void()> next, int left);
  void try_typed(std::string point_expression, std::string root, std::string text, std::string then,
                 std::function<void()> next, int left, int tries);

  void clear_focused(std::string root, std::function<void()> next, int left);
  void try_cleared(std::string root, std::function<void()> next, int left, int tries);

  shell::App& app_;
  std::shared_ptr<shell::Window> window_;
  Steps& steps_;
  shell::testing::X11Input& input_;
};

}  // namespace app::testing
