#pragma once
// The commands over the minutes service's meetings: the list, the lifecycle of one meeting
// (create, snapshot, stop, abandon, delete), its detail and share link, and the live summary of a
// running meeting. Each is one request on the road of minutes::send_meeting_request.
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_meeting_api_commands(ipc::CommandTable& table);

}  // namespace app::commands
