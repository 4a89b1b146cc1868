/*
 * Appends the message sending commands, a single family, to the shared list.
 */
#include "app/commands/messages/message_send_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_messages_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::message_send_contract::for_each_command(AppendInfo{out, "message_send"});
}

}  // namespace tovra_contract
