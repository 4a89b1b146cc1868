#pragma once
// The typed contract of the key backup commands: the account's backup state, a new backup with
// its recovery key (shown to the user once, stored nowhere), and a restore with that key.

#include <cstdint>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/accounts/account_records_codec.hpp"

namespace app::signin::key_backup_contract {

struct RecoveryKeyRequest {
  std::string recovery_key;
};

// A backup set up just now: the key that reads it.
struct CreatedKeyBackup {
  std::string recovery_key;
};

// A restore: the number of room keys read from the backup.
struct RestoredKeyBackup {
  std::uint64_t imported = 0;
};

inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::accounts::KeyBackupState>
    kGetKeyBackupState{"matrix_get_key_backup_state"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, CreatedKeyBackup> kCreateKeyBackup{
    "matrix_create_key_backup"};
inline constexpr ipc::TypedCommand<RecoveryKeyRequest, RestoredKeyBackup> kRestoreKeyBackup{
    "matrix_restore_key_backup"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kCreateKeyBackup);
  visit(kGetKeyBackupState);
  visit(kRestoreKeyBackup);
}

}  // namespace app::signin::key_backup_contract

namespace base::json {

template <>
struct Codec<app::signin::key_backup_contract::RecoveryKeyRequest>
    : Record<app::signin::key_backup_contract::RecoveryKeyRequest> {
  using R = app::signin::key_backup_contract::RecoveryKeyRequest;
  static constexpr std::string_view name = "RecoveryKeyRequest";
  static constexpr auto fields = Fields{field("recoveryKey", &R::recovery_key)};
};
extern template struct Record<app::signin::key_backup_contract::RecoveryKeyRequest>;

template <>
struct Codec<app::signin::key_backup_contract::CreatedKeyBackup>
    : Record<app::signin::key_backup_contract::CreatedKeyBackup> {
  using R = app::signin::key_backup_contract::CreatedKeyBackup;
  static constexpr std::string_view name = "CreatedKeyBackup";
  static constexpr auto fields = Fields{field("recoveryKey", &R::recovery_key)};
};
extern template struct Record<app::signin::key_backup_contract::CreatedKeyBackup>;

template <>
struct Codec<app::signin::key_backup_contract::RestoredKeyBackup>
    : Record<app::signin::key_backup_contract::RestoredKeyBackup> {
  using R = app::signin::key_backup_contract::RestoredKeyBackup;
  static constexpr std::string_view name = "RestoredKeyBackup";
  static constexpr auto fields = Fields{field("imported", &R::imported)};
};
extern template struct Record<app::signin::key_backup_contract::RestoredKeyBackup>;

}  // namespace base::json
