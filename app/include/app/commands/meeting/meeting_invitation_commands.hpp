#pragma once
// The commands of the small meeting pages: the incoming-invitations popup (ready, snapshot,
// dismiss), the invitee picker of a meeting being created (complete, cancel) and the
// member-invite window of a running meeting (complete). Each answers only its own window; the
// selected invitees are stored and handed to the meeting window as a DOM event.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_meeting_invitation_commands(ipc::CommandTable& table);

}  // namespace app::commands
