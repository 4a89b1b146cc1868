#pragma once
// The saved accounts and the active account's contact-invitation setting, read from and written
// to the core's account registry.
//
// matrix_list_accounts and matrix_get_auto_accept_contact_invites copy from the registry in
// memory and answer at once on the main thread. matrix_set_auto_accept_contact_invites writes
// the registry file, so it runs on the blocking pool and answers when the file is written.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_account_commands(ipc::CommandTable& table);

}  // namespace app::commands
