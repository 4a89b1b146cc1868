#pragma once
// The typed contract of the user's on/off preferences: each getter answers the resolved value,
// each setter takes `enabled` and answers null once the value is stored and broadcast.

#include "app/commands/session_contract.hpp"
#include "app/ipc/typed_command.hpp"

namespace app::commands::settings_contract {

using EnabledRequest = session_contract::EnabledRequest;
using BoolGetter = ipc::TypedCommand<ipc::NoArgs, bool>;
using BoolSetter = ipc::TypedCommand<EnabledRequest, void>;

inline constexpr BoolGetter kGetEnterForNewline{"settings_get_enter_for_newline"};
inline constexpr BoolSetter kSetEnterForNewline{"settings_set_enter_for_newline"};
inline constexpr BoolGetter kGetLegacyMessengerDiscovery{"settings_get_legacy_messenger_discovery"};
inline constexpr BoolSetter kSetLegacyMessengerDiscovery{"settings_set_legacy_messenger_discovery"};
inline constexpr BoolGetter kGetWorkspaceGroupAutoInit{"settings_get_workspace_group_auto_init"};
inline constexpr BoolSetter kSetWorkspaceGroupAutoInit{"settings_set_workspace_group_auto_init"};
inline constexpr BoolGetter kGetShowAgentThreadStageConclusions{
    "settings_get_show_agent_thread_stage_conclusions"};
inline constexpr BoolSetter kSetShowAgentThreadStageConclusions{
    "settings_set_show_agent_thread_stage_conclusions"};
// Read through the notification state's command.
inline constexpr BoolSetter kSetMessageNotificationsEnabled{
    "settings_set_message_notifications_enabled"};
inline constexpr BoolSetter kSetAgentMessageNotificationsEnabled{
    "settings_set_agent_message_notifications_enabled"};
// The thread layout has one form.
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::string> kGetThreadLayoutMode{
    "settings_get_thread_layout_mode"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetEnterForNewline);
  visit(kSetEnterForNewline);
  visit(kGetLegacyMessengerDiscovery);
  visit(kSetLegacyMessengerDiscovery);
  visit(kGetWorkspaceGroupAutoInit);
  visit(kSetWorkspaceGroupAutoInit);
  visit(kGetShowAgentThreadStageConclusions);
  visit(kSetShowAgentThreadStageConclusions);
  visit(kSetMessageNotificationsEnabled);
  visit(kSetAgentMessageNotificationsEnabled);
  visit(kGetThreadLayoutMode);
}

}  // namespace app::commands::settings_contract
