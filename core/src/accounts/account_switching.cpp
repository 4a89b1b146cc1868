/*
 * Moves the core from one saved account to another and removes accounts, active or not. A switch
 * takes the running account down, points the registry and the data directory at the target and
 * restores its session; if that fails, it repeats the same steps for the previous account.
 * Removing an inactive account revokes its session through a temporary client before the registry
 * forgets it. The account lock guards the switch and the deciding parts of a removal, while a
 * separate removal lock lets one removal run at a time.
 */
#include "matrix_core/accounts/account_switching.hpp"

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/accounts/account_helpers.hpp"
#include "matrix_core/accounts/account_services.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_switching";
// Used twice: as the timeout of each request of the temporary client, and as the limit on the
// revocation as a whole.
constexpr auto kRevocationLimit = std::chrono::seconds(10);

CoreError active_removal_refused() {
  return CoreError::invalid_argument(
      "the active account cannot be removed from account management");
}

// What a stored session that cannot be restored for its removal fails with.
CoreError removal_restore_error(const RestoreFailure& failure) {
  // The two cases that break, and a callback failure that carries no cause, end in the general
  // Matrix error below. A callback failure with a cause passes that error on unchanged.
  switch (failure.step) {
    case RestoreStep::SessionUnparsable:
      return CoreError::storage("parse Matrix session: " + failure.error);
    case RestoreStep::NoAuthenticationData:
      return CoreError::storage("stored Matrix session has no supported authentication data");
    case RestoreStep::MissingClientId:
      return CoreError::storage("missing client_id in session");
    case RestoreStep::MissingUser:
      return CoreError::storage("missing user in session");
    case RestoreStep::UserSessionUnparsable:
      return CoreError::storage("parse Matrix user session: " + failure.error);
    case RestoreStep::CallbacksNotInstalled:
      if (failure.cause) return *failure.cause;
      break;
    case RestoreStep::Refused:
      break;
  }
  return CoreError::matrix(failure.error);
}

// A client on the removed account's own stores with its stored session restored.
base::Task<CoreResult<std::shared_ptr<mxc::Client>>> removal_client(MatrixCore core,
                                                                    std::filesystem::path folder) {
  auto loaded = session::load_session(folder, core.secrets().get());
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // Loading can succeed and still find nothing: the outer result reports a read failure, the inner
  // optional a session that is not there. Without a session there is nothing to revoke with, so
  // both end the removal.
  if (!*loaded) co_return std::unexpected(CoreError::storage("stored Matrix session is missing"));
  auto stored = std::move(**loaded);
  auto config_task = desktop_sqlite_store_config(stored.client_session);
  auto config = co_await std::move(config_task);
  if (!config) co_return std::unexpected(std::move(config.error()));
  // The client lives only to end the session: a request gets 10 s and is not sent again.
  base::http::ClientOptions http;
  http.timeout = kRevocationLimit;
  http.connect_timeout = kRevocationLimit;
  auto build = build_account_client(core, stored.client_session.homeserver, config->folder,
                                    config->secret, http);
  auto built = co_await std::move(build);
  if (!built) co_return std::unexpected(from_mxc("", built.error()));
  // Tokens the client renews while it ends the session are saved: when the revocation fails the
  // account stays saved and must still be able to sign in.
  auto restore = restore_stored_login(core, *built, stored, folder, /*install_callbacks=*/true);
  if (auto restored = co_await std::move(restore); !restored) {
    co_return std::unexpected(removal_restore_error(restored.error()));
  }
  co_return std::move(*built);
}

// Pauses the temporary client so that its databases are released; a failure is only logged.
base::Task<void> pause_removal_client(std::shared_ptr<mxc::Client> client,
                                      std::string_view message, std::string_view error_field,
                                      std::string account_id) {
  // An empty message means that a failed pause is not logged at all. The message and the field
  // name are views held across the await, so they must outlive the task; the callers pass literals
  // or empty views.
  if (!client) co_return;
  auto pause = client->pause();
  auto paused = co_await std::move(pause);
  if (!paused && !message.empty()) {
    base::log::warn(kLog, message,
                    {{error_field, paused.error().full_message()}, {"account_id", account_id}});
  }
}

}  // namespace

// The account id serves only the error text. Which account is restored depends on the state of the
// core, so the registry's active account and the data directory must be set before this is called.
base::Task<CoreResult<LoginStateDto>> restore_saved_account_session(MatrixCore core,
                                                                    std::string account_id) {
  auto restore = restore_session_with_mode(core, SessionRestoreMode::Full);
  auto state = co_await std::move(restore);
  if (!state) co_return std::unexpected(std::move(state.error()));
  // A restore can succeed without yielding a session. For a switch that is a failure, and making
  // it an error here is what sends switch_account back to the previous account.
  if (!state->has_session) {
    co_return std::unexpected(
        CoreError::storage_fmt("saved session for account {} could not be restored", account_id));
  }
  co_return std::move(*state);
}

