#include "app/signin/oidc_sign_in.hpp"

#include <asio/this_coro.hpp>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/account/session_commands_parts.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "app/signin/native_login_session.hpp"
#include "app/signin/sso_logout.hpp"
#include "app/signin/startup_login.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "mxc/client/client.hpp"

namespace app::signin {
namespace {

constexpr std::string_view kTarget = "app::account_settings";

using matrix_core::CoreError;
using matrix_core::CoreResult;
using matrix_core::LoginStateDto;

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

// The way back of this sign-in. One that carries another state (a browser tab of an earlier
// sign-in, say) is not this sign-in's: it is passed over and the wait goes on until the same
// limit, so the pending login stays for the right one.
base::Task<CoreResult<std::string>> wait_for_callback(
    commands::OAuthCallbackSlot& slot,
    base::oneshot::Receiver<commands::OAuthCallbackSlot::Result> receiver,
    std::string expected_state) {
  const auto deadline = std::chrono::steady_clock::now() + kBrowserWaitLimit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = now < deadline ? deadline - now : std::chrono::steady_clock::duration::zero();
    // Named tasks (see "Coroutines and GCC 12" in docs/conventions.md).
    auto recv = receiver.recv();
    auto wait = base::timeout(left, std::move(recv));
    auto waited = co_await std::move(wait);
    if (!waited) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    if (!*waited) co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    if (**waited &&
        matrix_core::accounts::first_query_value(***waited, "state") != expected_state) {
      receiver = slot.arm();
      continue;
    }
    co_return std::move(**waited);
  }
}

constexpr auto kLogoutDiscoveryWait = std::chrono::seconds(2);

// The provider's logout address for a browser sign-in, through the homeserver's single sign-on
// redirect to the provider and the configuration it publishes; none when it has none.
base::Task<void> learn_logout_url(std::string authorization_url,
                                  base::oneshot::Sender<std::optional<std::string>> sender) {
  auto discover = discover_sso_logout_url_at_sign_in(std::move(authorization_url));
  auto found = co_await std::move(discover);
  (void)sender.send(std::move(found));
}

// A switch to a saved account keeps the settings window it was often made from.
constexpr std::string_view kKeptAfterSwitch[] = {"settings"};

// The application follows the account now signed in: the meeting state and invitations of the one
// before go, the secondary windows but `keep` close, the windows learn of the session, and a
// meeting join kept for after the sign-in and the avatar sync run.
base::Task<CoreResult<LoginStateDto>> refresh_after_sign_in(
    shell::App& app, commands::AppState& state, matrix_core::MatrixCore core,
    LoginStateDto signed_in, std::span<const std::string_view> keep) {
  commands::session_parts::reset_meeting_state(app, state);
  commands::close_secondary_windows_except(app, keep);
  auto settle = settle_sign_in(app, core, std::move(signed_in), /*emit=*/true);
  auto now = co_await std::move(settle);
  commands::replay_pending_meeting_join(app);
  commands::spawn_avatar_sync(core);
  co_return now;
}

bool matched_saved_account(const CoreResult<LoginStateDto>& completed) {
  return !completed && completed.error().kind() == CoreError::Kind::AccountAlreadySaved;
}

// What a completed run ends with, once its windows are closed: the signed-in account, a switch to
// the saved account the user turned out to be (its pending login already discarded), or the
// error.
base::Task<CoreResult<LoginStateDto>> finish_sign_in(
    shell::App& app, commands::AppState& state, matrix_core::MatrixCore core,
    CoreResult<LoginStateDto> completed, std::chrono::steady_clock::time_point started_at) {
  if (matched_saved_account(completed)) {
    const std::string account_id = completed.error().text();
    base::log::info(kTarget, "sign-in matched a saved account; switching to it",
                    {{"account_id", account_id}, {"elapsed_ms", elapsed_ms(started_at)}});
    auto switch_task = matrix_core::accounts::switch_account(core, account_id);
    auto switched = co_await std::move(switch_task);
    if (switched) {
      auto refresh =
          refresh_after_sign_in(app, state, core, std::move(*switched), kKeptAfterSwitch);
      co_return co_await std::move(refresh);
    }
    base::log::warn(kTarget, "switching to the saved account failed",
                    {{"error", switched.error().display()}, {"account_id", account_id}});
    auto read = matrix_core::accounts::login_state(core);
    if (auto current = co_await std::move(read)) emit_session_changed(app, *current);
    co_return std::unexpected(CoreError(CoreError::Kind::AccountSwitchFailed));
  }
  base::log::info(kTarget, "login command finished", {{"elapsed_ms", elapsed_ms(started_at)}});
  if (!completed) co_return completed;
  auto refresh = refresh_after_sign_in(app, state, core, std::move(*completed), {});
  co_return co_await std::move(refresh);
}

}  // namespace

void emit_session_changed(shell::App& app, const LoginStateDto& state) {
  (void)app.emit(kSessionChangedEvent, base::json::to_json(state));
  // The meeting-app reminders follow the account now signed in, whether or not the windows
  // could be told.
  commands::reload_app_reminder_settings(app);
}

