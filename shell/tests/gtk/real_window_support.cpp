/*
 * Builds the pieces a real-window test is assembled from, and runs them as one application. A test
 * hands its pages to serve and its commands to an invoke handler, then blocks in run_app, whose
 * setup callback opens the windows. The run normally ends when the page calls "report":
 * take_report stores the arguments and exits with 0, so run_app returns.
 */
#include "gtk/real_window_support.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace real_window {

using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;

shell::SchemeHandler serve(std::map<std::string, Page> pages) {
  return [pages = std::move(pages)](SchemeRequest req, SchemeResponder responder) {
    // Keys must match the request path exactly, leading slash included, as in "/index.html".
    auto it = pages.find(req.path);
    if (it == pages.end()) return responder.respond(SchemeResponse::text(404, "missing"));
    SchemeResponse r;
    r.mime = it->second.mime;
    r.headers = it->second.headers;
    r.body.assign(it->second.body.begin(), it->second.body.end());
    responder.respond(std::move(r));
  };
}

int run_app(shell::AppBuilder& builder, std::function<shell::Result<void>(shell::App&)> setup,
            std::vector<std::string> extra_args) {
  // Shared with the timer's callback, so the flag stays valid even if that callback outlives this
  // call.
  auto finished = std::make_shared<bool>(false);
  builder.setup([setup, finished](shell::App& app) -> shell::Result<void> {
    app.scheduler().schedule(std::chrono::seconds(20), [finished, &app] {
      if (!*finished) app.exit(99);
    });
    return setup(app);
  });
  // A test may close its last window and open another later; only an explicit exit ends the run.
  builder.exit_on_last_window_closed(false);
  std::vector<std::string> args = {"shell_gtk_tests"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of args, so args must be complete before this loop and
  // outlive the run.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto data =
      std::filesystem::temp_directory_path() / ("shell-gtk-test-" + std::to_string(getpid()));
  builder.data_directory(data);
  int code = shell::gtk::run(std::move(builder), static_cast<int>(args.size()), argv.data());
  *finished = true;
  // With an error code, a failed cleanup neither throws nor changes the run's result.
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return code;
}

shell::WindowOptions page_window(std::string label, shell::WindowUrl url) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(url);
  o.title = "test";
  o.inner_size = {480, 320};
  return o;
}

shell::Result<void> open_main_page(shell::App& app) {
  auto w = app.build_window(page_window("main", shell::WindowUrl::app("index.html")));
  if (!w) return std::unexpected(w.error());
  return {};
}

bool take_report(shell::App& app, shell::Invoke& inv, std::string& reported) {
  if (inv.request.command != "report") return false;
  // Holds the whole argument object: report('done') gives {"value":"done"}.
  reported = inv.request.payload.json;
  inv.responder.resolve("null");
  app.exit(0);
  return true;
}

// Chooses the item `index` of the pop-up menu on screen, as a click would; false when no menu is
// shown.
bool choose_popup_item(int index) {
  GList* toplevels = gtk_window_list_toplevels();
  bool chosen = false;
  for (GList* l = toplevels; l && !chosen; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(top) || !GTK_IS_BIN(top)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    // An index past the end yields null, so the result stays false.
    if (auto* item = static_cast<GtkWidget*>(g_list_nth_data(items, static_cast<guint>(index)))) {
      gtk_menu_shell_activate_item(GTK_MENU_SHELL(child), item, TRUE);
      chosen = true;
    }
    g_list_free(items);
  }
  g_list_free(toplevels);
  return chosen;
}

}  // namespace real_window
