/*
 * Appends the timeline commands that for_each_room_command does not cover, under the label the
 * rooms part also uses.
 */
#include "app/commands/timeline/timeline_contract.hpp"
#include "timeline_message_ts.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_timeline_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::timeline_contract::for_each_timeline_command(AppendInfo{out, "timeline"});
}

}  // namespace tovra_contract
