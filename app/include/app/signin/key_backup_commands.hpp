#pragma once
// The account's key backup, so that encrypted history outlives this device:
// `matrix_get_key_backup_state` ({hasEncryptedRooms, backupEnabled, serverBackup}),
// `matrix_create_key_backup` ({recoveryKey}: shown to the user once, stored nowhere) and
// `matrix_restore_key_backup` {recoveryKey} ({imported}: the room keys read from the backup).

#include "app/ipc/command_table.hpp"

namespace app::signin {

void register_key_backup_commands(ipc::CommandTable& table);

}  // namespace app::signin
