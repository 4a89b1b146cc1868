/*
 * Restores and reports the login state, and holds the helpers that the other session commands
 * share: reaching the state and core, clearing meeting data, closing secondary windows and keeping
 * analytics in step with the active account. A command starts with context_of, awaits the core,
 * and on a session change brings analytics in line before it answers with the login state.
 * Registration also pulls in the configuration, sign-in and account switching commands.
 */
#include "app/commands/session_commands.hpp"

#include <algorithm>

#include "app/commands/meeting_state.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "commands/session_commands_parts.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/session_restore.hpp"

namespace app::commands {
namespace session_parts {

// Both failures are already turned into the error text a command answers with, so callers hand
// context.error() on unchanged.
std::expected<Context, std::string> context_of(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return Context{*state, **core};
}

std::shared_ptr<analytics::AnalyticsManager> analytics_of(shell::App& app) {
  return app.state<analytics::AnalyticsManager>();
}

// The state is taken by reference, so the caller must keep it alive until the task ends, as
// matrix_restore_session does with its local result. Without a session the analytics configuration
// is cleared, so that the collector of an earlier account is not kept.
base::Task<void> follow_in_analytics(shell::App& app, matrix_core::MatrixCore core,
                                     const matrix_core::LoginStateDto& state) {
  if (state.has_session) {
    auto configure = configure_analytics_for_active_session(app, std::move(core));
    co_await std::move(configure);
  } else if (auto analytics = analytics_of(app)) {
    analytics->clear_configuration();
  }
}

std::string login_state_json(const matrix_core::LoginStateDto& state) {
  return base::json::to_json(state);
}

// The stored data is cleared at once on the calling thread, while the invitation window is
// refreshed later on the main thread. The posted work holds its own copy of the invitations handle
// but only a reference to the app, which must outlive it.
void reset_meeting_state(shell::App& app, const AppState& state) {
  if (state.meeting) state.meeting->clear();
  if (auto invitations = state.meeting_invitations) {
    invitations->clear();
    app.main_thread().post(
        [&app, invitations] { refresh_meeting_invitation_window(app, *invitations); });
  }
}

}  // namespace session_parts

namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using namespace session_parts;

constexpr std::string_view kTarget = "app::session_commands";
constexpr std::string_view kMainWindow = "main";

// --- commands ---

base::Task<Outcome> matrix_restore_session(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto restore = matrix_core::accounts::restore_session_with_mode(
      context->core, matrix_core::accounts::SessionRestoreMode::Full);
  auto restored = co_await std::move(restore);
  if (!restored) co_return core_failure(restored.error());
  // Analytics are settled before the login state is returned, so the front end gets its answer
  // only after that step.
  auto follow = follow_in_analytics(call->app, context->core, *restored);
  co_await std::move(follow);
  co_return login_state_json(*restored);
}

// Only reads the state: unlike a restore, it leaves analytics alone.
base::Task<Outcome> matrix_get_login_state(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto read = matrix_core::accounts::login_state(context->core);
  auto state = co_await std::move(read);
  co_return ipc::core_outcome(state, login_state_json);
}

}  // namespace

// Refuses plain http except for hosts on this computer: over http, localhost passes and
// example.org gets the invalid argument error. Input that cannot be normalized fails with the
// normalizer's own error.
CoreResult<void> check_homeserver_scheme(std::string_view typed) {
  auto normalized = matrix_core::accounts::normalize_homeserver_input(typed);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  auto url = base::url::Url::parse(*normalized);
  // Only the http scheme is judged here. Text that does not parse as a URL also returns success,
  // so success does not mean that the address is usable.
  if (!url || url->scheme() != "http") return {};
  const std::string_view host = url->hostname();
  if (host == "localhost" || host == "[::1]" || host.starts_with("127.")) return {};
  return std::unexpected(
      CoreError::invalid_argument("homeserver must use https unless it runs on this computer"));
}

void close_secondary_windows_except(shell::App& app, std::span<const std::string_view> keep) {
  // The labels are copied into strings of their own because the posted work may run after the
  // caller's views have ended. For the same reason the windows may still be open when this
  // function returns.
  std::vector<std::string> kept(keep.begin(), keep.end());
  app.main_thread().post([&app, kept = std::move(kept)] {
    for (const std::string& label : app.window_labels()) {
      if (label == kMainWindow || std::ranges::find(kept, label) != kept.end()) continue;
      auto window = app.window(label);
      if (!window) continue;
      // A window that will not close is logged and the loop goes on, so one failure does not keep
      // the others open.
      if (auto closed = window->close(); !closed) {
        base::log::warn(kTarget, "failed to close secondary window",
                        {{"label", label}, {"error", closed.error().message}});
      }
    }
  });
}

base::Task<void> configure_analytics_for_active_session(shell::App& app,
                                                        matrix_core::MatrixCore core) {
  auto analytics = analytics_of(app);
  // Without a registered manager there is nothing to configure, and the configuration is not even
  // read.
  if (!analytics) co_return;
  auto configure = configure_analytics_for_active_session(std::move(core), std::move(analytics));
  co_await std::move(configure);
}

// The manager must not be null, as it is used unchecked. Holding it as a shared pointer keeps it
// alive while the configuration is being read.
base::Task<void> configure_analytics_for_active_session(
    matrix_core::MatrixCore core, std::shared_ptr<analytics::AnalyticsManager> analytics) {
  auto read = matrix_core::accounts::effective_tamsi_config(std::move(core));
  auto config = co_await std::move(read);
  if (!config) {
    base::log::warn(kTarget, "failed to configure analytics for active session",
                    {{"error", config.error().display()}});
    // Clearing on failure keeps events from going on under the configuration of the account that
    // was active before.
    analytics->clear_configuration();
    co_return;
  }
  // A missing analytics section and a section without a base URL both arrive as nullopt.
  analytics->configure(config->analytics ? config->analytics->base_url : std::nullopt);
}

void register_session_commands(ipc::CommandTable& table) {
  table.add_async("matrix_restore_session", matrix_restore_session);
  table.add_async("matrix_get_login_state", matrix_get_login_state);
  session_parts::register_config_commands(table);
  session_parts::register_sign_in_commands(table);
  session_parts::register_account_switch_commands(table);
}

}  // namespace app::commands
