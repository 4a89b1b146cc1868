/*
 * Appends the profile, session and settings commands by handing each contract's walker an
 * AppendInfo that carries the family label.
 */
#include "app/commands/account/session_contract.hpp"
#include "app/commands/rooms/profile_contract.hpp"
#include "app/commands/settings/settings_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_account_typed_commands(std::vector<TypedCommandInfo>& out) {
  // Entries keep the label as a string_view, so it must outlive the list, as a literal does.
  app::commands::profile_contract::for_each_command(AppendInfo{out, "profile"});
  app::commands::session_contract::for_each_command(AppendInfo{out, "session"});
  app::commands::settings_contract::for_each_command(AppendInfo{out, "settings"});
}

}  // namespace tovra_contract
