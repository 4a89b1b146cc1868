// The tray beside an XEmbed system tray (trayer) and no StatusNotifierWatcher, on an X server
// and a session bus of the test's own, so that no other test's tray is embedded in the panel:
// the icon is embedded without a GLib or GDK warning or critical, every badge shows drawn over
// the icon, and the application is told when the panel goes and comes back.

#include <cairo.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

// Xlib after the shell's headers: its macros clash with their names.
#include <X11/Xlib.h>

namespace {

using shell::App;
using shell::AppBuilder;
using namespace real_window;

constexpr const char* kInnerDisplay = "TOVRA_TRAY_PANEL_DISPLAY";

bool has_program(const char* name) {
  gchar* path = g_find_program_in_path(name);
  const bool found = path != nullptr;
  g_free(path);
  return found;
}

// Starts `argv` as a child process; -1 when it cannot.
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

// Whether a system tray owns the display's tray selection of screen 0.
bool system_tray_on(const std::string& display_name) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != None;
  XCloseDisplay(d);
  return owned;
}

// Waits until `ready` (50 ms apart, 10 s at most) before the application runs.
bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every GLib, GDK and GTK warning and critical of the process while it lives.
class LoggedProblems {
 public:
  LoggedProblems() { previous_ = g_log_set_default_handler(&LoggedProblems::handle, this); }
  ~LoggedProblems() { g_log_set_default_handler(previous_, nullptr); }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message,
                     gpointer self) {
    auto* problems = static_cast<LoggedProblems*>(self);
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) {
      std::lock_guard lock(problems->mutex_);
      problems->messages_.push_back(std::string(domain ? domain : "") + ": " + message);
    }
    g_log_default_handler(domain, level, message, nullptr);
  }
  GLogFunc previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A 32 by 32 blue PNG for the tray to draw its badge on.
std::filesystem::path write_blue_icon(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  const auto file = dir / "tovra-tray.png";
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  return file;
}

