/*
 * Keeps the list of saved accounts in memory and in its file, together with a data directory for
 * each account. Every change to the registry copies it first, edits it in memory and writes the
 * whole file; a failed write puts the copy back, so memory and file go on agreeing. A new account
 * gets its directory from create_pending_account, enters the registry through activate_new_account
 * and can be taken out again by rollback_new_account. Removal goes the other way round: the
 * registry is written first and the directory deleted after.
 */
#include "matrix_core/account/account_store.hpp"

#include <algorithm>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/json_file/json_file.hpp"

namespace matrix_core::account {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::account";
constexpr std::string_view kRegistryLabel = "account registry";

bool has_record(const AccountRegistry& registry, std::string_view id) {
  return std::ranges::any_of(registry.accounts, [&](const auto& r) { return r.id == id; });
}

// An id without a record changes nothing.
void erase_records(AccountRegistry& registry, std::string_view id) {
  std::erase_if(registry.accounts, [&](const auto& r) { return r.id == id; });
}

}  // namespace

std::vector<AccountSummary> AccountStore::accounts() const {
  std::vector<AccountSummary> out;
  out.reserve(registry_.accounts.size());
  for (const auto& r : registry_.accounts) {
    // Comparing an empty optional with an id gives false, so with no active account no summary is
    // marked active.
    out.push_back({.id = r.id,
                   .user_id = r.user_id,
                   .homeserver = r.homeserver,
                   .display_name = r.display_name,
                   .avatar_url = r.avatar_url,
                   .is_active = registry_.active_account_id == r.id});
  }
  return out;
}

std::optional<std::filesystem::path> AccountStore::active_data_dir() const {
  if (!registry_.active_account_id) return std::nullopt;
  return account_dir(*registry_.active_account_id);
}

// The first record in list order wins.
std::optional<std::string> AccountStore::account_id_for_user(std::string_view user_id) const {
  for (const auto& r : registry_.accounts) {
    if (r.user_id == user_id) return r.id;
  }
  return std::nullopt;
}

CoreResult<std::filesystem::path> AccountStore::saved_account_data_dir(std::string_view id) const {
  // Checked before the id becomes a folder name.
  if (!is_uuid(id)) return std::unexpected(CoreError::storage("invalid account id"));
  // A well-formed id without a record is the caller's mistake, hence InvalidArgument instead of a
  // storage error.
  if (!has_record(registry_, id)) {
    return std::unexpected(CoreError::invalid_argument("account not found"));
  }
  return account_dir(id);
}

CoreResult<void> AccountStore::write() const {
  return write_json_atomically(registry_path(), kRegistryLabel, serialize_registry(registry_));
}

// `previous` must be copied before the first edit, since it is all that can undo the change. The
// write's own result is returned either way.
CoreResult<void> AccountStore::write_or_restore(AccountRegistry previous) {
  auto written = write();
  if (!written) registry_ = std::move(previous);
  return written;
}

CoreResult<std::filesystem::path> AccountStore::set_active(std::string_view id) {
  // Refuses a malformed or unknown id before anything changes, so the active id can only become
  // one that has a record.
  auto dir = saved_account_data_dir(id);
  if (!dir) return dir;
  auto previous = registry_;
  registry_.active_account_id = std::string(id);
  if (auto written = write_or_restore(std::move(previous)); !written) {
    return std::unexpected(written.error());
  }
  return dir;
}

// Makes the id and its private directory but leaves the registry alone: until activate_new_account
// succeeds, no record names this directory.
CoreResult<std::pair<std::string, std::filesystem::path>> AccountStore::create_pending_account() {
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) {
    return std::unexpected(CoreError::storage("create account directory: " + uuid.error().message));
  }
  std::string id = uuid->to_string();
  auto dir = account_dir(id);
  if (auto created = base::fs::create_private_dirs(dir); !created) {
    return std::unexpected(
        CoreError::storage("create account directory: " + json_file::cause_of(created.error())));
  }
  return std::pair{std::move(id), std::move(dir)};
}

// Changes nothing, so it can also be asked ahead of activation. Both the id and the user id must
// be new, which keeps a user from being added twice under different ids.
CoreResult<void> AccountStore::validate_new_account(std::string_view id,
                                                    std::string_view user_id) const {
  if (has_record(registry_, id))
    return std::unexpected(CoreError::storage("account already exists"));
  for (const auto& r : registry_.accounts) {
    if (r.user_id == user_id) {
      return std::unexpected(CoreError::invalid_argument("this account is already saved"));
    }
  }
  return {};
}

CoreResult<void> AccountStore::activate_new_account(std::string_view id, std::string_view user_id,
                                                    std::string_view homeserver) {
  // Checked here as well, whatever the caller checked before, because the record is appended
  // without any further test.
  if (auto valid = validate_new_account(id, user_id); !valid) return valid;
  auto previous = registry_;
  registry_.accounts.push_back({.id = std::string(id),
                                .user_id = std::string(user_id),
                                .homeserver = std::string(homeserver),
                                .display_name = std::nullopt,
                                .avatar_url = std::nullopt,
                                .auto_accept_contact_invites = true});
  // Record and active id go out in one write, so the file never holds the new account without it
  // being active.
  registry_.active_account_id = std::string(id);
  return write_or_restore(std::move(previous));
}

