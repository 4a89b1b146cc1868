/*
 * Signs a user in through the homeserver's SSO page in two halves. start_sso_login prepares the
 * account folder, builds a client over its store and parks both in the core as the pending login,
 * with a random state added to the redirect address. The completing half matches the callback
 * against that state, trades its loginToken for a session and commits it. A cleanup guard travels
 * with the pending login, so an attempt that is replaced or fails takes its uncommitted account
 * with it; it is disarmed once the commit has succeeded.
 */
#include "matrix_core/accounts/sso_login.hpp"

#include <chrono>

#include "base/log/log.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/account_helpers.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/request_errors.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_facade";

// Measured on the monotonic clock, so setting the system time during a sign-in does not distort
// the logged durations.
std::int64_t elapsed_ms(base::Clock& clock, base::Clock::MonotonicTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - since)
      .count();
}

// InvalidArgument for a callback that does not parse, Matrix "state mismatch" for one whose first
// state pair is absent or another.
CoreResult<void> check_callback_state(std::string_view callback, std::string_view state) {
  auto parsed = base::url::Url::parse(callback);
  if (!parsed) {
    return std::unexpected(
        CoreError::invalid_argument("callback url: " + std::string(parsed.error().message())));
  }
  std::optional<std::string> found;
  if (auto query = parsed->query()) {
    // The search stops at the first pair: for the state "abc", the query state=abc&state=x passes,
    // while state=x&state=abc is a mismatch.
    for (auto& pair : base::url::form_urlencoded_parse(*query)) {
      if (pair.first == "state") {
        found = std::move(pair.second);
        break;
      }
    }
  }
  if (!found || *found != state) return std::unexpected(CoreError::matrix("state mismatch"));
  return {};
}

}  // namespace

base::Task<CoreResult<SsoLoginStart>> start_sso_login(MatrixCore core, std::string homeserver,
                                                      std::string redirect_url, bool new_account) {
  bool active = false;
  {
    auto inner = co_await core.lock_inner();
    active = inner->client != nullptr;
  }
  auto prepared = core.prepare_login_account(active, new_account);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto folder = prepared->data_dir;
  auto pending_account = prepared->pending;
  // From here on an early return runs this guard, which removes an account prepared just for this
  // login. The guard is moved into the pending login once that has been put together.
  PendingAccountCleanup guard = core.pending_account_cleanup(std::move(prepared->pending));
  auto account_store = core.account_store();

  auto normalized = normalize_homeserver_input(homeserver);
  if (!normalized) co_return std::unexpected(std::move(normalized.error()));
  if (auto cleared = session::clear_orphan_store(folder); !cleared) {
    co_return std::unexpected(std::move(cleared.error()));
  }
  auto loaded = session::load_session(folder, core.secrets().get());
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));

  session::ClientSession client_session;
  PreviousLogin previous;
  // A folder without a session gets a new store with a random passphrase. An existing store keeps
  // its own passphrase, which ties the login to the same homeserver here and to the same user on
  // completion.
  if (!*loaded) {
    auto passphrase = session::random_passphrase();
    if (!passphrase) co_return std::unexpected(std::move(passphrase.error()));
    client_session.db_path = folder / session::kStoreDirName;
    client_session.passphrase = std::move(*passphrase);
  } else {
    const auto& stored = **loaded;
    if (!same_homeserver(*normalized, stored.client_session.homeserver)) {
      co_return std::unexpected(CoreError::storage(
          "an encrypted store exists for another homeserver; log out before switching"));
    }
    previous = previous_login(stored);
    // Has to fail here, since an absent expected user id later means "accept whoever signs in" and
    // would let another user into this store.
    if (!previous.user_id) {
      co_return std::unexpected(
          CoreError::storage("cannot identify the account for the existing encrypted store"));
    }
    client_session = stored.client_session;
  }

  // Unlike a restore, this does not stop when a damaged store was set aside, because a new sign-in
  // is what follows anyway.
  auto config_task = desktop_sqlite_store_config(client_session);
  auto config = co_await std::move(config_task);
  if (!config) co_return std::unexpected(std::move(config.error()));
  auto build = build_account_client(core, *normalized, config->folder, config->secret);
  auto built = co_await std::move(build);
  if (!built) {
    // Whatever failed (a full disk included, which the store's text names) is told by the
    // library's text.
    co_return std::unexpected(CoreError::matrix(bounded_error_text(built.error()))
                                  .with_source(MatrixSource::of(built.error())));
  }
  auto client = std::move(*built);
  // The address the built client reports, not the normalized input, is the one that goes into the
  // saved session.
  client_session.homeserver = client->homeserver_url();

  auto redirect = base::url::Url::parse(redirect_url);
  if (!redirect) {
    co_return std::unexpected(
        CoreError::invalid_argument("redirect uri: " + std::string(redirect.error().message())));
  }
  // The passphrase generator serves here as a source of randomness; the value has nothing to do
  // with the store's passphrase.
  auto state = session::random_passphrase();
  if (!state) co_return std::unexpected(std::move(state.error()));
  // The way back carries this login's state alone: a "state" the given address already held
  // would make the callback's check read the wrong one.
  std::string query;
  for (const auto& [name, value] :
       base::url::form_urlencoded_parse(redirect->query().value_or(""))) {
    if (name != "state") base::url::form_urlencoded_append(query, name, value);
  }
  // Other pairs keep their order and the new state comes last: with the state S, a query of
  // x=1&state=old becomes x=1&state=S.
  base::url::form_urlencoded_append(query, "state", *state);
  redirect->set_query(query);
  std::string redirect_with_state = redirect->href();
  auto address = sso_login_address(client, redirect_with_state);
  auto authorization = co_await std::move(address);
  if (!authorization) {
    co_return std::unexpected(
        CoreError::matrix("start SSO login: " + bounded_error_text(authorization.error()))
            .with_source(MatrixSource::of(authorization.error())));
  }

  // `state` is copied, not moved, because the caller is given the same value at the end.
  PendingSsoLogin pending{.client = client,
                          .cleanup = std::move(guard),
                          .account_dir = folder,
                          .account_store = std::move(account_store),
                          .homeserver = *normalized,
                          .client_session = std::move(client_session),
                          .state = *state,
                          .redirect_url = redirect_with_state,
                          .expected_user_id = previous.user_id,
                          .previous_device_id = previous.device_id};
  std::optional<PendingSsoLogin> replaced;
  {
    auto inner = co_await core.lock_inner();
    // A newer sign-in takes the place of an unfinished one, whose late callback then fails the
    // state check. The old login is carried out of the block so that its destructor does not run
    // under the lock.
    replaced = std::exchange(inner->pending_login, std::move(pending));
  }
  // The replaced login's guard removes its account once the lock is released.
  replaced.reset();
  co_return SsoLoginStart{.authorization_url = std::move(*authorization),
                          .state = std::move(*state)};
}

