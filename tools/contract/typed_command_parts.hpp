#pragma once
// The parts of the one list of typed commands, each defined in the source named after it
// (typed_commands_<part>.cpp) and called only by typed_command_infos().

#include <vector>

#include "typed_command_info.hpp"

namespace tovra_contract {

void add_rooms_typed_commands(std::vector<TypedCommandInfo>& out);
void add_timeline_typed_commands(std::vector<TypedCommandInfo>& out);
void add_people_typed_commands(std::vector<TypedCommandInfo>& out);
void add_threads_typed_commands(std::vector<TypedCommandInfo>& out);
void add_account_typed_commands(std::vector<TypedCommandInfo>& out);
void add_preferences_typed_commands(std::vector<TypedCommandInfo>& out);
void add_minutes_typed_commands(std::vector<TypedCommandInfo>& out);
// Minutes' pen, recorder sync, exports and session.
void add_minutes_device_typed_commands(std::vector<TypedCommandInfo>& out);
void add_services_typed_commands(std::vector<TypedCommandInfo>& out);
// The bot and meeting families.
void add_bots_typed_commands(std::vector<TypedCommandInfo>& out);
void add_workspaces_typed_commands(std::vector<TypedCommandInfo>& out);
void add_messages_typed_commands(std::vector<TypedCommandInfo>& out);
void add_focused_timeline_typed_commands(std::vector<TypedCommandInfo>& out);
void add_media_typed_commands(std::vector<TypedCommandInfo>& out);
void add_app_shell_typed_commands(std::vector<TypedCommandInfo>& out);
void add_windows_typed_commands(std::vector<TypedCommandInfo>& out);
// The key backup, login device and upstream session families.
void add_account_keys_typed_commands(std::vector<TypedCommandInfo>& out);
void add_files_typed_commands(std::vector<TypedCommandInfo>& out);
void add_room_membership_typed_commands(std::vector<TypedCommandInfo>& out);

}  // namespace tovra_contract