// The tray icon's window in the system tray (a plug), null while there is none.
GtkWidget* tray_plug() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) {
    // A plug: the X embedding's own window (its header would bring Xlib in before the shell's).
    if (g_type_is_a(G_OBJECT_TYPE(t->data), g_type_from_name("GtkPlug"))) {
      found = GTK_WIDGET(t->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

struct Shown {
  bool blue_icon = false;    // the icon's own colour
  bool white_count = false;  // the count, white, to the right of the icon
};

// What the tray icon shows now, drawn as the panel draws it.
Shown tray_icon_shows() {
  GtkWidget* plug = tray_plug();
  if (!plug) return {};
  const int w = gtk_widget_get_allocated_width(plug);
  const int h = gtk_widget_get_allocated_height(plug);
  if (w < 8 || h < 8) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(plug, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The icon's rightmost blue column, then any white pixel to the right of it.
  int blue_right = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4);
      if ((p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40) {
        blue_right = std::max(blue_right, x);
      }
    }
  }
  Shown shown;
  shown.blue_icon = blue_right >= 0;
  for (int y = 0; y < h && shown.blue_icon && !shown.white_count; ++y) {
    for (int x = blue_right + 1; x < w; ++x) {
      const std::uint32_t p = *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4);
      if (((p >> 16) & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0) {
        shown.white_count = true;
        break;
      }
    }
  }
  cairo_surface_destroy(surface);
  return shown;
}

// Runs `step` on the main loop every 20 ms until it answers true.
void poll_until(App& app, std::function<bool()> step) {
  if (step()) return;
  app.scheduler().schedule(std::chrono::milliseconds(20),
                           [&app, step = std::move(step)] { poll_until(app, step); });
}

void inner_run(const std::string& display) {
  if (!has_program("trayer")) GTEST_SKIP() << "trayer is not installed";
  pid_t panel = start_process({"trayer", "--edge", "top", "--align", "right"});
  ASSERT_TRUE(wait_for([&] { return system_tray_on(display); })) << "the panel did not start";
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-panel-" + std::to_string(getpid()));
  const auto icon = write_blue_icon(dir);
  LoggedProblems problems;
  std::vector<bool> told;
  Shown first_badge, second_badge, no_badge;
  bool shown_at_start = false, shown_after_panel_left = true, shown_again = false;
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("quit", "_Quit")};
    app.on_tray_shown_changed([&told](bool shown) { told.push_back(shown); });
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu, ""}); !r) return r;
    // How often the panel has had the icon drawn (its window mapped, exposed and laid out). It
    // lives as long as the process: the panel may draw the icon again while the app shuts down,
    // after every callback of the test is gone.
    static int drawn_count = 0;
    int* const drawn = &drawn_count;
    // Sets the badge, waits until the panel has drawn the icon again, and reads what it shows.
    auto badge_then = [&app, drawn](std::uint32_t count, Shown* seen, std::function<void()> next) {
      const int before = *drawn;
      if (!app.set_tray_badge(count, false)) return app.exit(3);
      poll_until(app, [drawn, before, seen, next] {
        if (*drawn == before) return false;
        *seen = tray_icon_shows();
        next();
        return true;
      });
    };
    poll_until(app, [&, drawn, badge_then] {
      if (!tray_plug()) return false;
      g_signal_connect(tray_plug(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) {
                         ++*static_cast<int*>(count);
                         return FALSE;
                       }),
                       drawn);
      gtk_widget_queue_draw(tray_plug());
      poll_until(app, [&, drawn, badge_then] {
        if (*drawn == 0) return false;
        shown_at_start = app.tray_shown_by_desktop();
        // Two badges in quick succession, then none; then the panel goes and comes back.
        badge_then(2, &first_badge, [&, badge_then] {
          badge_then(1, &second_badge, [&, badge_then] {
            badge_then(0, &no_badge, [&] {
              stop_process(panel);
              poll_until(app, [&] {
                if (app.tray_shown_by_desktop()) return false;
                shown_after_panel_left = false;
                panel = start_process({"trayer", "--edge", "top", "--align", "right"});
                poll_until(app, [&] {
                  if (!app.tray_shown_by_desktop()) return false;
                  shown_again = true;
                  app.exit(0);
                  return true;
                });
                return true;
              });
            });
          });
        });
        return true;
      });
      return true;
    });
    return {};
  });
  stop_process(panel);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shown_at_start);
  EXPECT_TRUE(first_badge.blue_icon && first_badge.white_count);
  EXPECT_TRUE(second_badge.blue_icon && second_badge.white_count) << "the second badge is missing";
  EXPECT_TRUE(no_badge.blue_icon && !no_badge.white_count);
  EXPECT_FALSE(shown_after_panel_left);
  EXPECT_TRUE(shown_again);
  EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(problems.all(), std::vector<std::string>{});
}

// The test runs again in a process of its own, on an X server and a session bus of its own.
TEST(TrayPanel, TheIconSitsInAnXEmbedTrayWithoutWarningsShowsEveryBadgeAndFollowsThePanel) {
  if (const char* display = std::getenv(kInnerDisplay)) return inner_run(display);
  if (!has_program("trayer")) GTEST_SKIP() << "trayer is not installed";
  if (!has_program("Xvfb") || !has_program("dbus-run-session")) {
    GTEST_SKIP() << "needs Xvfb and dbus-run-session";
  }
  std::string display;
  pid_t server = -1;
  for (int n = 90; n <= 99 && server < 0; ++n) {
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      continue;
    }
    display = ":" + std::to_string(n);
    server = start_process(
        {"Xvfb", display, "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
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
    // A bus that starts none of the services installed on the machine: a tray watcher installed
    // there would otherwise answer in place of the XEmbed tray under test. GTK then looks for no
    // accessibility bus, which such a bus cannot start.
    setenv("NO_AT_BRIDGE", "1", 1);
    execlp("dbus-run-session", "dbus-run-session",
           "--config-file=" TOVRA_SOURCE_DIR "/testkit/dbus/session.conf", "--", self.c_str(),
           filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(inner, &status, 0);
  stop_process(server);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run on its own display failed (its output is above)";
}

}  // namespace
