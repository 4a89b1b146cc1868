#pragma once
// A saved account in the application's registry (without a session), as an earlier sign-in
// leaves it: a start then needs no sign-in, so the main window is shown at once.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/fs/fs.hpp"
#include "matrix_core/account/account_registry.hpp"

namespace app::testing {

inline constexpr std::string_view kSavedAccountId = "6f1c1b7e-2f6a-4c1d-9a51-3e1f0c2b7d40";

inline bool save_account_record(const std::filesystem::path& app_data_dir) {
  if (!base::fs::create_private_dirs(app_data_dir / "accounts" / kSavedAccountId)) return false;
  matrix_core::account::AccountRegistry registry;
  registry.active_account_id = std::string(kSavedAccountId);
  registry.accounts.push_back({.id = std::string(kSavedAccountId),
                               .user_id = "@alice:localhost",
                               .homeserver = "http://127.0.0.1:9",
                               .display_name = std::nullopt,
                               .avatar_url = std::nullopt,
                               .auto_accept_contact_invites = true});
  std::ofstream out(app_data_dir / "accounts.json");
  out << matrix_core::account::serialize_registry(registry);
  return static_cast<bool>(out);
}

}  // namespace app::testing
