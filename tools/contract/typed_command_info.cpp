/*
 * Builds the table of typed commands on the first call by letting each part append to one vector,
 * then returns that same vector by reference on later calls.
 */
#include "typed_command_info.hpp"
#include "typed_command_parts.hpp"

namespace tovra_contract {

const std::vector<TypedCommandInfo>& typed_command_infos() {
  // Initialised once, even when first calls race; being const, it never reallocates, so references
  // to its entries stay valid.
  static const std::vector<TypedCommandInfo> infos = [] {
    std::vector<TypedCommandInfo> out;
    // Call order is entry order. If two entries shared a name, the emplace in main.cpp would keep
    // the earlier one's types.
    add_rooms_typed_commands(out);
    add_timeline_typed_commands(out);
    add_people_typed_commands(out);
    add_threads_typed_commands(out);
    add_account_typed_commands(out);
    add_preferences_typed_commands(out);
    add_minutes_typed_commands(out);
    add_minutes_device_typed_commands(out);
    add_services_typed_commands(out);
    add_bots_typed_commands(out);
    add_workspaces_typed_commands(out);
    add_messages_typed_commands(out);
    add_focused_timeline_typed_commands(out);
    add_media_typed_commands(out);
    add_app_shell_typed_commands(out);
    add_windows_typed_commands(out);
    add_account_keys_typed_commands(out);
    add_files_typed_commands(out);
    add_room_membership_typed_commands(out);
    return out;
  }();
  return infos;
}

}  // namespace tovra_contract