// Undoes activate_new_account in the registry; the new account's directory is not touched here.
CoreResult<void> AccountStore::rollback_new_account(std::string_view new_id,
                                                    std::optional<std::string_view> previous_id) {
  // Only the account that is active now can be rolled back. An empty active id differs from any id
  // and fails here too.
  if (registry_.active_account_id != new_id || !has_record(registry_, new_id)) {
    return std::unexpected(CoreError::storage("new account is not active in the account registry"));
  }
  // Both checks come before the first edit, so a refused rollback leaves the registry as it was.
  if (previous_id && !has_record(registry_, *previous_id)) {
    return std::unexpected(
        CoreError::storage("previous account is missing from the account registry"));
  }
  auto previous = registry_;
  erase_records(registry_, new_id);
  // Without a previous id no account is active afterwards, even if other records remain.
  registry_.active_account_id =
      previous_id ? std::optional<std::string>(std::string(*previous_id)) : std::nullopt;
  return write_or_restore(std::move(previous));
}

CoreResult<void> AccountStore::update_account_profile(std::string_view id,
                                                      const LoginStateDto& login_state) {
  auto it = std::ranges::find_if(registry_.accounts, [&](const auto& r) { return r.id == id; });
  // An account without a record is no error; there is simply nothing to update.
  if (it == registry_.accounts.end()) return {};
  AccountRecord updated = *it;
  // A missing user id or homeserver keeps the saved value, whereas the display name and avatar
  // below are taken as they come: a login state without a display name clears the saved one.
  if (login_state.user_id && *login_state.user_id != updated.user_id) {
    updated.user_id = *login_state.user_id;
  }
  if (login_state.homeserver && *login_state.homeserver != updated.homeserver) {
    updated.homeserver = *login_state.homeserver;
  }
  updated.display_name = login_state.display_name;
  updated.avatar_url = login_state.avatar_url;
  // Spares a file write when the login state brought nothing new.
  if (updated == *it) return {};
  // Copying leaves registry_ in place, so `it` still points at the record to replace.
  auto previous = registry_;
  *it = std::move(updated);
  return write_or_restore(std::move(previous));
}

CoreResult<void> AccountStore::set_auto_accept_contact_invites(bool flag) {
  if (!registry_.active_account_id) return std::unexpected(CoreError::not_logged_in());
  auto it = std::ranges::find_if(
      registry_.accounts, [&](const auto& r) { return r.id == *registry_.active_account_id; });
  if (it == registry_.accounts.end()) {
    return std::unexpected(CoreError::storage("active account is missing from registry"));
  }
  auto previous = registry_;
  it->auto_accept_contact_invites = flag;
  return write_or_restore(std::move(previous));
}

// Returns no error: the registry no longer lists the account by now, so a directory that cannot be
// deleted is only logged.
void AccountStore::remove_account_dir(const std::string& id) const {
  if (auto removed = remove_dir_if_exists(account_dir(id), "remove account directory"); !removed) {
    base::log::warn(kLogTarget, "account directory cleanup will be retried on startup",
                    {{"error", removed.error().text()}, {"account_id", id}});
  }
}

// Returns the data directory of the account that takes over, or an empty optional when none is
// left. With no active account it succeeds without doing anything.
CoreResult<std::optional<std::filesystem::path>> AccountStore::remove_active_account() {
  if (!registry_.active_account_id) return std::optional<std::filesystem::path>{};
  // The whole registry, active id included, comes back when the write fails: memory keeps
  // agreeing with the file, which still names the old account.
  auto previous = registry_;
  std::string old_id = *registry_.active_account_id;
  erase_records(registry_, old_id);
  // The first remaining record takes over: with A, B and C saved and B active, removing B makes A
  // active.
  registry_.active_account_id = registry_.accounts.empty()
                                    ? std::nullopt
                                    : std::optional<std::string>(registry_.accounts.front().id);
  if (auto written = write_or_restore(std::move(previous)); !written) {
    return std::unexpected(written.error());
  }
  // Only after the write succeeded; deleting earlier could leave the file naming an account whose
  // data is gone.
  remove_account_dir(old_id);
  return active_data_dir();
}

CoreResult<void> AccountStore::remove_inactive_account(std::string_view id) {
  // Called for its checks alone: the id must be a UUID and have a record.
  if (auto dir = saved_account_data_dir(id); !dir) return std::unexpected(dir.error());
  // Removing the active account must also choose a successor, which only remove_active_account
  // does.
  if (registry_.active_account_id == id) {
    return std::unexpected(CoreError::invalid_argument(
        "the active account cannot be removed from account management"));
  }
  auto previous = registry_;
  erase_records(registry_, id);
  if (auto written = write_or_restore(std::move(previous)); !written) return written;
  remove_account_dir(std::string(id));
  return {};
}

}  // namespace matrix_core::account
