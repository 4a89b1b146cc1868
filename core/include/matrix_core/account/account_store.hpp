// AccountStore: the in-memory copy of the account registry together with the data folder it lives
// in. It answers which account is active and where an account's folder is, and makes every change
// durable through one atomic write before reporting success; a failed write puts the in-memory
// registry back, so memory and file agree. It has no lock of its own: the owner serialises calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

// What the core knows of the signed-in user, from a live client or from the saved record.
struct LoginStateDto {
  bool has_session = false;
  std::optional<std::string> user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> email;
  std::optional<std::string> avatar_url;
  std::optional<std::string> homeserver;

  friend bool operator==(const LoginStateDto&, const LoginStateDto&) = default;
};

}  // namespace matrix_core

namespace matrix_core::account {

struct AccountSummary {
  std::string id;
  std::string user_id;
  std::string homeserver;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  bool is_active = false;

  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};

class AccountStore {
 public:
  AccountStore(std::filesystem::path data_dir, AccountRegistry registry)
      : data_dir_(std::move(data_dir)), registry_(std::move(registry)) {}

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const AccountRegistry& registry() const { return registry_; }

  std::vector<AccountSummary> accounts() const;
  std::optional<std::filesystem::path> active_data_dir() const;
  std::optional<std::string> account_id_for_user(std::string_view user_id) const;
  CoreResult<std::filesystem::path> saved_account_data_dir(std::string_view id) const;

  CoreResult<std::filesystem::path> set_active(std::string_view id);
  // A new id and its (private, 0700) folder; the registry is not touched.
  CoreResult<std::pair<std::string, std::filesystem::path>> create_pending_account();
  CoreResult<void> validate_new_account(std::string_view id, std::string_view user_id) const;
  CoreResult<void> activate_new_account(std::string_view id, std::string_view user_id,
                                        std::string_view homeserver);
  CoreResult<void> rollback_new_account(std::string_view new_id,
                                        std::optional<std::string_view> previous_id);
  CoreResult<void> update_account_profile(std::string_view id, const LoginStateDto& login_state);
  CoreResult<void> set_auto_accept_contact_invites(bool flag);
  // The folder of the account that became active, if any.
  CoreResult<std::optional<std::filesystem::path>> remove_active_account();
  CoreResult<void> remove_inactive_account(std::string_view id);

  std::filesystem::path registry_path() const { return data_dir_ / kRegistryFileName; }
  std::filesystem::path account_dir(std::string_view id) const {
    return data_dir_ / kAccountsDirName / std::string(id);
  }

 private:
  CoreResult<void> write() const;
  // Writes; on failure puts `previous` back and returns the error.
  CoreResult<void> write_or_restore(AccountRegistry previous);
  void remove_account_dir(const std::string& id) const;

  std::filesystem::path data_dir_;
  AccountRegistry registry_;
};

}  // namespace matrix_core::account
