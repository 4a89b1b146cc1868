#pragma once
// A room's timeline opened around one event, for a jump to a search hit or a linked message:
// opened, paged both ways, read and closed by the front end beside the room's live timeline
// (matrix_core/client/ui_facade/focused_timelines.hpp).

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_focused_timeline_commands(ipc::CommandTable& table);

}  // namespace app::commands
