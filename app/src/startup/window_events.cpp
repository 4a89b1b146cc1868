#include "app/startup/window_events.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/windows/auxiliary_window_tracking.hpp"
#include "app/events/events.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/tray/tray.hpp"
#include "app/windows/edit_targets.hpp"
#include "app/windows/window_pin.hpp"
#include "base/log/log.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::startup {
namespace {

using shell::WindowEventKind;

constexpr std::string_view kMainLabel = "main";

// Runs `job` on the main thread and answers its result; nothing when the job was dropped without
// running (the main loop is gone).
template <class T>
base::Task<std::optional<T>> on_main_thread(shell::App& app, std::function<T()> job) {
  auto [sender, receiver] = base::oneshot::channel<T>();
  app.main_thread().post(
      [job = std::move(job), answer = std::make_shared<base::oneshot::Sender<T>>(std::move(sender))] {
        (void)answer->send(job());
      });
  auto receiving = receiver.recv();
  auto answered = co_await std::move(receiving);
  if (!answered) co_return std::nullopt;
  co_return std::move(*answered);
}

void track_auxiliary_window(shell::App& app, const shell::WindowEvent& event) {
  if (!window_pin::is_pinnable_window_label(event.label)) return;
  auto tracking = app.state<AuxiliaryWindowTracking>();
  if (!tracking) return;
  switch (event.kind) {
    case WindowEventKind::Resized:
    case WindowEventKind::Moved: {
      auto window = app.window(event.label);
      if (!window) return;
      auto geometry = commands::read_window_geometry(*window);
      if (!geometry) return;
      std::lock_guard lock(tracking->geometry_mutex);
      tracking->geometries[event.label] = *geometry;
      return;
    }
    case WindowEventKind::CloseRequested: {
      auto window = app.window(event.label);
      commands::save_window_state_contexts(app, window.get(), event.label, /*live=*/true);
      return;
    }
    case WindowEventKind::Destroyed: {
      commands::save_window_state_contexts(app, nullptr, event.label, /*live=*/false);
      std::lock_guard lock(tracking->geometry_mutex);
      tracking->geometries.erase(event.label);
      return;
    }
    default:
      return;
  }
}

void follow_focus_and_devtools(shell::App& app, const shell::WindowEvent& event) {
  // The edit-target registry changes with the last focused label, under its lock: the label
  // first, then the registry.
  if (event.kind == WindowEventKind::Focused && event.focused) {
    tray::note_window_focused(event.label, [&] {
      if (auto window = app.window(event.label)) menu::register_webview_edit_targets(*window);
    });
  } else if (event.kind == WindowEventKind::Destroyed) {
    tray::note_window_destroyed(event.label,
                                [&] { menu::forget_webview_edit_target(event.label); });
  }
  if (event.kind != WindowEventKind::CloseRequested) return;
  if (event.label == "tamsi-meeting" || event.label == "media-preview") return;
  auto window = app.window(event.label);
  if (window && window->is_devtools_open().value_or(false)) (void)window->close_devtools();
}

// A window's page hears when the window itself gains or loses the focus: its own focus events
// follow the focus inside the page too (a blur when a frame of the page takes it).
void tell_page_of_focus(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != WindowEventKind::Focused) return;
  auto window = app.window(event.label);
  if (!window) return;
  if (auto r = window->emit(events::kWindowFocusChanged, event.focused ? "true" : "false"); !r) {
    base::log::debug(base::log::targets::kApp, "failed to tell a page of its window's focus",
                     {{"label", event.label}, {"error", r.error().message}});
  }
}

void hold_exit_for_recording(shell::App& app, const shell::RunEvent& event) {
  auto state = app.state<commands::AppState>();
  auto recording = app.state<ExitRecording>();
  if (!state || !recording) return;
  if (state->exit_confirmed->load() || !recording->is_active()) return;
  if (auto minutes = app.window(kMinutesWindowLabel)) {
    event.prevent_exit();
    // Application-wide: the Minutes page is the one that answers.
    (void)app.emit(events::kMinutesExitRequested, "null");
    // The quit may come from another window, the tray or the keyboard: the window that asks
    // comes to the front, or the question would wait unseen behind the window quit from.
    if (auto r = tray::activate_window(*minutes); !r) {
      base::log::warn(base::log::targets::kApp, "failed to bring the Minutes window forward",
                      {{"error", r.error().message}});
    }
    return;
  }
  // Nobody can be asked: the recording ends and is kept, and the application quits (this quit
  // goes ahead, and any later one passes at once).
  recording->shutdown();
  state->exit_confirmed->store(true);
  app.exit(0);
}

