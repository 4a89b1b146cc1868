// The application's tray icon in an XEmbed system tray (trayer) with no status-notifier watcher,
// on an X server and a session bus of the test's own, so that no other test's icon sits in the
// panel: with the main window put away, a right click on the icon opens its menu and brings
// nothing back; pressing the left button brings nothing back either, releasing it brings the
// main window back. Clicks are real X input (XTEST).

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "x11_input.hpp"

// Xlib after the application's headers: its macros clash with their names.
#include <X11/Xlib.h>

namespace app::testing {
namespace {

constexpr const char* kInnerDisplay = "TOVRA_TRAY_CLICK_DISPLAY";

bool has_program(const char* name) {
  gchar* path = g_find_program_in_path(name);
  const bool found = path != nullptr;
  g_free(path);
  return found;
}

pid_t start_process(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Waits until `ready` (50 ms apart, 10 s at most), before the application runs.
bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool system_tray_on(const std::string& display_name) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != None;
  XCloseDisplay(d);
  return owned;
}

// The tray icon's window in the system tray (a plug), null while there is none or it is not
// laid out yet.
GtkWidget* tray_plug() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) {
    if (g_type_is_a(G_OBJECT_TYPE(t->data), g_type_from_name("GtkPlug")) &&
        gtk_widget_get_mapped(GTK_WIDGET(t->data)) &&
        gtk_widget_get_allocated_width(GTK_WIDGET(t->data)) > 4) {
      found = GTK_WIDGET(t->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// The menu popped up from the tray, null while none is on the screen.
GtkWidget* shown_menu() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) {
    auto* window = GTK_WINDOW(t->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && child && GTK_IS_MENU(child) &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      found = child;
    }
  }
  g_list_free(toplevels);
  return found;
}

// Button events as the toolkit handled them, counted once handled: what the application did with
// one has happened when the count grows.
struct ButtonEvents {
  int presses = 0;
  int releases = 0;
};
ButtonEvents g_seen;

void handle_then_count(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
  if (event->type == GDK_BUTTON_PRESS) ++g_seen.presses;
  if (event->type == GDK_BUTTON_RELEASE) ++g_seen.releases;
}

bool main_visible(shell::App& app) {
  auto main = app.window("main");
  return main && main->is_visible().value_or(false);
}

void inner_run(const std::string& display) {
  pid_t panel = start_process({"trayer", "--edge", "top", "--align", "right"});
  ASSERT_TRUE(wait_for([&] { return system_tray_on(display); })) << "the panel did not start";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-tray-click-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);

  // The middle of the icon on the screen.
  int icon_x = 0, icon_y = 0;
  auto aim = [&icon_x, &icon_y] {
    GtkWidget* plug = tray_plug();
    gdk_window_get_origin(gtk_widget_get_window(plug), &icon_x, &icon_y);
    icon_x += gtk_widget_get_allocated_width(plug) / 2;
    icon_y += gtk_widget_get_allocated_height(plug) / 2;
  };
  bool hidden_after_right_click = false, hidden_after_press = false;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        gdk_event_handler_set(handle_then_count, nullptr, nullptr);
        Steps& steps = Steps::kept_by(app, failure);
        auto until = [&app, &steps](std::function<bool()> ready, std::string why) {
          return [&app, &steps, ready, why](std::function<void()> next) {
            poll_until(app, ready, [&steps, next, why](bool ok) { ok ? next() : steps.fail(why); });
          };
        };
        steps.add(
            "the icon in the tray and the main window on the screen",
            until(
                [&app] { return tray_plug() && app.tray_shown_by_desktop() && main_visible(app); },
                "no icon in the tray or no main window"));
        steps.add("the main window put away", [&app, &steps, until](std::function<void()> next) {
          if (!app.window("main")->hide()) return steps.fail("the window cannot be hidden");
          until([&app] { return !main_visible(app); }, "the window stays")(next);
        });
        steps.add("a right click: the menu", [&, until](std::function<void()> next) {
          aim();
          const int released = g_seen.releases;
          input->right_click(icon_x, icon_y);
          until([released] { return shown_menu() && g_seen.releases > released; },
                "no menu opened")([&, next] {
            hidden_after_right_click = !main_visible(app);
            gtk_menu_popdown(GTK_MENU(shown_menu()));
            until([] { return !shown_menu(); }, "the menu stays")(next);
          });
        });
        steps.add("the left button pressed: nothing yet", [&, until](std::function<void()> next) {
          aim();
          const int pressed = g_seen.presses;
          input->press(icon_x, icon_y);
          until([pressed] { return g_seen.presses > pressed; }, "the press never came")([&, next] {
            hidden_after_press = !main_visible(app);
            next();
          });
        });
        steps.add("the left button released: the main window is back",
                  [&, until](std::function<void()> next) {
                    input->release();
                    until([&app] { return main_visible(app); }, "the main window stays away")(next);
                  });
        steps.run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(60));
  stop_process(panel);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  EXPECT_EQ(code, 0) << failure;
  EXPECT_TRUE(hidden_after_right_click) << "a right click brought the window back";
  EXPECT_TRUE(hidden_after_press) << "the press brought the window back";
}

// The test runs again in a process of its own, on an X server and a session bus of its own.
TEST(TrayClick, ALeftClickOnTheXEmbedTrayIconBringsTheWindowBackARightClickOpensTheMenu) {
  if (const char* display = std::getenv(kInnerDisplay)) return inner_run(display);
  if (!has_program("trayer")) GTEST_SKIP() << "trayer is not installed";
  if (!has_program("Xvfb") || !has_program("dbus-run-session")) {
    GTEST_SKIP() << "needs Xvfb and dbus-run-session";
  }
  std::string display;
  pid_t server = -1;
  for (int n = 80; n <= 89 && server < 0; ++n) {
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      continue;
    }
    display = ":" + std::to_string(n);
    server = start_process(
        {"Xvfb", display, "-nolisten", "tcp", "-noreset", "-screen", "0", "1600x1000x24"});
    if (!wait_for([&] {
          Display* d = XOpenDisplay(display.c_str());
          if (d) XCloseDisplay(d);
          return d != nullptr;
        })) {
      stop_process(server);
    }
  }
  ASSERT_GT(server, 0) << "no X server of its own";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_suite()->name() +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  pid_t inner = fork();
  if (inner == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv(kInnerDisplay, display.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    execlp("dbus-run-session", "dbus-run-session", "--", self.c_str(), filter.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(inner, &status, 0);
  stop_process(server);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run on its own display failed (its output is above)";
}

}  // namespace
}  // namespace app::testing
