/*
 * Appends the bridge task commands and then the workspace lifecycle commands.
 */
#include "app/commands/bridges/bridge_task_contract.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_workspaces_typed_commands(std::vector<TypedCommandInfo>& out) {
  // An AppendInfo carries one label for everything it appends, so each family needs its own.
  app::commands::bridge_task_contract::for_each_command(AppendInfo{out, "bridge_task"});
  app::commands::workspace_lifecycle_contract::for_each_command(AppendInfo{out, "workspace_lifecycle"});
}

}  // namespace tovra_contract
