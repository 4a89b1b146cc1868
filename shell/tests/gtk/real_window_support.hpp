// What the tests of real windows share: pages served from memory, a window showing one, and a
// run of the application with a watchdog.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"

namespace real_window {

struct Page {
  std::string mime = "text/html";
  std::string body;
  shell::Headers headers;
};

// Serves `pages` by path; any other path is answered 404.
shell::SchemeHandler serve(std::map<std::string, Page> pages);

// Runs the application until it exits, with a watchdog that ends it with code 99.
int run_app(shell::AppBuilder& builder, std::function<shell::Result<void>(shell::App&)> setup,
            std::vector<std::string> extra_args = {});

shell::WindowOptions page_window(std::string label, shell::WindowUrl url);

// The setup of most tests: the window "main" showing the app page index.html.
shell::Result<void> open_main_page(shell::App& app);

// Chooses the item `index` of the pop-up menu on screen, as a click would; false when no menu is
// shown.
bool choose_popup_item(int index);

// Takes the page's "report" call (see kReport): keeps its arguments and ends the run.
bool take_report(shell::App& app, shell::Invoke& inv, std::string& reported);

// A page script's `report(value)`, which hands the value to the back end's "report" command.
inline constexpr const char* kReport = R"(
  const api = window.__TOVRA__;
  const report = (v) => api.invoke('report', { value: v });
)";

}  // namespace real_window