base::Task<CoreResult<LoginStateDto>> switch_account(MatrixCore core, std::string account_id) {
  // Held until the function returns, the way back included, so no other holder of this lock sees
  // the core between two accounts.
  auto lifecycle = co_await core.account_lock().lock();
  auto registry = core.account_store();
  if (!registry) {
    co_return std::unexpected(CoreError::invalid_argument("account switching is unavailable"));
  }
  auto previous_id = registry->with(
      [](const account::AccountStore& store) { return store.registry().active_account_id; });
  // Being the active account in the registry is not enough to return early: a client must be
  // running too. When none is, the switch goes on with the same id as both target and previous
  // account, and so acts as a fresh restore of it.
  if (previous_id && *previous_id == account_id) {
    bool running = false;
    {
      auto inner = co_await core.lock_inner();
      running = inner->client != nullptr;
    }
    if (running) {
      auto state = login_state(core);
      co_return co_await std::move(state);
    }
  }
  // Both folders are looked up before anything is taken down. An unknown target, or a previous
  // account that could not be returned to, fails here while the running account is still
  // untouched.
  auto target = registry->with(
      [&](const account::AccountStore& store) { return store.saved_account_data_dir(account_id); });
  if (!target) co_return std::unexpected(std::move(target.error()));
  if (!previous_id) {
    co_return std::unexpected(
        CoreError::storage("account registry has no active account to switch from"));
  }
  auto previous_dir = registry->with([&](const account::AccountStore& store) {
    return store.saved_account_data_dir(*previous_id);
  });
  if (!previous_dir) co_return std::unexpected(std::move(previous_dir.error()));

  // From here on no account runs, so every later failure has to go through the way back below
  // instead of returning directly.
  auto deactivate = deactivate_active_account(core);
  co_await std::move(deactivate);

  // The coroutine reaches the captured variables through the lambda object, so the lambda must
  // stay alive until its task has finished. Keeping it in a named local and awaiting it in this
  // function ensures that; calling a temporary lambda and storing the task would leave it
  // dangling.
  auto attempt = [&]() -> base::Task<CoreResult<LoginStateDto>> {
    // The registry changes first because it hands out the folder, then the data directory follows,
    // and only then is the session restored from it.
    auto folder =
        registry->with([&](account::AccountStore& store) { return store.set_active(account_id); });
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    if (auto set = core.set_data_dir(*folder); !set)
      co_return std::unexpected(std::move(set.error()));
    auto restore = restore_saved_account_session(core, account_id);
    co_return co_await std::move(restore);
  };
  auto run = attempt();
  auto switched = co_await std::move(run);
  if (switched) co_return switched;

  // Kept apart from the result of the way back, because the caller is told why the switch failed
  // even when the previous account returns.
  const CoreError failure = switched.error();
  base::log::warn(kLog, "account switch failed; restoring previous account",
                  {{"error", failure.display()}, {"account_id", account_id}});
  auto back = [&]() -> base::Task<CoreResult<LoginStateDto>> {
    auto folder = registry->with(
        [&](account::AccountStore& store) { return store.set_active(*previous_id); });
    // The returned folder is only checked for an error; the directory used is the one looked up
    // before the switch began.
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    if (auto set = core.set_data_dir(*previous_dir); !set) {
      co_return std::unexpected(std::move(set.error()));
    }
    auto restore = restore_saved_account_session(core, *previous_id);
    co_return co_await std::move(restore);
  };
  auto run_back = back();
  auto restored = co_await std::move(run_back);
  // A successful way back is still a failed switch. Going from A to B, if B fails and A returns,
  // the caller gets B's error while A runs again; if A fails too, the error names both failures.
  if (restored) co_return std::unexpected(failure);
  co_return std::unexpected(
      CoreError::storage_fmt("switch account: {}; restore previous account: {}", failure.display(),
                             restored.error().display()));
}

// The account is taken down first, with or without a logout. A revocation that fails during the
// logout is only logged, so it does not keep the account from being removed.
base::Task<CoreResult<LoginStateDto>> discard_active_account(MatrixCore core, bool logout) {
  auto deactivate_task =
      deactivate(core, logout ? ActiveClientDisposal::Logout : ActiveClientDisposal::Close,
                 kReasonAccountRemoved);
  co_await std::move(deactivate_task);
  auto registry = core.account_store();
  // Without a registry there is just the one data directory: its stored session is cleared and
  // nobody is signed in afterwards.
  if (!registry) {
    auto folder = core.data_dir();
    if (!folder) co_return std::unexpected(std::move(folder.error()));
    if (auto cleared = session::clear_session_state(*folder, core.secrets().get()); !cleared) {
      co_return std::unexpected(std::move(cleared.error()));
    }
    co_return signed_out_login_state();
  }
  auto next =
      registry->with([](account::AccountStore& store) { return store.remove_active_account(); });
  if (!next) co_return std::unexpected(std::move(next.error()));
  // Three outcomes are told apart: an error from the registry, success with no account left, which
  // means signed out, and the folder of the account that takes over.
  if (!*next) co_return signed_out_login_state();
  if (auto set = core.set_data_dir(**next); !set) co_return std::unexpected(std::move(set.error()));
  // Unlike in a switch, a restore that yields no session is returned as it is, and there is no
  // previous account to go back to.
  auto restore = restore_session_with_mode(core, SessionRestoreMode::Full);
  co_return co_await std::move(restore);
}

