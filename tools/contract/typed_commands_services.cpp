/*
 * Appends the client agent, DingTalk and room schedule commands after whatever the list already
 * holds.
 */
#include "app/commands/agents/client_agent_contract.hpp"
#include "app/commands/agents/dingtalk_contract.hpp"
#include "app/commands/schedule/room_schedule_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_services_typed_commands(std::vector<TypedCommandInfo>& out) {
  // AppendInfo only pushes back, so the entries of parts that ran earlier stay untouched and in
  // place.
  app::commands::client_agent_contract::for_each_command(AppendInfo{out, "client_agent"});
  app::commands::dingtalk_contract::for_each_command(AppendInfo{out, "dingtalk"});
  app::commands::room_schedule_contract::for_each_command(AppendInfo{out, "room_schedule"});
}

}  // namespace tovra_contract
