#pragma once
// The chat commands of the read side: the room list and one room of it, a room's main timeline
// (its records and its snapshot) and its older history, the account's reactions, read marks and
// the raw source of an event. The reads answer from the core's read model; the others go through
// the signed-in account's live timelines or its client.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_timeline_commands(ipc::CommandTable& table);

}  // namespace app::commands
