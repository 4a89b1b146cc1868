/*
 * Holds the main window back while a sign-in begun at start-up runs, and brings it out once that
 * sign-in completes, fails, moves to the browser or stalls. startup_sign_in_active marks the hold:
 * begin() raises it, and the error, browser and watchdog paths leave the windows alone when they
 * find it down. These paths lower it only after the main window was shown or when the application
 * quits, so a failed attempt leaves the hold for a later one.
 */
#include "app/signin/startup_login.hpp"

#include "app/settings/settings.hpp"
#include "app/tray/restore_windows.hpp"
#include "base/log/log.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::startup_login {
namespace {

constexpr std::string_view kTarget = base::log::targets::kApp;

// Stops at the first failure, so focus is asked for only once the window is shown and unminimized;
// an error can therefore come from a window already visible.
shell::Result<void> activate(shell::Window& window) {
  if (auto r = window.show(); !r) return r;
  if (auto r = window.unminimize(); !r) return r;
  return window.focus();
}

// Lowers startup_sign_in_active first: a reader between the two stores then sees no hold, rather
// than a hold whose sign-in window was never opened.
void clear_flags(commands::AppState& state) {
  state.startup_sign_in_active.store(false);
  state.sign_in_window_opened.store(false);
}

// Runs detached and wakes once, so app and clock must outlive the delay.
base::Task<void> watchdog(shell::App* app, base::Clock* clock) {
  co_await clock->sleep_for(kWatchdogDelay);
  auto state = app->state<commands::AppState>();
  if (!state || !state->startup_sign_in_active.load()) co_return;
  // Window work belongs to the main thread.
  app->main_thread().post([app, state] {
    if (sign_in_window(*app)) return;         // the user is signing in
    if (!state->try_begin_sign_in()) return;  // a sign-in runs, for example in the browser
    // The claim only tested that no sign-in was running; giving it back lets the next one begin.
    state->end_sign_in();
    if (show_main_window(*app)) clear_flags(*state);
  });
}

void handle_error_on_main(shell::App& app, commands::AppState& state,
                          const matrix_core::CoreError& error) {
  if (!state.startup_sign_in_active.load()) return;
  if (error.kind() == matrix_core::CoreError::Kind::LoginCancelled) {
    base::log::info(kTarget, "hidden sign-in cancelled; quitting");
    clear_flags(state);
    app.exit(0);
    return;
  }
  // The hold stays up in this branch: the kept sign-in window goes on standing in for the main
  // one, and a later success or error is still handled.
  if (auto native = app.window(kNativeSignInWindowLabel); native && native->is_alive()) {
    base::log::warn(kTarget, "hidden sign-in failed; keeping the sign-in window",
                    {{"error", error.display()}});
    if (auto r = activate(*native); !r) {
      base::log::warn(kTarget, "failed to focus the sign-in window",
                      {{"focus_error", r.error().message}});
    }
    return;
  }
  base::log::warn(kTarget, "hidden sign-in failed; showing the main window",
                  {{"error", error.display()}});
  if (show_main_window(app)) clear_flags(state);
}

}  // namespace

// An unreadable registry answers false, so only a list that was read and is empty asks for a
// sign-in.
bool requires_sign_in(
    const matrix_core::CoreResult<std::vector<matrix_core::account::AccountSummary>>& accounts) {
  if (!accounts) {
    base::log::warn(kTarget, "failed to read the account registry",
                    {{"error", accounts.error().display()}});
    return false;
  }
  return accounts->empty();
}

void begin(commands::AppState& state) {
  // Reset before the hold is raised, so that no reader of the hold sees a mark left by an earlier
  // sign-in.
  state.sign_in_window_opened.store(false);
  state.startup_sign_in_active.store(true);
  shell::App& app = state.app_handle;
  app.main_thread().post([&app, held = app.state<commands::AppState>()] {
    // The main window is held back for a sign-in on its way. With none (the page starts its
    // automatic sign-in once only), hiding it would leave nothing of the application on screen
    // until the watchdog: it stays, with its sign-in page.
    if (held && !sign_in_window(app) && held->try_begin_sign_in()) {
      held->end_sign_in();
      // With the hold down, the watchdog started below wakes and does nothing.
      clear_flags(*held);
      return;
    }
    if (auto main = app.window(kMainWindowLabel)) {
      if (auto r = main->hide(); !r) {
        base::log::warn(kTarget, "failed to hide the main window for the sign-in",
                        {{"error", r.error().message}});
      }
    }
  });
  spawn_sign_in_watchdog(app);
}

