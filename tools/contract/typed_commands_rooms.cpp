/*
 * Appends the bridge explorer commands and the room half of the timeline contract.
 */
#include "app/commands/bridges/bridge_explorer_contract.hpp"
#include "app/commands/timeline/timeline_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_rooms_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::bridge_explorer_contract::for_each_command(AppendInfo{out, "bridge_explorer"});
  // Kept last because the timeline part runs next with the same label, which keeps the "timeline"
  // entries contiguous.
  app::commands::timeline_contract::for_each_room_command(AppendInfo{out, "timeline"});
}

}  // namespace tovra_contract
