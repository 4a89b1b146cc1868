// The signed-in account's server-side key backup: whether the account's encrypted history would
// outlive this device (a backup this device writes to), setting one up (the recovery key is the
// user's to keep; it is not stored anywhere), and reading an existing one with its recovery key
// after signing in on a new device, so that older encrypted messages can be read again.
#pragma once

#include <cstddef>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace matrix_core::accounts {

struct KeyBackupState {
  // The account is in at least one joined encrypted room.
  bool has_encrypted_rooms = false;
  // This device writes its room keys to the homeserver's current backup.
  bool backup_enabled = false;
  // The homeserver holds a backup (this device's or another's).
  bool server_backup = false;
};

base::Task<CoreResult<KeyBackupState>> key_backup_state(MatrixCore core);
// A new backup with every room key of this device in it; the recovery key to show the user.
base::Task<CoreResult<std::string>> create_key_backup(MatrixCore core);
// Imports the keys of the homeserver's backup; the number of keys imported. A recovery key that
// does not read, or belongs to another backup, is an InvalidArgument.
base::Task<CoreResult<std::size_t>> restore_key_backup(MatrixCore core, std::string recovery_key);

}  // namespace matrix_core::accounts
