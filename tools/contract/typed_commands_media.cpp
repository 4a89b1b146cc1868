/*
 * Appends the message media, recent emoji and tool call detail commands, whose contracts lie in
 * three different feature folders.
 */
#include "app/commands/account_data/recent_emoji_contract.hpp"
#include "app/commands/media/message_media_contract.hpp"
#include "app/commands/windows/tool_call_detail_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_media_typed_commands(std::vector<TypedCommandInfo>& out) {
  // Taking each command's function addresses in AppendInfo is what instantiates its type writer
  // and shape check in this source.
  app::commands::message_media_contract::for_each_command(AppendInfo{out, "message_media"});
  app::commands::recent_emoji_contract::for_each_command(AppendInfo{out, "recent_emoji"});
  app::commands::tool_call_detail_contract::for_each_command(AppendInfo{out, "tool_call_detail"});
}

}  // namespace tovra_contract