base::Task<CoreResult<LoginStateDto>> settle_sign_in(shell::App& app, matrix_core::MatrixCore core,
                                                     LoginStateDto signed_in, bool emit) {
  auto lifecycle = co_await core.account_lock().lock();
  CoreResult<LoginStateDto> now = signed_in;
  if (signed_in.has_session) {
    auto taking = core.active_client();
    auto active = co_await std::move(taking);
    if (!active && active.error().kind() == CoreError::Kind::NotLoggedIn) {
      base::log::info(kTarget, "signed out again before the sign-in was reported");
      now = matrix_core::accounts::signed_out_login_state();
    } else if (active && active->client->user_id() != signed_in.user_id) {
      base::log::info(kTarget, "another account became active before the sign-in was reported");
      auto read = matrix_core::accounts::login_state(core);
      now = co_await std::move(read);
    }
  }
  if (emit && now) emit_session_changed(app, *now);
  co_return now;
}

void reveal_after_commit(shell::App& app) {
  startup_login::complete(app);
  // Destroyed rather than asked to close: the window refuses a close while its login is being
  // committed.
  if (auto native = app.window(kNativeLoginWindowLabel)) (void)native->destroy();
}

void cancel_oidc_login(commands::AppState& state) {
  const bool running = state.sign_in_lock.load();
  state.oauth_callback->cancel();
  base::log::info(kTarget, running ? "sign-in cancelled by the user" : "no sign-in to cancel");
}

