#include "app/signin/oidc_sign_in.hpp"

#include "app/signin/startup_login.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/sso_login.hpp"

namespace app::signin {
namespace {

constexpr std::string_view kTarget = "app::account_settings";

using matrix_core::CoreError;
using matrix_core::CoreResult;
using matrix_core::LoginStateDto;

base::json::Value optional_text(const std::optional<std::string>& text) {
  return text ? base::json::Value(*text) : base::json::Value();
}

// Gives the sign-in permit back however the run ends.
struct PermitGuard {
  std::shared_ptr<commands::AppState> state;
  ~PermitGuard() { state->end_sign_in(); }
};

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

base::Task<CoreResult<std::string>> wait_for_callback(
    base::oneshot::Receiver<commands::CallbackSlot::Result> receiver) {
  // Named tasks: GCC 12 destroys temporaries of a co_await expression twice.
  auto recv = receiver.recv();
  auto wait = base::timeout(kBrowserWaitLimit, std::move(recv));
  auto waited = co_await std::move(wait);
  if (!waited) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
  if (!*waited) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
  co_return std::move(**waited);
}

}  // namespace

base::json::Value login_state_value(const LoginStateDto& state) {
  return base::json::Value::object({{"hasSession", state.has_session},
                                    {"userId", optional_text(state.user_id)},
                                    {"displayName", optional_text(state.display_name)},
                                    {"emailAddress", optional_text(state.email)},
                                    {"avatarUrl", optional_text(state.avatar_url)},
                                    {"homeserver", optional_text(state.homeserver)}});
}

void emit_session_changed(shell::App& app, const LoginStateDto& state) {
  (void)app.emit(kSessionChangedEvent, login_state_value(state).to_string());
}

base::Task<CoreResult<LoginStateDto>> matrix_start_oidc_login_inner(
    std::shared_ptr<commands::AppState> state, matrix_core::MatrixCore core, std::string homeserver,
    bool new_account) {
  const auto started_at = std::chrono::steady_clock::now();
  if (!state->try_begin_sign_in()) {
    co_return std::unexpected(CoreError::other("A sign-in is already in progress"));
  }
  PermitGuard permit{state};
  shell::App& app = state->app_handle;

  auto start_task = matrix_core::accounts::start_sso_login(
      core, homeserver, matrix_core::accounts::oauth_redirect_url(), new_account);
  auto started = co_await std::move(start_task);
  if (!started) co_return std::unexpected(std::move(started.error()));

  auto discard = [&]() -> base::Task<void> {
    auto task = matrix_core::accounts::discard_pending_sso_login(core);
    co_await std::move(task);
  };

  // The slot is armed before the browser opens, so that a fast way back is not lost.
  auto receiver = state->oauth_callback->arm();
  std::string authorization = started->authorization_url;
  auto open_browser = [&app, authorization] { return app.open_url(authorization); };
  auto open = base::on_main(app.main_thread(), std::move(open_browser));
  auto opened = co_await std::move(open);
  if (!opened) {
    state->oauth_callback->deliver(std::unexpected(CoreError(CoreError::Kind::LoginCancelled)));
    auto d = discard();
    co_await std::move(d);
    co_return std::unexpected(CoreError::other("open oauth window: " + opened.error().message));
  }
  auto wait = wait_for_callback(std::move(receiver));
  auto callback = co_await std::move(wait);
  if (!callback) {
    auto d = discard();
    co_await std::move(d);
    co_return std::unexpected(std::move(callback.error()));
  }
  base::log::info(kTarget, "login callback received",
                  {{"elapsed_ms", elapsed_ms(started_at)}, {"path", "oauth"}});

  auto hook = [&app, started_at] {
    base::log::info(kTarget, "login committed; revealing the main window",
                    {{"elapsed_ms", elapsed_ms(started_at)}});
    app.main_thread().post([&app] { startup_login::complete(app); });
  };
  auto complete = matrix_core::accounts::complete_oidc_login_with_cancellation_and_hook(
      core, std::move(*callback), std::nullopt, nullptr, hook);
  auto completed = co_await std::move(complete);

  if (!completed && completed.error().kind() == CoreError::Kind::AccountAlreadySaved) {
    auto d = discard();
    co_await std::move(d);
    const std::string account_id = completed.error().text();
    base::log::info(kTarget, "sign-in matched a saved account; switching to it",
                    {{"account_id", account_id}, {"elapsed_ms", elapsed_ms(started_at)}});
    auto switch_task = matrix_core::accounts::switch_account(core, account_id);
    auto switched = co_await std::move(switch_task);
    if (switched) {
      emit_session_changed(app, *switched);
      co_return std::move(*switched);
    }
    base::log::warn(kTarget, "switching to the saved account failed",
                    {{"error", switched.error().display()}, {"account_id", account_id}});
    auto read = matrix_core::accounts::login_state(core);
    if (auto current = co_await std::move(read)) emit_session_changed(app, *current);
    co_return std::unexpected(CoreError(CoreError::Kind::AccountSwitchFailed));
  }
  if (!completed) {
    auto d = discard();
    co_await std::move(d);
  }
  base::log::info(kTarget, "login command finished", {{"elapsed_ms", elapsed_ms(started_at)}});
  if (completed) emit_session_changed(app, *completed);
  co_return completed;
}

}  // namespace app::signin