base::Task<CoreResult<void>> remove_account(MatrixCore core, std::string account_id,
                                            bool local_only) {
  // Held for the whole removal, and taken before the account lock. Keep that order wherever both
  // are needed, or two tasks could wait for each other.
  auto removal = co_await core.account_removal_lock().lock();
  auto registry = core.account_store();
  if (!registry) {
    co_return std::unexpected(CoreError::invalid_argument("account management is unavailable"));
  }
  // Run twice, each time under the account lock: once to find the folder, and again after the
  // network work, when the answer may have changed.
  auto lookup = [&]() -> CoreResult<std::filesystem::path> {
    return registry->with(
        [&](const account::AccountStore& store) -> CoreResult<std::filesystem::path> {
          if (store.registry().active_account_id == account_id) {
            return std::unexpected(active_removal_refused());
          }
          return store.saved_account_data_dir(account_id);
        });
  };
  std::filesystem::path folder;
  {
    // Released at the end of this block, so that building the temporary client, which may wait on
    // the network, does not hold up a switch.
    auto lifecycle = co_await core.account_lock().lock();
    auto found = lookup();
    if (!found) co_return std::unexpected(std::move(found.error()));
    folder = std::move(*found);
  }

  std::shared_ptr<mxc::Client> client;
  // A local removal skips the homeserver entirely: no client is built and the session is not
  // revoked.
  if (!local_only) {
    auto build = removal_client(core, folder);
    auto built = co_await std::move(build);
    if (!built) {
      base::log::warn(kLog, "failed to restore removed account session",
                      {{"error", built.error().display()}, {"account_id", account_id}});
      // The cause goes to the log, while the caller gets just the kind of error. The account stays
      // in the registry.
      co_return std::unexpected(CoreError(CoreError::Kind::AccountSessionRevocationFailed));
    }
    client = std::move(*built);
  }

  // From here the lock is held to the end. A switch may have run meanwhile: if it made this
  // account active, the second lookup refuses the removal before its session is revoked.
  auto lifecycle = co_await core.account_lock().lock();
  auto again = lookup();
  std::optional<CoreError> refused;
  if (!again) {
    refused = std::move(again.error());
  } else if (*again != folder) {
    // The temporary client was opened on the folder found first, so its session can no longer be
    // taken for that of the account.
    refused = CoreError::storage("saved account data directory changed during removal");
  }
  if (refused) {
    if (client) {
      auto pause = pause_removal_client(client, "failed to pause abandoned account cleanup client",
                                        "pause_error", account_id);
      co_await std::move(pause);
    }
    co_return std::unexpected(std::move(*refused));
  }

  if (client) {
    // Two results are nested: the outer one is missing when the 10 seconds ran out, the inner one
    // holds an error when the logout failed. The outer must be tested before the inner is read.
    auto revoke = base::timeout(core.clock(), kRevocationLimit, revoke_client_session(client));
    auto revoked = co_await std::move(revoke);
    if (!revoked || !*revoked) {
      // The removal stops here: the pause only releases the databases.
      auto pause = pause_removal_client(client, {}, {}, {});
      co_await std::move(pause);
    } else {
      auto pause = pause_removal_client(
          client, "failed to pause removed account client after session revocation", "error",
          account_id);
      co_await std::move(pause);
    }
    // Tested only after the pause, so that a failed removal also releases the databases before it
    // returns.
    if (!revoked) {
      base::log::warn(kLog, "timed out revoking removed account session",
                      {{"account_id", account_id}});
      co_return std::unexpected(CoreError(CoreError::Kind::AccountSessionRevocationFailed));
    }
    if (!*revoked) {
      base::log::warn(kLog, "failed to revoke removed account session",
                      {{"error", revoked->error().display()}, {"account_id", account_id}});
      co_return std::unexpected(CoreError(CoreError::Kind::AccountSessionRevocationFailed));
    }
  }
  // Reached once the session is revoked, or straight away for a local removal. The registry entry
  // goes last, so a failed revocation leaves the account saved and the removal can be tried again.
  auto removed = registry->with(
      [&](account::AccountStore& store) { return store.remove_inactive_account(account_id); });
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::accounts
