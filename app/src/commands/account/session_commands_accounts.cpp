// Moving between saved accounts and taking them out: switching the active account, removing an
// inactive one (its session ended at its homeserver unless only the local copy goes), and
// removing the active account once its session is gone.

#include "app/commands/account/session_commands.hpp"
#include "app/commands/account/session_commands_parts.hpp"
#include "app/commands/account/session_contract.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/signin/oidc_sign_in.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/login_state.hpp"

namespace app::commands::session_parts {
namespace {

using ipc::Call;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;
using matrix_core::CoreError;
using matrix_core::LoginStateDto;

// Meeting and minutes state is cleared and the secondary windows are told to close before the
// switch is tried, so a failed switch does not bring them back.
base::Task<Reply<LoginStateDto>> matrix_switch_account(std::shared_ptr<Call> call,
                                                       AccountRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  shell::App& app = call->app;
  drop_pending_meeting_join(*context->state);
  clear_meeting_window_state(*context->state);
  clear_minutes_sessions(app);
  clear_meeting_invitations(app, *context->state);
  close_secondary_windows_except(app);
  auto run = matrix_core::accounts::switch_account(context->core, request.account_id);
  auto switched = co_await std::move(run);
  if (!switched) {
    // The windows show whichever account stayed active.
    auto read = matrix_core::accounts::login_state(context->core);
    // The event is sent only if this read succeeds; the caller gets the switch's own error either
    // way.
    if (auto current = co_await std::move(read)) signin::emit_session_changed(app, *current);
    co_return core_failure(switched.error());
  }
  // Analytics is configured for the new account before the windows hear of the change. The event
  // and the session test both read `switched`, so it is moved out last.
  auto configure = configure_analytics_for_active_session(app, context->core);
  co_await std::move(configure);
  signin::emit_session_changed(app, *switched);
  if (switched->has_session) spawn_avatar_sync(context->core);
  co_return std::move(*switched);
}

// Unlike the switch, this leaves windows and meeting state alone and sends no session event; the
// core's answer is passed on as it is.
base::Task<Reply<void>> matrix_remove_account(std::shared_ptr<Call> call,
                                              RemoveAccountRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto run =
      matrix_core::accounts::remove_account(context->core, request.account_id, request.local_only);
  co_return core_reply(co_await std::move(run));
}

// Discards the active account only when the core holds no client for it, then announces the login
// state that results.
base::Task<Reply<LoginStateDto>> matrix_remove_logged_out_account(std::shared_ptr<Call> call,
                                                                  ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  shell::App& app = call->app;
  drop_pending_meeting_join(*context->state);
  reset_meeting_state(app, *context->state);
  close_secondary_windows_except(app);
  // Starts as the refusal, and only the discard below replaces it. With a client present the
  // discard is skipped and this error is what the caller gets.
  matrix_core::CoreResult<LoginStateDto> after =
      std::unexpected(CoreError::invalid_argument("sign out before removing an active session"));
  {
    // Held over both the test and the discard, so no other holder of the account lock can change
    // the account between them. It is released at the end of the block, before analytics is
    // awaited.
    auto lifecycle = co_await context->core.account_lock().lock();
    bool active = false;
    {
      // The inner lock covers just the reading of the client pointer; the result is copied out so
      // the lock is not held while the discard is awaited.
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
  // Closes again, since the first call listed only the windows open at that moment and others may
  // have opened during the awaits. The event follows, so it is sent after this second close is
  // queued.
  close_secondary_windows_except(app);
  signin::emit_session_changed(app, *after);
  co_return std::move(*after);
}

}  // namespace

void register_account_switch_commands(ipc::CommandTable& table) {
  table.add(kSwitchAccount, matrix_switch_account);
  table.add(kRemoveAccount, matrix_remove_account);
  table.add(kRemoveLoggedOutAccount, matrix_remove_logged_out_account);
}

}  // namespace app::commands::session_parts
