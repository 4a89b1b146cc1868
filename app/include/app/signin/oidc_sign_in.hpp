#pragma once
// The body of the sign-in command: the core starts single sign-on, the system browser (the
// shell's opener, xdg-open) shows the homeserver's sign-in page, and the browser comes back to
// the application's callback address as a deep link into the login slot; the core then completes
// the login, and a user who is already a saved account is switched to instead.

#include <chrono>
#include <memory>
#include <string>

#include "app/commands/core/app_state.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace app::signin {

inline constexpr std::string_view kSessionChangedEvent = "matrix:session-changed";
// How long a sign-in waits for the browser to come back. The browser gives no sign when the user
// gives up, so without a limit one abandoned sign-in would refuse every later one.
inline constexpr auto kBrowserWaitLimit = std::chrono::minutes(10);

// Tells every window who is signed in now: the login state, its keys in their fixed order.
void emit_session_changed(shell::App& app, const matrix_core::LoginStateDto& state);

// What a sign-in that ended as `signed_in` reports, and tells every window when `emit`: that
// state while its account is still the active one, the login state now once a sign-out (or another
// account) came in between, so that a late answer or event does not bring back a session that is
// gone. Read and told under the account lock: a sign-out that follows tells its own state after.
base::Task<matrix_core::CoreResult<matrix_core::LoginStateDto>> settle_sign_in(
    shell::App& app, matrix_core::MatrixCore core, matrix_core::LoginStateDto signed_in, bool emit);

// The user gives up the sign-in that waits for the browser: its wait ends at once with
// LoginCancelled and it discards its pending login; a cancellation before the browser opened
// keeps the browser shut. Without a running sign-in nothing happens.
void cancel_oidc_login(commands::AppState& state);

// Right after a sign-in's session was committed, on the main thread: the main window is revealed
// (`startup_login::complete`) and the sign-in window goes.
void reveal_after_commit(shell::App& app);

base::Task<matrix_core::CoreResult<matrix_core::LoginStateDto>> matrix_start_oidc_login_inner(
    std::shared_ptr<commands::AppState> state, matrix_core::MatrixCore core, std::string homeserver,
    bool new_account);

}  // namespace app::signin