std::shared_ptr<shell::Window> sign_in_window(shell::App& app) {
  for (std::string_view label : {kNativeSignInWindowLabel, kOAuthWindowLabel}) {
    if (auto window = app.window(label); window && window->is_alive()) return window;
  }
  return nullptr;
}

bool show_main_window(shell::App& app) {
  auto main = app.window(kMainWindowLabel);
  if (!main) {
    base::log::warn(kTarget, "main window is missing");
    return false;
  }
  if (auto r = activate(*main); !r) {
    base::log::warn(kTarget, "failed to show the main window", {{"error", r.error().message}});
    return false;
  }
  return true;
}

// Only the exact stored text true counts; a store that cannot be opened or a missing key means
// false.
bool signed_out_by_user(shell::App& app) {
  auto store = settings::open_store(app);
  if (!store) return false;
  auto text = (*store)->get(std::string(kSignedOutByUserKey));
  return text && *text == "true";
}

matrix_core::CoreResult<void> remember_sign_out_by_user(shell::App& app, bool signed_out) {
  auto store = settings::open_store(app);
  if (!store) return std::unexpected(store.error());
  std::optional<std::string> json;
  if (signed_out) json = "true";
  // Clearing a mark that is not there returns before any write, which spares complete() an update
  // of the store.
  if (!signed_out && !(*store)->get(std::string(kSignedOutByUserKey))) return {};
  auto saved = (*store)->update({{std::string(kSignedOutByUserKey), std::move(json)}});
  if (!saved) return std::unexpected(matrix_core::CoreError::storage(saved.error().message));
  return {};
}

void complete(shell::App& app) {
  // A sign-in went through: later starts may begin one by themselves again.
  if (auto cleared = remember_sign_out_by_user(app, false); !cleared) {
    base::log::warn(kTarget, "failed to clear the sign-out mark",
                    {{"error", cleared.error().display()}});
  }
  auto state = app.state<commands::AppState>();
  if (state && state->startup_sign_in_active.load() && app.window(kMainWindowLabel)) {
    if (auto r = app.emit(kLoginCompletingEvent, "null"); !r) {
      base::log::warn(kTarget, "failed to announce the completed sign-in",
                      {{"error", r.error().message}});
    }
  }
  bool shown = show_main_window(app);
  // Must come before the restore below: while the hold is up, that restore stops at the start-up
  // sign-in and leaves the other windows alone.
  if (state) clear_flags(*state);
  if (!shown) tray::restore_application_windows(app);
}

void handle_error(commands::AppState& state, std::string_view window_label,
                  const matrix_core::CoreError& error) {
  if (window_label != kMainWindowLabel) return;
  // Sign-ins end on runtime threads; windows are reached on the main thread only. The pending
  // flag is read there too, after any reveal queued before this error.
  shell::App& app = state.app_handle;
  auto held = app.state<commands::AppState>();
  if (!held) return;
  // The job may run after this call has returned, so it takes its own copy of the error and shares
  // the state.
  app.main_thread().post([&app, held, error] { handle_error_on_main(app, *held, error); });
}

// Once the main window is shown the hold ends, so an error the browser sign-in reports later moves
// no window.
void reveal_for_browser(shell::App& app) {
  auto state = app.state<commands::AppState>();
  if (!state || !state->startup_sign_in_active.load()) return;
  base::log::info(kTarget, "sign-in continues in the browser; showing the main window");
  if (show_main_window(app)) clear_flags(*state);
}

void spawn_sign_in_watchdog(shell::App& app) {
  spawn_sign_in_watchdog(app, base::SystemClock::instance());
}

void spawn_sign_in_watchdog(shell::App& app, base::Clock& clock) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return;
  base::spawn(*runtime, watchdog(&app, &clock)).detach();
}

}  // namespace app::startup_login
