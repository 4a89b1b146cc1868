/*
 * Appends the key backup, login device and upstream commands, the first two from contracts under
 * app/signin.
 */
#include "app/commands/account_keys/upstream_contract.hpp"
#include "app/signin/key_backup_contract.hpp"
#include "app/signin/login_device_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_account_keys_typed_commands(std::vector<TypedCommandInfo>& out) {
  // AppendInfo holds a reference to the vector, so even a temporary one writes into the caller's
  // list.
  app::signin::key_backup_contract::for_each_command(AppendInfo{out, "key_backup"});
  app::signin::login_device_contract::for_each_command(AppendInfo{out, "login_device"});
  app::commands::upstream_contract::for_each_command(AppendInfo{out, "upstream"});
}

}  // namespace tovra_contract
