#pragma once
// The typed contract of the account data read for the developer settings: the account's global
// account-data events as the homeserver holds them.

#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/value.hpp"

namespace app::commands::account_data_contract {

// Each event as the homeserver sent it.
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<base::json::Value>> kGetAccountData{
    "matrix_get_account_data"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetAccountData);
}

}  // namespace app::commands::account_data_contract
