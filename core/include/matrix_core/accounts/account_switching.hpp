// Moving between saved accounts and taking accounts out: completing a login into the registry,
// switching the active account (with the previous one put back when the switch fails), dropping
// the active account after a logout, and removing an inactive account after its session was
// revoked at the homeserver.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace matrix_core::accounts {

// Restores the now-active account's session; a restore that yields no session is an error.
base::Task<CoreResult<LoginStateDto>> restore_saved_account_session(MatrixCore core,
                                                                    std::string account_id);

// Makes a freshly logged-in client the active account: duplicate check, the previous account out
// of service, the pending account activated in the registry, the core pointed at its folder and
// its services started; a late failure puts the previous account back as far as it can.
// AccountAlreadySaved carries (as its text) the id of the saved account with the same user.
struct AccountLogin {
  std::filesystem::path account_dir;
  std::string user_id;
  std::string homeserver;
  session::ClientSession client_session;
  std::optional<std::pair<std::string, std::filesystem::path>> pending;
  std::shared_ptr<mxc::Client> client;
};
base::Task<CoreResult<void>> finish_account_login(MatrixCore core, AccountLogin login);

// Takes the pending single sign-on login out and closes its client's stores; its pending account
// is then removed by its guard.
base::Task<void> discard_pending_sso_login(MatrixCore core);

base::Task<CoreResult<LoginStateDto>> switch_account(MatrixCore core, std::string account_id);
// After a logout (`logout`: the session is revoked first) or a session found logged out.
base::Task<CoreResult<LoginStateDto>> discard_active_account(MatrixCore core, bool logout);
base::Task<CoreResult<void>> remove_account(MatrixCore core, std::string account_id,
                                            bool local_only);

}  // namespace matrix_core::accounts
