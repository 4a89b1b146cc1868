#pragma once
// What the session command files share: how a command reaches the state and the core, the
// analytics manager when one runs, and the registration of each file's commands.

#include <memory>
#include <string>

#include "analytics/analytics.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace app::commands::session_parts {

using app::commands::core_failure;
using app::commands::core_reply;

// The state and a handle of its core, or the command's failure.
struct Context {
  std::shared_ptr<AppState> state;
  matrix_core::MatrixCore core;
};
std::expected<Context, std::string> context_of(const ipc::Call& call);

// The analytics manager, or null when the application runs without one.
std::shared_ptr<analytics::AnalyticsManager> analytics_of(shell::App& app);

// Analytics follow the login state: the active account's collector, or none without a session.
base::Task<void> follow_in_analytics(shell::App& app, matrix_core::MatrixCore core,
                                     const matrix_core::LoginStateDto& state);

// What the application keeps for the signed-in account and drops when it changes: the meeting
// window state and the pending meeting invitations (their popup follows on the main thread).
void reset_meeting_state(shell::App& app, const AppState& state);
// The meeting window state reset (the open meeting, its code, a creation being made).
void clear_meeting_window_state(const AppState& state);
// The pending meeting invitations cleared, and their window told (it closes when none is left).
void clear_meeting_invitations(shell::App& app, const AppState& state);
// A meeting link kept for after a sign-in belongs to the account it came to, not to the next.
void drop_pending_meeting_join(const AppState& state);

// The homeserver discovery and the application configuration (session_config_commands.cpp).
void register_config_commands(ipc::CommandTable& table);
void register_sign_in_commands(ipc::CommandTable& table);
void register_account_switch_commands(ipc::CommandTable& table);

}  // namespace app::commands::session_parts
