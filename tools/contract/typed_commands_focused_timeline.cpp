/*
 * Appends the focused timeline commands; the extern templates in timeline_message_ts.hpp spare
 * this source its own instantiation of the message templates.
 */
#include "app/commands/focused_timeline/focused_timeline_contract.hpp"
#include "timeline_message_ts.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_focused_timeline_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::focused_timeline_contract::for_each_command(AppendInfo{out, "focused_timeline"});
}

}  // namespace tovra_contract
