#pragma once
// The commands of the signed-in account's lifecycle: restoring the stored session and reading
// who is signed in, finding out what lies behind a typed homeserver, signing in (the system
// browser's single sign-on, or a callback address the front end received), signing out,
// switching between saved accounts and removing them.
//
// Every change of the signed-in account follows one sequence: the auxiliary windows are closed,
// the core changes the account, usage analytics are pointed at the new account's collector (or
// cleared) and every window hears "matrix:session-changed" with the new login state.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "shell/api/app.hpp"

namespace analytics {
class AnalyticsManager;
}  // namespace analytics

namespace app::commands {

void register_session_commands(ipc::CommandTable& table);

// Asks every window but "main" and those labelled exactly as one of `keep` to close, on the main
// thread after this returns; a window that refuses is logged and left open.
void close_secondary_windows_except(shell::App& app, std::span<const std::string_view> keep = {});

// Starts, without waiting for it, the one-time copy of the signed-in user's upstream avatar to
// the profile; a failure is only logged ("avatar sync did not complete").
void spawn_avatar_sync(matrix_core::MatrixCore core);

// Points usage analytics at the collector that the active account's homeserver publishes in its
// application configuration, or at none; clears the configuration when no account is active.
base::Task<void> configure_analytics_for_active_session(shell::App& app,
                                                        matrix_core::MatrixCore core);
// The same for a given analytics manager; the start-up restore calls it before any window asks,
// with the warning of its own for a configuration that cannot be read, logged under its own
// target.
inline constexpr std::string_view kAnalyticsNotConfigured =
    "failed to configure analytics for active session";
inline constexpr std::string_view kAnalyticsNotConfiguredAfterRestore =
    "failed to configure analytics after session restore";
inline constexpr std::string_view kSessionCommandsLogTarget = "app::session_commands";
base::Task<void> configure_analytics_for_active_session(
    matrix_core::MatrixCore core, std::shared_ptr<analytics::AnalyticsManager> analytics,
    std::string_view warning = kAnalyticsNotConfigured,
    std::string_view log_target = kSessionCommandsLogTarget);

// A typed homeserver that may be used: plain http only for a loopback host.
matrix_core::CoreResult<void> check_homeserver_scheme(std::string_view typed);

}  // namespace app::commands
