/*
 * Appends the bridge explorer's file commands, then the local file commands.
 */
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/commands/files/local_file_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_files_typed_commands(std::vector<TypedCommandInfo>& out) {
  // The label is typed by hand, not derived from the contract, so renaming the contract leaves it
  // as it is.
  app::commands::bridge_explorer_file_contract::for_each_command(
      AppendInfo{out, "bridge_explorer_file"});
  app::commands::local_file_contract::for_each_command(AppendInfo{out, "local_file"});
}

}  // namespace tovra_contract
