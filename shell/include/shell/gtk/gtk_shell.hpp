#pragma once
// The real shell: GTK3 windows with WebKitGTK webviews, run on the process's main thread.
// `run` owns the GTK loop for the life of the process and returns its exit code.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime/main_thread.hpp"
#include "shell/api/app.hpp"
#include "shell/api/builder.hpp"
#include "shell/api/result.hpp"
#include "shell/api/scheduler.hpp"

typedef struct _GtkIconTheme GtkIconTheme;

namespace shell::gtk {

// Builds the application from `builder`, runs the GTK loop on the calling thread (which
// becomes the main thread) and returns the loop's exit code. A setup hook that fails ends the
// loop with "Failed to setup app: {}" on standard error and code 101. When the application
// asked for a restart, the executable is started again in place of this process.
int run(AppBuilder builder, int argc, char** argv);

// base::MainThread over the GLib default main context.
class GlibMainThread : public base::MainThread {
 public:
  GlibMainThread() : owner_(std::this_thread::get_id()) {}
  void post(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_;
};

// Delayed jobs as GLib timeouts on the default main context.
class GlibScheduler : public Scheduler {
 public:
  void schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

// The desktop portal's screenshot of the whole desktop, cut into `monitors` (in their order);
// what `App::capture_monitors` does away from X11. The portal's file is removed once read, and
// also when the user cancels. `done` runs on the GLib default main context.
void capture_through_portal(std::vector<Monitor> monitors,
                            std::function<void(Result<std::vector<MonitorCapture>>)> done);

// Those of `families` the system's font configuration has fonts of, in the order asked (what
// `App::installed_font_families` answers). Any thread.
std::vector<std::string> system_font_families(const std::vector<std::string>& families);

// Writes to `out` the PNG `base_icon` (the normal or the disconnected icon) followed, 12 pixels
// to its right, by a strip with `count` in white ("99+" above 99; no strip for 0). Errors: "Failed to load base icon: {}", "No suitable system font
// found", "Failed to parse font: {}", "Failed to encode PNG: {}".
Result<void> render_badge_png(const std::filesystem::path& base_icon, std::uint32_t count,
                              const std::filesystem::path& out);

// Appends `folder` to the icon theme's search path unless it is on it already, exactly as
// written. The tray hands the status-notifier library only folders that are on the default
// theme's path (see `GtkApp::create_tray`).
void ensure_icon_search_path(GtkIconTheme* theme, const std::filesystem::path& folder);

}  // namespace shell::gtk
