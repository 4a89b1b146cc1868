#pragma once
// The JSON form of the account records the front end reads: the key backup's state and the
// login devices. Kept apart from key_backup.hpp and devices.hpp, so that their users do not
// compile the codec.

#include "base/json/codec.hpp"
#include "matrix_core/accounts/devices.hpp"
#include "matrix_core/accounts/key_backup.hpp"

namespace base::json {

template <>
struct Codec<matrix_core::accounts::KeyBackupState>
    : Record<matrix_core::accounts::KeyBackupState> {
  using R = matrix_core::accounts::KeyBackupState;
  static constexpr std::string_view name = "KeyBackupState";
  static constexpr auto fields = Fields{
      field("hasEncryptedRooms", &R::has_encrypted_rooms),
      field("backupEnabled", &R::backup_enabled),
      field("serverBackup", &R::server_backup),
  };
};
extern template struct Record<matrix_core::accounts::KeyBackupState>;

// Every key always present, null when absent.
template <>
struct Codec<matrix_core::accounts::LoginDevice> : Record<matrix_core::accounts::LoginDevice> {
  using R = matrix_core::accounts::LoginDevice;
  static constexpr std::string_view name = "LoginDevice";
  static constexpr auto fields = Fields{
      field("deviceId", &R::device_id),
      field("displayName", &R::display_name),
      field("lastSeenTs", &R::last_seen_ts),
      field("isCurrent", &R::is_current),
  };
};
extern template struct Record<matrix_core::accounts::LoginDevice>;

}  // namespace base::json
