// Start-up of the account registry: restoring a registry left beside its backup, loading and
// checking accounts.json, moving an old single-account layout into the registry, removing
// account folders that no record names, and recovering from a damaged registry without losing
// any account.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/session.hpp"

namespace matrix_core::account {

struct LoadedRegistry {
  AccountRegistry registry;
  // Set when accounts.json could not be used: the failure that was repaired. The bad file was
  // moved aside and the registry came from the backup or from the account folders.
  std::optional<CoreError> repaired;
};

// Runs the start-up steps on the application data folder and returns the registry to use.
CoreResult<LoadedRegistry> load_account_registry(const std::filesystem::path& data_dir);

// Moves a legacy single-account layout into accounts/<id>/ and writes the registry.
CoreResult<AccountRegistry> migrate_legacy_account(const std::filesystem::path& data_dir);

// Removes folders under accounts/ whose names are UUIDs that no record names. Never fails.
void prune_orphan_account_dirs(const std::filesystem::path& data_dir,
                               const AccountRegistry& registry);

// The Matrix user id held in a stored session's JSON values, if any.
std::optional<std::string> session_user_id(const session::StoredSession& session);

}  // namespace matrix_core::account
