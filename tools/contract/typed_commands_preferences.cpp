/*
 * Appends the feature hint, organization and agent commands as entries of names and function
 * pointers.
 */
#include "app/commands/account_data/feature_hint_contract.hpp"
#include "app/commands/account_keys/organization_contract.hpp"
#include "app/commands/agents/agent_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_preferences_typed_commands(std::vector<TypedCommandInfo>& out) {
  // No TypeScript is written here; main.cpp later calls each entry's write_types with one shared
  // TsTypes.
  app::commands::feature_hint_contract::for_each_command(AppendInfo{out, "feature_hint"});
  app::commands::organization_contract::for_each_command(AppendInfo{out, "organization"});
  app::commands::agent_contract::for_each_command(AppendInfo{out, "agent"});
}

}  // namespace tovra_contract
