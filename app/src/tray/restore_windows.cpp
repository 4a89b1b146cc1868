#include "app/tray/restore_windows.hpp"

#include <algorithm>
#include <functional>
#include <mutex>

#include "app/commands/core/app_state.hpp"
#include "app/signin/startup_login.hpp"
#include "app/tray/tray.hpp"
#include "base/log/log.hpp"

namespace app::tray {
namespace {

std::mutex& focus_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& focused_label() {
  static std::optional<std::string> label;
  return label;
}

void warn(std::string_view message, const std::string& label, const shell::Error& error) {
  base::log::warn(base::log::targets::kApp, message, {{"error", error.message}, {"label", label}});
}

}  // namespace

void sort_restore_order(std::vector<std::string>& labels) {
  std::stable_sort(labels.begin(), labels.end());
}

namespace {

void restore_every_window(shell::App& app, const std::optional<std::string>& last_focused) {
  std::vector<std::string> labels = app.window_labels();
  sort_restore_order(labels);
  std::vector<std::pair<std::string, std::shared_ptr<shell::Window>>> windows;
  for (const std::string& label : labels) {
    if (auto window = app.window(label)) windows.emplace_back(label, std::move(window));
  }
  auto find =
      [&](std::string_view label) -> const std::pair<std::string, std::shared_ptr<shell::Window>>* {
    for (const auto& entry : windows) {
      if (entry.first == label) return &entry;
    }
    return nullptr;
  };
  // The window that ends in front: a sign-in in progress, else the one last used, else main.
  const auto* target = find(kSignInWindowLabel);
  if (!target && last_focused) target = find(*last_focused);
  if (!target) target = find(kMainWindowLabel);
  for (const auto& [label, window] : windows) {
    if (auto r = window->show(); !r) warn("failed to show application window", label, r.error());
    if (auto r = window->unminimize(); !r) {
      warn("failed to restore application window", label, r.error());
    }
  }
  for (const auto& [label, window] : windows) {
    if (auto r = window->focus(); !r) warn("failed to raise application window", label, r.error());
  }
  if (target) {
    if (auto r = target->second->focus(); !r) {
      warn("failed to restore application focus", target->first, r.error());
    }
  }
}

// A sign-in at start-up comes first: its window, or the main window it was held back for once
// no sign-in step runs any more. Nothing else is brought forward meanwhile. False when no
// start-up sign-in holds the windows back.
bool restore_for_startup_sign_in(shell::App& app) {
  auto state = app.state<commands::AppState>();
  if (!state || !state->startup_sign_in_active.load()) return false;
  if (auto window = startup_login::sign_in_window(app)) {
    if (auto r = activate_window(*window); !r) {
      warn("failed to focus sign-in window", window->label(), r.error());
    }
    return true;
  }
  // No sign-in window yet: the start-up sign-in is still on its way to open one, and nothing else
  // is brought forward before it.
  if (!state->sign_in_window_opened.load()) return true;
  if (!state->try_begin_sign_in()) return true;  // a sign-in step runs: it decides
  state->end_sign_in();
  if (startup_login::show_main_window(app)) {
    state->startup_sign_in_active.store(false);
    state->sign_in_window_opened.store(false);
  }
  return true;
}

}  // namespace

void note_window_focused(const std::string& label, const std::function<void()>& then) {
  std::lock_guard lock(focus_mutex());
  focused_label() = label;
  if (then) then();
}

void note_window_destroyed(const std::string& label, const std::function<void()>& then) {
  std::lock_guard lock(focus_mutex());
  if (focused_label() == label) focused_label().reset();
  if (then) then();
}

std::optional<std::string> last_focused_window_label() {
  std::lock_guard lock(focus_mutex());
  return focused_label();
}

void restore_application_windows(shell::App& app) {
  // Posted rather than run inline: callers include D-Bus and tray callbacks that must return
  // before windows are mapped.
  app.main_thread().post([&app] {
    if (restore_for_startup_sign_in(app)) return;
    restore_every_window(app, last_focused_window_label());
  });
}

}  // namespace app::tray
