#pragma once
// The start-up sign-in: with no saved account the main window starts hidden and is revealed once
// a sign-in completed, failed or moved to the system browser, or by a watchdog after 20 seconds
// without a sign-in under way, so that the application never stays invisible.

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "base/runtime/clock.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::startup_login {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kNativeSignInWindowLabel = "auth-native-login";
inline constexpr std::string_view kOAuthWindowLabel = "oauth-matrix";
inline constexpr std::string_view kLoginCompletingEvent = "app:login-completing";
inline constexpr auto kWatchdogDelay = std::chrono::seconds(20);

// True exactly when the registry lists no account; a failed read logs a warning and is false.
bool requires_sign_in(
    const matrix_core::CoreResult<std::vector<matrix_core::account::AccountSummary>>& accounts);

// After the last account was logged out: the main window goes away while a sign-in is on its
// way (a sign-in window, or a sign-in in the browser), and stays otherwise.
void begin(commands::AppState& state);
// A sign-in completed: announce it while the main window was held back, then reveal it.
void complete(shell::App& app);
// A sign-in started from the hidden main window failed or was cancelled. Callable from any
// thread: the windows are reached from a job on the main thread.
void handle_error(commands::AppState& state, std::string_view window_label,
                  const matrix_core::CoreError& error);
// On the main thread, once the system browser shows the sign-in: nothing of the application
// would be on screen, so a main window held back for the sign-in is revealed now, where the
// user sees the wait and can cancel it.
void reveal_for_browser(shell::App& app);

// The user signed out on purpose: until the next sign-in completes, no start and no page begins
// a sign-in by itself, so a browser that still holds the provider's session does not sign the
// user straight back in. Kept in the settings store ("signedOutByUser"), which the start-up
// reads before the main window is made; a store that cannot be read counts as no mark.
inline constexpr std::string_view kSignedOutByUserKey = "signedOutByUser";
bool signed_out_by_user(shell::App& app);
// Writes or clears the mark; saved before it returns.
matrix_core::CoreResult<void> remember_sign_out_by_user(shell::App& app, bool signed_out);

// The native sign-in window, else the OAuth window, when one exists.
std::shared_ptr<shell::Window> sign_in_window(shell::App& app);
// Shows, unminimises and focuses the main window; false (and a warning) when it cannot.
bool show_main_window(shell::App& app);
// Starts the watchdog on the application's runtime and returns at once.
void spawn_sign_in_watchdog(shell::App& app);
// The same on `clock` (a test's virtual clock).
void spawn_sign_in_watchdog(shell::App& app, base::Clock& clock);

}  // namespace app::startup_login