base::Task<CoreResult<LoginStateDto>> complete_oidc_login_with_cancellation_and_hook(
    MatrixCore core, std::string callback_url, std::optional<std::string> sso_logout_url,
    std::shared_ptr<NativeLoginCancellation> cancellation, std::function<void()> hook) {
  std::optional<PendingSsoLogin> taken;
  {
    auto inner = co_await core.lock_inner();
    if (!inner->pending_login)
      co_return std::unexpected(CoreError(CoreError::Kind::NoPendingLogin));
    // A callback that is not this login's leaves the sign-in waiting for the right one.
    if (auto checked = check_callback_state(callback_url, inner->pending_login->state); !checked) {
      co_return std::unexpected(std::move(checked.error()));
    }
    if (!is_valid_oauth_callback_url(callback_url)) {
      co_return std::unexpected(CoreError::invalid_argument("oauth callback url"));
    }
    // Taken out under the lock, so of two identical callbacks just one goes on and the other gets
    // NoPendingLogin. From here a failure ends the attempt: the pending login is not put back, and
    // the user has to start again.
    taken = std::exchange(inner->pending_login, std::nullopt);
  }
  PendingSsoLogin pending = std::move(*taken);
  auto& clock = core.clock();
  const auto callback_instant = clock.monotonic_now();

  auto token = first_query_value(callback_url, "loginToken");
  if (!token || token->empty()) {
    co_return std::unexpected(
        CoreError::matrix("SSO callback: the callback carries no loginToken"));
  }
  mxc::LoginOptions options;
  options.initial_device_display_name = core.device_display_name();
  // A login over an existing store asks for its earlier device id again, so the encryption data
  // kept there still matches the device. A new store has none, and the homeserver assigns one.
  options.device_id = pending.previous_device_id;
  auto login = pending.client->login_token(*token, options);
  auto session = co_await std::move(login);
  if (!session) {
    co_return std::unexpected(
        CoreError::matrix("finish SSO login: " + user_error_text(session.error()))
            .with_source(MatrixSource::of(session.error())));
  }
  base::log::info(kLog, "SSO login callback exchanged",
                  {{"elapsed_ms", elapsed_ms(clock, callback_instant)}});

  auto client = pending.client;
  // Groups the steps that can fail once the homeserver has issued a session, so that one place
  // below can log it out again. The lambda captures locals by reference; both it and they must
  // outlive the coroutine, which is why it is awaited to its end in this function.
  auto commit = [&]() -> base::Task<CoreResult<void>> {
    // An absent expected id means a new store, which accepts whoever signed in.
    if (pending.expected_user_id && *pending.expected_user_id != session->user_id) {
      co_return std::unexpected(CoreError::matrix(
          "the authenticated account does not match the existing encrypted store"));
    }
    // The last point at which a cancellation is honoured: nothing has been installed or saved yet,
    // and the steps below do not ask again. Without a cancellation object the login simply goes
    // on.
    if (cancellation && !cancellation->transition(NativeLoginCancellation::kCommitting)) {
      co_return std::unexpected(CoreError(CoreError::Kind::LoginCancelled));
    }
    session::ClientSession client_session = pending.client_session;
    // When none is given, a logout URL already held by the stored session is kept.
    if (sso_logout_url) client_session.sso_logout_url = sso_logout_url;
    if (auto installed =
            core.install_session_callbacks(client, client_session, pending.account_dir);
        !installed) {
      co_return std::unexpected(std::move(installed.error()));
    }
    if (auto saved =
            save_client_session(pending.account_dir, *client, client_session, core.secrets().get());
        !saved) {
      co_return std::unexpected(std::move(saved.error()));
    }
    AccountLogin account{.account_dir = pending.account_dir,
                         .user_id = session->user_id,
                         .homeserver = client_session.homeserver,
                         .client_session = client_session,
                         .pending = pending.cleanup.pending(),
                         .client = client};
    auto finish = finish_account_login(core, std::move(account));
    co_return co_await std::move(finish);
  };
  auto run = commit();
  auto committed = co_await std::move(run);
  // The homeserver already counts this device as signed in, so it is logged out instead of being
  // left behind. The outcome of the logout is ignored and the caller gets the commit's own error;
  // the guard in `pending` then cleans up the account.
  if (!committed) {
    auto logout = best_effort_logout_client(client);
    co_await std::move(logout);
    co_return std::unexpected(std::move(committed.error()));
  }
  // Without this the guard would remove the account just signed in as soon as `pending` goes out
  // of scope.
  pending.cleanup.disarm();
  base::log::info(kLog, "SSO login session committed",
                  {{"elapsed_ms", elapsed_ms(clock, callback_instant)}});
  // Runs after the commit but before the profile read, so the caller can react to the sign-in
  // without waiting for that read.
  if (hook) hook();
  auto read = login_state(core);
  auto state = co_await std::move(read);
  base::log::info(kLog, "SSO login profile loaded",
                  {{"elapsed_ms", elapsed_ms(clock, callback_instant)}});
  if (!state) {
    // The account is signed in and active whatever the profile read says.
    base::log::warn(kLog, "failed to load the signed-in account's profile",
                    {{"error", state.error().display()}});
    // Falls back in two steps: the state built from saved data, then a minimal one with the
    // session flag, user id and homeserver. A failed profile read thus never turns a finished
    // login into an error.
    auto cached = restored_login_state(core, SessionRestoreMode::Cached);
    auto fallback = co_await std::move(cached);
    if (fallback) co_return fallback;
    LoginStateDto minimal;
    minimal.has_session = true;
    minimal.user_id = session->user_id;
    minimal.homeserver = client->homeserver_url();
    co_return minimal;
  }
  co_return state;
}

// Only composes the address and does not request it. A version list that cannot be read is
// returned as an error rather than taken for an old server.
base::Task<std::expected<std::string, mxc::Error>> sso_login_address(
    std::shared_ptr<mxc::Client> client, std::string redirect) {
  auto read = client->api().versions();
  auto versions = co_await std::move(read);
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  // The path depends on what the server announces: v3 when supports(1) holds, the older r0
  // otherwise.
  std::string_view generation = versions->supports(1) ? "/_matrix/client/v3" : "/_matrix/client/r0";
  co_return client->homeserver_url() + std::string(generation) + "/login/sso/redirect" +
      mxc::api::query({{"redirectUrl", std::move(redirect)}});
}

}  // namespace matrix_core::accounts
