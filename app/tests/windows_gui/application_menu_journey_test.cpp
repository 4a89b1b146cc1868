// The built application on a real display: the main window shows the application's menu as a
// bar, every item is there, and choosing them does what they say: About shows the About dialog,
// Settings and Check for Updates open the settings window (the latter on its About section),
// Toggle Developer Tools opens and closes the inspector of the focused window, Quit ends the
// application. The main page hears its window's focus coming back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "app/startup/window_events.hpp"
#include "gtk/gtk_test_support.hpp"
#include "menu_bar.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using Labels = std::vector<std::string>;

// The labels in the order `menu_labels` gives them, compared as a whole, so a moved item fails the
// test just as a missing one does. An entry is the path from the bar with `/` between menu and
// item; `_` marks the mnemonic letter, and a last part of `-`, as in `Tovra/-`, is a separator.
const Labels kEnglishMenu = {
    "Tovra",
    "Tovra/_About Tovra",
    "Tovra/-",
    "Tovra/_Settings",
    "Tovra/Check for Updates...",
    "Tovra/-",
    "Tovra/_Hide Tovra",
    "Tovra/Hide _Others",
    "Tovra/Show A_ll",
    "Tovra/-",
    "Tovra/_Quit Tovra",
    "_File",
    "_File/_Close Window",
    "_Edit",
    "_Edit/_Undo",
    "_Edit/_Redo",
    "_Edit/-",
    "_Edit/Cu_t",
    "_Edit/_Copy",
    "_Edit/_Paste",
    "_Edit/-",
    "_Edit/Select _All",
    "_View",
    "_View/_Full Screen",
    "_Window",
    "_Window/_Minimize",
    "_Help",
    "_Help/Toggle _Developer Tools",
};

TEST(ApplicationMenuJourney, TheMainWindowShowsTheMenuAndItsItemsDoWhatTheySay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  const auto root =
      std::filesystem::temp_directory_path() / ("tovra-app-menu-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  // The steps write to these by reference while the application runs, so they live outside the
  // setup callback, which returns while steps are still to come.
  std::string failure;
  Labels shown;
  std::pair<std::string, std::string> about;
  bool quit_chosen = false;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // Makes a step that chooses the item at `path`. Bar and item are looked up when the step
        // runs, not when it is queued, since the menu bar need not exist yet at that time.
        auto choose = [steps](std::string path) {
          return [steps, path](std::function<void()> next) {
            GtkWidget* bar = menu_bar_of("Tovra");
            GtkMenuItem* item = bar ? menu_item_at(bar, path) : nullptr;
            if (!item) return steps->fail("no menu item " + path);
            // Activates the item directly, without opening its menu or moving the pointer.
            gtk_menu_item_activate(item);
            next();
          };
        };
        // Makes a step that polls `ready` and goes on once it holds; otherwise the run fails with
        // `what` as its message. Both are captured by copy, because the step runs after this call
        // has returned.
        auto until = [&app, steps](std::string what, std::function<bool()> ready) {
          return [&app, steps, what, ready](std::function<void()> next) {
            poll_until(app, ready,
                       [steps, what, next](bool ok) { ok ? next() : steps->fail(what); });
          };
        };
        auto devtools_open = [&app](bool expected) {
          return [&app, expected] {
            auto main = app.window("main");
            // A state that can't be read counts as the opposite of the expected one, so the poll
            // goes on: with `expected` false, `value_or(true) == false` does not hold. A missing
            // main window doesn't match either.
            return main && main->is_devtools_open().value_or(!expected) == expected;
          };
        };
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        // The page hears its window's own focus changes.
        steps->add("listen to the window's focus",
                   w.wait_in("main",
                             "(() => { if (!window.__focusSeen) { window.__focusSeen = []; "
                             "window.__TOVRA__.listen('app:window-focus-changed', "
                             "(e) => window.__focusSeen.push(e.payload), { window: true }); } "
                             "return true; })()"));
        // An update check of its own may be running: its item says so until it ends.
        steps->add("the menu bar", until("the main window shows no such menu bar", [&shown] {
                     // `shown` is overwritten on each poll, so after a timeout it still holds the
                     // last labels seen, and the comparison at the end prints how they differ.
                     GtkWidget* bar = menu_bar_of("Tovra");
                     shown = bar ? menu_labels(bar) : Labels{};
                     return shown == kEnglishMenu;
                   }));
        steps->add("about", choose("Tovra/_About Tovra"));
        steps->add("the about dialog", until("no About dialog", [&about] {
                     about = about_dialog_shown();
                     return !about.first.empty();
                   }));
        // The dialog is found among the toplevel windows and answered as its own Close button
        // would. `g_list_free` releases only the list; the windows in it belong to GTK.
        steps->add("close the about dialog", [](std::function<void()> next) {
          GList* toplevels = gtk_window_list_toplevels();
          for (GList* t = toplevels; t; t = t->next) {
            if (GTK_IS_ABOUT_DIALOG(t->data))
              gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_CLOSE);
          }
          g_list_free(toplevels);
          next();
        });
        // The page began to listen before the About dialog opened, so the focus coming back to
        // this window can reach it as an event.
        steps->add("focus the main window", [&app](std::function<void()> next) {
          if (auto main = app.window("main")) (void)main->focus();
          next();
        });
        steps->add(
            "the main window has the focus", until("the main window never got the focus", [] {
              return startup::last_focused_window_label() == std::optional<std::string>("main");
            }));
        // Only the latest event counts. While the list is empty, `at(-1)` is undefined and the
        // wait goes on.
        steps->add("the page heard the focus",
                   w.wait_in("main", "window.__focusSeen.at(-1) === true ? true : null"));
        steps->add("open the developer tools", choose("_Help/Toggle _Developer Tools"));
        steps->add("the developer tools are open",
                   until("no developer tools", devtools_open(true)));
        // The same item closes what it opened, so the step before must have seen the tools open;
        // otherwise this choice could open them instead.
        steps->add("close the developer tools", choose("_Help/Toggle _Developer Tools"));
        steps->add("the developer tools are closed",
                   until("the developer tools stayed", devtools_open(false)));
        steps->add("settings", choose("Tovra/_Settings"));
        steps->add("the settings window", w.until_window("settings"));
        // The settings window is already open here, so the wait that follows is for the About
        // section to appear in it.
        steps->add("check for updates", choose("Tovra/Check for Updates..."));
        steps->add("the about section",
                   w.wait_in("settings",
                             "document.querySelector('[data-section=\"about\"]') ? true : null"));
        steps->add("quit", [&quit_chosen, choose](std::function<void()> next) {
          // Set before the item is activated, because nothing after that is sure to run. Exit code
          // 0 alone would not show that the steps got as far as Quit.
          quit_chosen = true;
          // The application ends here: no step follows.
          choose("Tovra/_Quit Tovra")([] {});
          (void)next;
        });
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(90));

  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(shown, kEnglishMenu);
  EXPECT_EQ(about, (std::pair<std::string, std::string>{"About Tovra", "Tovra"}));
  EXPECT_TRUE(quit_chosen);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
