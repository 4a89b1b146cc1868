#pragma once
// The room schedule commands: lists of schedules and proposals, one schedule, proposal or the
// capabilities, the calendar and occurrence history, the lifecycle actions, confirmation and
// dismissal of a proposal, and the cancellation of a running schedule request by its id.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_room_schedule_commands(ipc::CommandTable& table);

}  // namespace app::commands
