// Signing in and out: the single sign-on sign-in through the system browser (its body lives with
// the sign-in services), the completion from a callback address the front end received, the
// user's cancellation of the wait for the browser, and the logout with the identity provider's
// own logout after it.

#include <chrono>
#include <limits>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/account/session_commands_parts.hpp"
#include "app/commands/account/session_contract.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/signin/oidc_sign_in.hpp"
#include "app/signin/sso_logout.hpp"
#include "app/signin/startup_login.hpp"
#include "matrix_core/accounts/sso_login.hpp"

namespace app::commands::session_parts {
namespace {

using ipc::Call;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;
using matrix_core::CoreError;
using matrix_core::LoginStateDto;

std::uint64_t duration_ms(std::chrono::steady_clock::time_point since) {
  auto now = std::chrono::steady_clock::now();
  if (now < since) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  return static_cast<std::uint64_t>(ms);
}

std::string calling_label(const Call& call) {
  return call.request.window_label;
}

// The saved account the sign-in ended on, when it was one saved before and not the active one.
std::optional<std::string> switched_account(
    const std::vector<matrix_core::account::AccountSummary>& before,
    const matrix_core::CoreResult<std::vector<matrix_core::account::AccountSummary>>& after) {
  if (!after) return std::nullopt;
  auto active = std::ranges::find_if(*after, [](const auto& a) { return a.is_active; });
  if (active == after->end()) return std::nullopt;
  for (const auto& earlier : before) {
    if (earlier.id == active->id) {
      if (earlier.is_active) return std::nullopt;
      return active->id;
    }
  }
  return std::nullopt;
}

void record_success(shell::App& app, std::chrono::steady_clock::time_point since) {
  if (auto analytics = analytics_of(app)) {
    analytics->track("login_succeeded", {{"duration_ms", base::json::Value(duration_ms(since))}});
  }
}

void record_failure(shell::App& app, const CoreError& error) {
  if (auto analytics = analytics_of(app)) analytics->track_login_failed(error);
}

void clear_analytics(shell::App& app) {
  if (auto analytics = analytics_of(app)) analytics->clear_configuration();
}

base::Task<Reply<SignInAnswer>> matrix_start_oidc_login(std::shared_ptr<Call> call,
                                                        StartSignInRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  const auto started_at = std::chrono::steady_clock::now();
  shell::App& app = call->app;
  const std::string label = calling_label(*call);

  auto fail = [&](const CoreError& error) {
    record_failure(app, error);
    startup_login::handle_error(*context->state, label, error);
    return core_failure(error);
  };
  // A second start while one runs is refused by itself: the running sign-in, and a main window
  // held back for it, stay as they are.
  if (context->state->sign_in_lock.load()) {
    co_return core_failure(CoreError::other("A sign-in is already in progress"));
  }
  if (auto allowed = check_homeserver_scheme(request.homeserver); !allowed) co_return fail(allowed.error());

  auto before =
      context->core.accounts().value_or(std::vector<matrix_core::account::AccountSummary>{});
  auto run = signin::matrix_start_oidc_login_inner(context->state, context->core,
                                                   request.homeserver, request.new_account);
  auto signed_in = co_await std::move(run);
  if (!signed_in) co_return fail(signed_in.error());

  SignInAnswer out;
  static_cast<LoginStateDto&>(out) = std::move(*signed_in);
  if (out.has_session) {
    // The sign-in has already brought the application to the new account (its windows, meeting
    // state, session event, pending join and avatar sync).
    auto configure = configure_analytics_for_active_session(app, context->core);
    co_await std::move(configure);
    record_success(app, started_at);
    out.switched_account_id = switched_account(before, context->core.accounts());
    // What came above waits on the network: a sign-out meanwhile is not answered as signed in.
    auto settle = signin::settle_sign_in(app, context->core, out, /*emit=*/false);
    if (auto now = co_await std::move(settle)) static_cast<LoginStateDto&>(out) = std::move(*now);
  } else {
    clear_analytics(app);
  }
  co_return out;
}

base::Task<Reply<LoginStateDto>> matrix_complete_oidc_login(std::shared_ptr<Call> call,
                                                            CompleteSignInRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  const auto started_at = std::chrono::steady_clock::now();
  shell::App& app = call->app;

  auto hook = [&app] {
    app.main_thread().post([&app] { startup_login::complete(app); });
    close_secondary_windows_except(app);
  };
  auto complete = matrix_core::accounts::complete_oidc_login_with_cancellation_and_hook(
      context->core, request.callback_url, std::nullopt, nullptr, hook);
  auto completed = co_await std::move(complete);
  if (!completed) {
    startup_login::handle_error(*context->state, calling_label(*call), completed.error());
    record_failure(app, completed.error());
    co_return core_failure(completed.error());
  }
  if (completed->has_session) {
    auto configure = configure_analytics_for_active_session(app, context->core);
    co_await std::move(configure);
    reset_meeting_state(app, *context->state);
    close_secondary_windows_except(app);
    // What came above waits on the network: a sign-out meanwhile is not announced as signed in.
    auto settle = signin::settle_sign_in(app, context->core, *completed, /*emit=*/true);
    if (auto now = co_await std::move(settle)) *completed = std::move(*now);
    replay_pending_meeting_join(app);
    spawn_avatar_sync(context->core);
    record_success(app, started_at);
  } else {
    clear_analytics(app);
  }
  co_return std::move(*completed);
}

// The user gives up waiting for the browser: the running sign-in ends with LoginCancelled and
// answers that itself; this command answers null whether or not one ran.
Reply<void> matrix_cancel_oidc_login(Call& call, ipc::NoArgs) {
  auto context = context_of(call);
  if (!context) return std::unexpected(context.error());
  signin::cancel_oidc_login(*context->state);
  return {};
}

base::Task<Reply<void>> matrix_logout(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  shell::App& app = call->app;
  drop_pending_meeting_join(*context->state);
  clear_meeting_window_state(*context->state);
  clear_minutes_sessions(app);
  clear_meeting_invitations(app, *context->state);
  close_secondary_windows_except(app);
  auto run = signin::sign_out(context->state, context->core,
                              [&app](const LoginStateDto&) { clear_analytics(app); });
  co_return core_reply(co_await std::move(run));
}

Reply<bool> matrix_get_signed_out_by_user(Call& call, ipc::NoArgs) {
  return startup_login::signed_out_by_user(call.app);
}

}  // namespace

void register_sign_in_commands(ipc::CommandTable& table) {
  table.add(kStartOidcLogin, matrix_start_oidc_login);
  table.add(kCompleteOidcLogin, matrix_complete_oidc_login);
  table.add(kCancelOidcLogin, matrix_cancel_oidc_login);
  table.add(kLogout, matrix_logout);
  table.add(kGetSignedOutByUser, matrix_get_signed_out_by_user);
}

}  // namespace app::commands::session_parts
