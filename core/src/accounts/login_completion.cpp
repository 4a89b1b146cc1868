/*
 * Makes a finished login the active account, and discards an SSO login that was left pending. The
 * switch checks the new account, deactivates the current one, records the new one, changes the
 * data directory and then starts the client. If recording or starting fails, it tries to bring the
 * earlier account back, using the directory and account id read before anything changed. The
 * account lock is held throughout, so other holders of that lock cannot interleave with the
 * switch.
 */
#include "base/log/log.hpp"
#include "matrix_core/accounts/account_helpers.hpp"
#include "matrix_core/accounts/account_services.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/devices.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::login_completion";

}  // namespace

base::Task<CoreResult<void>> finish_account_login(MatrixCore core, AccountLogin login) {
  auto lifecycle = co_await core.account_lock().lock();
  auto previous_dir = core.data_dir();
  if (!previous_dir) co_return std::unexpected(std::move(previous_dir.error()));
  auto registry = core.account_store();
  std::optional<std::string> previous_id;
  if (registry) {
    previous_id = registry->with(
        [](const account::AccountStore& store) { return store.registry().active_account_id; });
  }
  // Checked while the earlier account is still active, so a refused login leaves it undisturbed. A
  // user who is already saved is looked up first, to get an error kind of its own that carries the
  // saved account's id.
  if (login.pending && registry) {
    auto checked = registry->with([&](const account::AccountStore& store) -> CoreResult<void> {
      if (auto saved = store.account_id_for_user(login.user_id)) {
        return std::unexpected(CoreError(CoreError::Kind::AccountAlreadySaved, *saved));
      }
      return store.validate_new_account(login.pending->first, login.user_id);
    });
    if (!checked) co_return std::unexpected(std::move(checked.error()));
  }

  auto deactivate = deactivate_active_account(core);
  co_await std::move(deactivate);

  if (login.pending && registry) {
    auto activated = registry->with([&](account::AccountStore& store) {
      return store.activate_new_account(login.pending->first, login.user_id, login.homeserver);
    });
    if (!activated) {
      // The data directory has not been switched yet, so only the session has to be brought back.
      // A failure to do so is logged, and the caller still gets the activation error.
      if (previous_id) {
        auto restore = restore_saved_account_session(core, *previous_id);
        if (auto restored = co_await std::move(restore); !restored) {
          base::log::warn(kLog, "failed to restore active account after login error",
                          {{"restore_error", restored.error().display()}});
        }
      }
      co_return std::unexpected(std::move(activated.error()));
    }
  }
  if (auto set = core.set_data_dir(login.account_dir); !set) {
    co_return std::unexpected(std::move(set.error()));
  }
  auto name = ensure_device_display_name(core, login.client);
  co_await std::move(name);

  auto start = activate_client(core, login.client_session, login.client);
  auto started = co_await std::move(start);
  if (started) co_return CoreResult<void>{};

  // The switch is undone in the order registry, data directory, session. A step that fails is
  // logged and the next one still runs, so the caller receives the error that stopped the start.
  if (login.pending && registry) {
    auto rolled_back = registry->with([&](account::AccountStore& store) {
      std::optional<std::string_view> previous;
      // The view points into previous_id, which outlives the call. It stays unset when no account
      // was active before.
      if (previous_id) previous = *previous_id;
      return store.rollback_new_account(login.pending->first, previous);
    });
    if (!rolled_back) {
      base::log::warn(kLog, "failed to restore account registry after login error",
                      {{"rollback_error", rolled_back.error().display()}});
    }
  }
  // Not tied to a pending login, because the directory was switched for every login that got this
  // far.
  if (auto set = core.set_data_dir(*previous_dir); !set) {
    base::log::warn(kLog, "failed to restore account path after login error",
                    {{"rollback_error", set.error().display()}});
  }
  if (previous_id) {
    auto restore = restore_saved_account_session(core, *previous_id);
    if (auto restored = co_await std::move(restore); !restored) {
      base::log::warn(kLog, "failed to restore active account after login error",
                      {{"rollback_error", restored.error().display()}});
    }
  }
  co_return std::unexpected(std::move(started.error()));
}

base::Task<void> discard_pending_sso_login(MatrixCore core) {
  std::optional<PendingSsoLogin> pending;
  {
    auto inner = co_await core.lock_inner();
    // Taking the value out under the lock makes a second call find nothing and return. The lock is
    // released at the end of this block, so it is not held while the stores are closed.
    pending = std::exchange(inner->pending_login, std::nullopt);
  }
  if (!pending) co_return;
  // The stores are closed while the pending login still exists, so its guard runs only afterwards.
  auto close = close_client_stores(pending->client, kReasonLoginCancelled);
  co_await std::move(close);
  // Dropping the pending login runs its account guard.
  pending.reset();
  core.reset_contact_directory_cache();
}

}  // namespace matrix_core::accounts
