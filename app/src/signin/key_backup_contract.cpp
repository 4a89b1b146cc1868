#include "app/signin/key_backup_contract.hpp"

// The codecs declared in key_backup_contract.hpp, generated once, here.
template struct base::json::Record<app::signin::key_backup_contract::RecoveryKeyRequest>;
template struct base::json::Record<app::signin::key_backup_contract::CreatedKeyBackup>;
template struct base::json::Record<app::signin::key_backup_contract::RestoredKeyBackup>;
