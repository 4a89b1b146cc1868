/*
 * Appends the bot commands and then the meeting commands, each under its own family label.
 */
#include "app/commands/agents/bot_contract.hpp"
#include "app/commands/meeting/meeting_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

// The bots and the meeting window.
void add_bots_typed_commands(std::vector<TypedCommandInfo>& out) {
  // AppendInfo reads Request and Result from the command type, so both must be declared, even when
  // Result is void.
  app::commands::bot_contract::for_each_command(AppendInfo{out, "bot"});
  app::commands::meeting_contract::for_each_command(AppendInfo{out, "meeting"});
}

}  // namespace tovra_contract
