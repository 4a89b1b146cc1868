/*
 * Gives the session commands their shared helpers: resolving a call to the application state and
 * its running core, keeping usage analytics in step with the account, clearing meeting state, and
 * starting the avatar sync. Analytics control runs from follow_in_analytics through the overload
 * that looks up the manager to the one that reads the configuration and then either configures or
 * clears the collector. The avatar sync runs detached, so its outcome reaches only the log. The
 * JSON code of the session contract's records is instantiated at the end.
 */
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/commands/core/meeting_state.hpp"
#include "app/commands/account/session_commands.hpp"
#include "app/commands/account/session_contract.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/client/avatar_sync/avatar_sync.hpp"
#include "app/commands/account/session_commands_parts.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"

namespace app::commands {
namespace {

using namespace session_parts;

constexpr std::string_view kTarget = kSessionCommandsLogTarget;

}  // namespace

namespace session_parts {

// The two failures travel differently: an absent application state becomes a plain text failure,
// while a core that is not running becomes the JSON form of its error.
std::expected<Context, std::string> context_of(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return Context{*state, **core};
}

// The manager can be null, so callers in this file test it before use.
std::shared_ptr<analytics::AnalyticsManager> analytics_of(shell::App& app) {
  return app.state<analytics::AnalyticsManager>();
}

// The coroutine holds `state` by reference, so the caller's object must still be alive when the
// body runs.
base::Task<void> follow_in_analytics(shell::App& app, matrix_core::MatrixCore core,
                                     const matrix_core::LoginStateDto& state) {
  if (state.has_session) {
    auto configure = configure_analytics_for_active_session(app, std::move(core));
    co_await std::move(configure);
  } else if (auto analytics = analytics_of(app)) {
    // Without a session there is no account whose configuration could name a collector.
    analytics->clear_configuration();
  }
}

// The list is emptied at once on the calling thread, but the window refresh is posted to the main
// thread. The posted lambda keeps its own copy of the invitations pointer and only a reference to
// `app`, so `app` must outlive the queued work while `state` need not.
void clear_meeting_invitations(shell::App& app, const AppState& state) {
  if (auto invitations = state.meeting_invitations) {
    invitations->clear();
    app.main_thread().post(
        [&app, invitations] { refresh_meeting_invitation_window(app, *invitations); });
  }
}

void clear_meeting_window_state(const AppState& state) {
  if (state.meeting) state.meeting->clear();
}

void reset_meeting_state(shell::App& app, const AppState& state) {
  clear_meeting_window_state(state);
  clear_meeting_invitations(app, state);
}

// Narrower than clear_meeting_window_state: only the pending join URL is dropped.
void drop_pending_meeting_join(const AppState& state) {
  if (state.meeting) state.meeting->clear_pending_join_url();
}

}  // namespace session_parts

namespace {

// A failed sync ends here as an info line, because the task is detached and no caller could
// receive the error.
base::Task<void> run_avatar_sync(matrix_core::MatrixCore core) {
  auto sync = matrix_core::client::avatar_sync::maybe_sync_tovra_avatar_on_startup(std::move(core));
  auto synced = co_await std::move(sync);
  if (!synced) {
    base::log::info(kTarget, "avatar sync did not complete", {{"error", synced.error().display()}});
  }
}

}  // namespace

void spawn_avatar_sync(matrix_core::MatrixCore core) {
  // The executor is fetched before the core is moved; inside the spawn call, the order of
  // evaluating the two arguments would not be fixed.
  auto executor = core.executor();
  base::spawn(executor, run_avatar_sync(std::move(core))).detach();
}

base::Task<void> configure_analytics_for_active_session(shell::App& app,
                                                        matrix_core::MatrixCore core) {
  auto analytics = analytics_of(app);
  // Without a manager the configuration is not even read.
  if (!analytics) co_return;
  auto configure = configure_analytics_for_active_session(std::move(core), std::move(analytics));
  co_await std::move(configure);
}

// `analytics` must not be null, since it is used unchecked. The two text views are read after the
// await, so the text behind them must live until the task ends.
base::Task<void> configure_analytics_for_active_session(
    matrix_core::MatrixCore core, std::shared_ptr<analytics::AnalyticsManager> analytics,
    std::string_view warning, std::string_view log_target) {
  auto read = matrix_core::accounts::effective_tamsi_config(std::move(core));
  auto config = co_await std::move(read);
  if (!config) {
    base::log::warn(log_target, warning, {{"error", config.error().display()}});
    analytics->clear_configuration();
    co_return;
  }
  // A configuration that was read but names no analytics passes an empty optional to configure,
  // whereas a failed read takes the clear_configuration path above.
  std::optional<std::string> collector;
  if (config->analytics) collector = config->analytics->base_url;
  analytics->configure(std::move(collector));
}

}  // namespace app::commands

// Explicit instantiations place the JSON members of these records in this object file, where other
// units can link to them.
template struct base::json::Record<app::commands::session_contract::AccountRequest>;
template struct base::json::Record<app::commands::session_contract::RemoveAccountRequest>;
template struct base::json::Record<app::commands::session_contract::StartSignInRequest>;
template struct base::json::Record<app::commands::session_contract::CompleteSignInRequest>;
template struct base::json::Record<app::commands::session_contract::HomeserverRequest>;
template struct base::json::Record<app::commands::session_contract::EnabledRequest>;
template struct base::json::Record<app::commands::session_contract::SignInAnswer>;
// Written only (the configuration it holds has no reader): the writer's members alone.
template void base::json::Record<app::commands::session_contract::DiscoveredHomeserver>::write(
    std::string&, const app::commands::session_contract::DiscoveredHomeserver&);
template void base::json::Record<app::commands::session_contract::DiscoveredHomeserver>::write_json(
    std::string&, const app::commands::session_contract::DiscoveredHomeserver&);
template void base::json::Record<app::commands::session_contract::DiscoveredHomeserver>::write_body(
    std::string&, const app::commands::session_contract::DiscoveredHomeserver&, bool&);