base::Task<CoreResult<LoginStateDto>> matrix_start_oidc_login_inner(
    std::shared_ptr<commands::AppState> state, matrix_core::MatrixCore core, std::string homeserver,
    bool new_account) {
  const auto started_at = std::chrono::steady_clock::now();
  if (!state->try_begin_sign_in()) {
    co_return std::unexpected(CoreError::other("A sign-in is already in progress"));
  }
  PermitGuard permit{state};
  // A cancellation of an earlier sign-in does not end this one.
  state->oauth_callback->renew();
  shell::App& app = state->app_handle;

  auto discard = [&]() -> base::Task<void> {
    auto task = matrix_core::accounts::discard_pending_sso_login(core);
    co_await std::move(task);
  };

  // The maker's sign-in service first, in its own window; the system browser when the service
  // does not take this sign-in. While that window is open, a failed start or commit is tried
  // again in it.
  auto native = NativeLoginSession::create(app);
  if (!native) co_return std::unexpected(std::move(native.error()));
  auto& session = **native;
  SignInRetries retries;
  // The user cancelled before the browser was asked: nothing more is shown, the pending login
  // goes.
  auto end_cancelled = [&]() -> base::Task<CoreResult<LoginStateDto>> {
    base::log::info(kTarget, "sign-in cancelled before the browser opened");
    auto close = session.close_window();
    co_await std::move(close);
    auto d = discard();
    co_await std::move(d);
    co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
  };
  for (;;) {
    auto start_task = matrix_core::accounts::start_sso_login(
        core, homeserver, matrix_core::accounts::oauth_redirect_url(), new_account);
    auto started = co_await std::move(start_task);
    if (!started) {
      if (session.window_closed())
        co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
      if (!session.has_window()) co_return std::unexpected(std::move(started.error()));
      auto wait = retries.start_failed();
      if (!wait) {
        base::log::warn(
            kTarget, "giving up on starting the sign-in",
            {{"error", started.error().display()}, {"attempts", retries.start_failures()}});
        auto close = session.close_window();
        co_await std::move(close);
        co_return std::unexpected(std::move(started.error()));
      }
      base::log::warn(kTarget, "starting the sign-in failed; retrying in its window",
                      {{"error", started.error().display()}, {"retry_in_ms", wait->count()}});
      session.release_commit_lock();
      auto pause = session.wait_unless_closed(*wait);
      if (!co_await std::move(pause)) {
        co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
      }
      continue;
    }
    if (state->oauth_callback->cancelled()) {
      auto end = end_cancelled();
      co_return co_await std::move(end);
    }

    std::optional<std::string> native_callback;
    std::optional<std::string> logout_url;
    std::optional<base::oneshot::Receiver<std::optional<std::string>>> logout_found;
    std::shared_ptr<matrix_core::accounts::NativeLoginCancellation> cancellation;
    auto run_native = [&]() -> base::Task<CoreResult<bool>> {
      if (session.window_closed())
        co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
      session.release_commit_lock();
      if (!session.has_window()) {
        auto show = session.show_window(std::string(kNativeLoginShellPage));
        if (auto shown = co_await std::move(show); !shown) co_return std::unexpected(shown.error());
      }
      auto discover = session.discover_with_retry(started->authorization_url);
      auto found = co_await std::move(discover);
      if (!found || !*found) {
        auto close = session.close_window();
        co_await std::move(close);
        if (!found) co_return std::unexpected(std::move(found.error()));
        co_return false;
      }
      auto transaction = **found;
      auto take = session.take_transaction(transaction);
      if (auto taken = co_await std::move(take); !taken) co_return std::unexpected(taken.error());
      std::string expected =
          matrix_core::accounts::oauth_redirect_url() + "?state=" + started->state;
      auto drive = session.drive(started->authorization_url, transaction, expected);
      auto done = co_await std::move(drive);
      if (!done) {
        auto close = session.close_window();
        co_await std::move(close);
        co_return std::unexpected(std::move(done.error()));
      }
      if (!*done) co_return false;
      native_callback = (*done)->callback_url;
      logout_url = (*done)->logout_url;
      cancellation = (*done)->cancellation;
      co_return true;
    };
    auto attempt = run_native();
    auto took = co_await std::move(attempt);
    if (!took) {
      auto d = discard();
      co_await std::move(d);
      co_return std::unexpected(std::move(took.error()));
    }

    // The slot is armed before the browser opens, so that a fast way back is not lost.
    auto receiver = state->oauth_callback->arm();
    CoreResult<std::string> callback = native_callback ? CoreResult<std::string>(*native_callback)
                                                       : std::unexpected(CoreError::other(""));
    if (!native_callback) {
      if (state->oauth_callback->cancelled()) {
        auto end = end_cancelled();
        co_return co_await std::move(end);
      }
      std::string authorization = started->authorization_url;
      // The sign-in goes on in the system browser, deliberately rather than in a window of the
      // app: the provider's session is kept there, with the passwords and second factors the
      // user already has, and that browser must also see the provider's logout. Its pages
      // cannot be watched from here, so the provider's logout address is learnt from its
      // discovery meanwhile.
      auto [found_sender, found_receiver] = base::oneshot::channel<std::optional<std::string>>();
      logout_found.emplace(std::move(found_receiver));
      {
        // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        base::spawn(executor, learn_logout_url(authorization, std::move(found_sender))).detach();
      }
      auto open_browser = [&app, authorization]() -> shell::Result<void> {
        auto opened = app.open_url(authorization);
        if (opened) startup_login::reveal_for_browser(app);
        return opened;
      };
      auto open = base::on_main(app.main_thread(), std::move(open_browser));
      auto opened = co_await std::move(open);
      if (!opened) {
        state->oauth_callback->deliver(std::unexpected(CoreError(CoreError::Kind::LoginCancelled)));
        auto d = discard();
        co_await std::move(d);
        co_return std::unexpected(CoreError::other("open oauth window: " + opened.error().message));
      }
      auto wait = wait_for_callback(*state->oauth_callback, std::move(receiver), started->state);
      callback = co_await std::move(wait);
      if (!callback) {
        auto d = discard();
        co_await std::move(d);
        co_return std::unexpected(std::move(callback.error()));
      }
      // The discovery has until 2 seconds after the way back to give its address.
      auto recv = logout_found->recv();
      auto wait_found = base::timeout(kLogoutDiscoveryWait, std::move(recv));
      auto found = co_await std::move(wait_found);
      if (!found) {
        base::log::debug(kTarget, "SSO logout discovery is still running; skipping it");
      } else if (*found) {
        logout_url = std::move(**found);
      }
    } else {
      state->oauth_callback->deliver(std::unexpected(CoreError(CoreError::Kind::LoginCancelled)));
    }
    base::log::info(
        kTarget, "login callback received",
        {{"elapsed_ms", elapsed_ms(started_at)}, {"path", native_callback ? "native" : "oauth"}});

    auto hook = [&app, started_at] {
      base::log::info(kTarget, "login committed; revealing the main window",
                      {{"elapsed_ms", elapsed_ms(started_at)}});
      app.main_thread().post([&app] { reveal_after_commit(app); });
    };
    auto complete = matrix_core::accounts::complete_oidc_login_with_cancellation_and_hook(
        core, std::move(*callback), logout_url, cancellation, hook);
    auto completed = co_await std::move(complete);
    session.release_commit_lock();
    if (!completed && !matched_saved_account(completed) && session.has_window()) {
      // The commit failed with the sign-in window still there: that window shows a new sign-in.
      if (session.window_closed()) {
        base::log::info(kTarget, "sign-in window closed during the session commit");
        auto d = discard();
        co_await std::move(d);
        co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
      }
      const bool again = retries.commit_failed();
      base::log::warn(
          kTarget, "session commit failed; restarting the sign-in in its window",
          {{"error", completed.error().display()}, {"attempts", retries.commit_failures()}});
      auto d = discard();
      co_await std::move(d);
      if (!again) {
        auto close = session.close_window();
        co_await std::move(close);
        base::log::warn(kTarget, "giving up on the sign-in",
                        {{"attempts", retries.commit_failures()}});
        co_return std::unexpected(std::move(completed.error()));
      }
      auto pause = base::sleep(std::chrono::seconds(1));
      co_await std::move(pause);
      continue;
    }
    if (matched_saved_account(completed)) {
      // The login of the saved account goes before its windows close.
      auto d = discard();
      co_await std::move(d);
    }
    auto close_native = session.close_window();
    co_await std::move(close_native);
    auto finish = finish_sign_in(app, *state, core, std::move(completed), started_at);
    co_return co_await std::move(finish);
  }
}

}  // namespace app::signin
