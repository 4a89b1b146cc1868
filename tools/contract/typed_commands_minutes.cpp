#include "app/commands/minutes/minutes_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

// The meetings, their actions, the recording and the uploads; the devices and the rest of Minutes
// are in typed_commands_minutes_devices.cpp.
void add_minutes_typed_commands(std::vector<TypedCommandInfo>& out) {
  const AppendInfo append{out, "minutes"};
  app::commands::minutes_contract::for_each_meeting_command(append);
  app::commands::minutes_actions_contract::for_each_command(append);
  app::commands::minutes_recording_contract::for_each_command(append);
  app::commands::minutes_upload_contract::for_each_command(append);
}

}  // namespace tovra_contract