// Closing the Minutes window while a recording runs would take the recording's page away: the
// close waits, and the page asks whether the recording goes on in the background or stops. Either
// answer destroys the window itself; a confirmed exit lets the close through.
void hold_minutes_close_for_recording(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested || event.label != kMinutesWindowLabel) return;
  auto state = app.state<commands::AppState>();
  auto recording = app.state<ExitRecording>();
  if (!state || !recording) return;
  if (state->exit_confirmed->load() || !recording->is_active()) return;
  event.prevent_close();
  (void)app.emit_to(kMinutesWindowLabel, events::kMinutesCloseRequested, "null");
}

// The user never closes the main window: it hides and the application stays in the tray. Its
// place is written at once, so that a session that ends without a quit still keeps it. Where the
// desktop shows no tray, nothing would lead back to a hidden window: closing it quits instead.
void hide_main_window_on_close(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested || event.label != kMainLabel) return;
  auto main = app.window(event.label);
  if (!main) return;
  event.prevent_close();
  if (!app.tray_shown_by_desktop()) {
    app.exit(0);
    return;
  }
  commands::save_main_window_monitor_name(app);
  if (main->is_fullscreen().value_or(false)) {
    // It needs a while to leave full screen before it can hide.
    (void)main->set_fullscreen(false);
    if (auto runtime = app.state<base::Runtime>()) {
      base::spawn(*runtime, hide_main_window_after_fullscreen_close(app, base::SystemClock::instance()))
          .detach();
      return;
    }
  }
  (void)main->hide();
}

}  // namespace

void handle_run_event(shell::App& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested:
      hold_exit_for_recording(app, event);
      return;
    case shell::RunEvent::Kind::Exit:
      // Where the main window and the auxiliary windows still open are, for the next start.
      commands::save_main_window_monitor_name(app);
      for (const std::string& label : app.window_labels()) {
        if (!window_pin::is_pinnable_window_label(label)) continue;
        if (auto window = app.window(label)) {
          commands::save_window_state_contexts(app, window.get(), label, /*live=*/true);
        }
      }
      if (auto recording = app.state<ExitRecording>()) recording->shutdown();
      return;
    case shell::RunEvent::Kind::Reopen:
      tray::restore_application_windows(app);
      return;
    default:
      return;
  }
}

void handle_window_event(shell::App& app, const shell::WindowEvent& event) {
  hold_minutes_close_for_recording(app, event);
  track_auxiliary_window(app, event);
  follow_focus_and_devtools(app, event);
  tell_page_of_focus(app, event);
  hide_main_window_on_close(app, event);
}

std::optional<std::string> last_focused_window_label() { return tray::last_focused_window_label(); }

base::Task<void> hide_main_window_after_fullscreen_close(shell::App& app, base::Clock& clock) {
  for (auto delay : {std::chrono::milliseconds(700), std::chrono::milliseconds(300),
                     std::chrono::milliseconds(500)}) {
    co_await clock.sleep_for(delay);
    auto hiding = on_main_thread<base::Unit>(app, [&app] {
      if (auto main = app.window(kMainLabel)) {
        if (auto r = main->hide(); !r) {
          base::log::warn(base::log::targets::kApp,
                          "failed to hide main window after fullscreen close",
                          {{"error", r.error().message}});
        }
      }
      return base::Unit{};
    });
    if (!co_await std::move(hiding)) {
      base::log::warn(base::log::targets::kApp,
                      "failed to schedule main window hide after fullscreen close",
                      {{"error", "the main thread dropped the job before it ran"}});
    }
    // A window still leaving full screen may ignore the hide: it is tried again until it is gone.
    // A question that fails counts as "still visible".
    auto asking = on_main_thread<bool>(app, [&app] {
      auto main = app.window(kMainLabel);
      return main && main->is_visible().value_or(true);
    });
    if (auto visible = co_await std::move(asking); visible && !*visible) co_return;
  }
}

}  // namespace app::startup
