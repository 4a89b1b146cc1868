#pragma once
// Every typed command of the application, family by family: the contract module's argument and
// result types are written from this list (tools/contract), and the command table test holds
// the served table to it.

#include "app/commands/agent_contract.hpp"
#include "app/commands/bot_contract.hpp"
#include "app/commands/bridge_explorer_contract.hpp"
#include "app/commands/bridge_task_contract.hpp"
#include "app/commands/client_agent_contract.hpp"
#include "app/commands/dingtalk_contract.hpp"
#include "app/commands/feature_hint_contract.hpp"
#include "app/commands/focused_timeline_contract.hpp"
#include "app/commands/meeting_contract.hpp"
#include "app/commands/message_media_contract.hpp"
#include "app/commands/message_send_contract.hpp"
#include "app/commands/minutes_contract.hpp"
#include "app/commands/organization_contract.hpp"
#include "app/commands/pinned_room_contract.hpp"
#include "app/commands/profile_contract.hpp"
#include "app/commands/recent_emoji_contract.hpp"
#include "app/commands/room_people_contract.hpp"
#include "app/commands/room_schedule_contract.hpp"
#include "app/commands/saved_phrase_contract.hpp"
#include "app/commands/session_contract.hpp"
#include "app/commands/settings_contract.hpp"
#include "app/commands/thread_list_contract.hpp"
#include "app/commands/timeline_contract.hpp"
#include "app/commands/tool_call_detail_contract.hpp"
#include "app/commands/workspace_lifecycle_contract.hpp"

namespace app::commands {

// Calls `visit` with the ipc::TypedCommand of each typed command.
template <class Visit>
void for_each_typed_command(Visit&& visit) {
  bridge_explorer_contract::for_each_command(visit);
  timeline_contract::for_each_command(visit);
  pinned_room_contract::for_each_command(visit);
  saved_phrase_contract::for_each_command(visit);
  room_people_contract::for_each_command(visit);
  thread_list_contract::for_each_command(visit);
  profile_contract::for_each_command(visit);
  session_contract::for_each_command(visit);
  settings_contract::for_each_command(visit);
  feature_hint_contract::for_each_command(visit);
  organization_contract::for_each_command(visit);
  agent_contract::for_each_command(visit);
  minutes_contract::for_each_command(visit);
  client_agent_contract::for_each_command(visit);
  dingtalk_contract::for_each_command(visit);
  room_schedule_contract::for_each_command(visit);
  bot_contract::for_each_command(visit);
  meeting_contract::for_each_command(visit);
  bridge_task_contract::for_each_command(visit);
  workspace_lifecycle_contract::for_each_command(visit);
  message_send_contract::for_each_command(visit);
  focused_timeline_contract::for_each_command(visit);
  message_media_contract::for_each_command(visit);
  recent_emoji_contract::for_each_command(visit);
  tool_call_detail_contract::for_each_command(visit);
}

}  // namespace app::commands
