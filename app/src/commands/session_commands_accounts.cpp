// Moving between saved accounts and taking them out: switching the active account, removing an
// inactive one (its session ended at its homeserver unless only the local copy goes), and
// removing the active account once its session is gone.

#include "app/commands/minutes_session_commands.hpp"
#include "app/commands/session_commands.hpp"
#include "app/signin/oidc_sign_in.hpp"
#include "commands/session_commands_parts.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/login_state.hpp"

namespace app::commands::session_parts {
namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;
using matrix_core::LoginStateDto;

// Arguments and context are checked before anything is torn down, so a malformed request changes
// nothing. After that, meeting state, minutes sessions and secondary windows are cleared before
// the switch starts, and a failed switch does not bring them back.
base::Task<Outcome> matrix_switch_account(std::shared_ptr<Call> call) {
  auto account_id = call->args.required<std::string>("accountId");
  if (!account_id) co_return ipc::fail_text(account_id.error());
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  shell::App& app = call->app;
  reset_meeting_state(app, *context->state);
  clear_minutes_sessions(app);
  close_secondary_windows_except(app);
  auto run = matrix_core::accounts::switch_account(context->core, *account_id);
  auto switched = co_await std::move(run);
  if (!switched) {
    // The windows show whichever account stayed active.
    auto read = matrix_core::accounts::login_state(context->core);
    // The state is read again because the failed result carries none. If this read fails too, no
    // event is sent, and the caller still gets the error of the switch.
    if (auto current = co_await std::move(read)) signin::emit_session_changed(app, *current);
    co_return core_failure(switched.error());
  }
  // Analytics follow the new account before the session change is announced, so listeners react
  // when the collector is already settled.
  auto configure = configure_analytics_for_active_session(app, context->core);
  co_await std::move(configure);
  signin::emit_session_changed(app, *switched);
  // Avatars are synchronised only when the account switched to has a session.
  if (switched->has_session) spawn_avatar_sync(context->core);
  co_return login_state_json(*switched);
}

// Unlike a switch, this resets no meeting state, closes no windows and announces no session
// change.
base::Task<Outcome> matrix_remove_account(std::shared_ptr<Call> call) {
  auto account_id = call->args.required<std::string>("accountId");
  if (!account_id) co_return ipc::fail_text(account_id.error());
  auto local_only = call->args.required<bool>("localOnly");
  if (!local_only) co_return ipc::fail_text(local_only.error());
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto run = matrix_core::accounts::remove_account(context->core, *account_id, *local_only);
  auto removed = co_await std::move(run);
  co_return ipc::core_outcome(removed);
}

base::Task<Outcome> matrix_remove_logged_out_account(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  shell::App& app = call->app;
  reset_meeting_state(app, *context->state);
  close_secondary_windows_except(app);
  // Starts out as the refusal and is replaced only when no client is found below, so an account
  // that is still signed in ends with this error.
  matrix_core::CoreResult<LoginStateDto> after =
      std::unexpected(CoreError::invalid_argument("sign out before removing an active session"));
  {
    // The account lock is held from the check to the end of the discard, so that no other holder
    // of it can change the account in between. The block ends before analytics and events are
    // handled, which run without the lock.
    auto lifecycle = co_await context->core.account_lock().lock();
    bool active = false;
    {
      // The inner lock covers just this read and is released before discard_active_account is
      // awaited.
      auto inner = co_await context->core.lock_inner();
      active = inner->client != nullptr;
    }
    if (!active) {
      auto discard = matrix_core::accounts::discard_active_account(context->core, false);
      after = co_await std::move(discard);
    }
  }
  if (!after) co_return core_failure(after.error());
  auto follow = follow_in_analytics(app, context->core, *after);
  co_await std::move(follow);
  // A second pass, for windows opened while the removal was being awaited.
  close_secondary_windows_except(app);
  signin::emit_session_changed(app, *after);
  co_return login_state_json(*after);
}

}  // namespace

void register_account_switch_commands(ipc::CommandTable& table) {
  table.add_async("matrix_switch_account", matrix_switch_account);
  table.add_async("matrix_remove_account", matrix_remove_account);
  table.add_async("matrix_remove_logged_out_account", matrix_remove_logged_out_account);
}

}  // namespace app::commands::session_parts
