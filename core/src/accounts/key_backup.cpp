/*
 * Reports on an account's key backup, creates one, and restores keys from one with a recovery key.
 * Each operation works through the active client, passes on the error when there is none, and
 * turns the client's own errors into a CoreResult. No backup state is kept here, so each call asks
 * the client again.
 */
#include "matrix_core/accounts/key_backup.hpp"

#include "base/log/log.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::accounts::key_backup";
// Far beyond any recovery key (48 base58 characters with spaces).
constexpr std::size_t kMaxRecoveryKeyLength = 256;

}  // namespace

base::Task<CoreResult<KeyBackupState>> key_backup_state(MatrixCore core) {
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto& client = *active->client;
  KeyBackupState state;
  for (const auto& room : client.rooms()) {
    if (room.state == mxc::RoomState::Joined && room.is_encrypted()) {
      state.has_encrypted_rooms = true;
      // One joined encrypted room settles the answer; rooms in another state, such as invites, do
      // not count.
      break;
    }
  }
  state.backup_enabled = client.key_backup_enabled();
  // The flag above is the client's own view, while this asks the server, so the two can differ. If
  // the question fails, the whole call fails, so that an unreachable server does not read as one
  // without a backup.
  auto asked = client.server_key_backup_version();
  auto version = co_await std::move(asked);
  if (!version) co_return std::unexpected(from_mxc("read key backup", version.error()));
  state.server_backup = version->has_value();
  co_return state;
}

base::Task<CoreResult<std::string>> create_key_backup(MatrixCore core) {
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto create = active->client->create_key_backup();
  auto key = co_await std::move(create);
  if (!key) co_return std::unexpected(from_mxc("create key backup", key.error()));
  // The recovery key is kept out of the log, since it unlocks the backup.
  base::log::info(kLog, "key backup created");
  co_return std::move(*key);
}

// Returns the number of imported keys. The input is checked before the client is asked for, so an
// unusable key is reported as such even when nobody is logged in. A key of 256 bytes passes and
// one of 257 is refused, with surrounding blanks counted.
base::Task<CoreResult<std::size_t>> restore_key_backup(MatrixCore core, std::string recovery_key) {
  if (recovery_key.find_first_not_of(" \t\r\n") == std::string::npos) {
    co_return std::unexpected(CoreError::invalid_argument("recovery key is empty"));
  }
  if (recovery_key.size() > kMaxRecoveryKeyLength) {
    co_return std::unexpected(CoreError::invalid_argument("recovery key is too long"));
  }
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto restore = active->client->restore_key_backup(std::move(recovery_key));
  auto restored = co_await std::move(restore);
  if (!restored) {
    // A key the user mistyped, or one of another backup, is theirs to correct.
    if (restored.error().kind == mxc::ErrorKind::Crypto) {
      co_return std::unexpected(CoreError::invalid_argument(restored.error().message));
    }
    co_return std::unexpected(from_mxc("restore key backup", restored.error()));
  }
  base::log::info(kLog, "key backup restored",
                  {{"imported", static_cast<std::uint64_t>(restored->imported)}});
  co_return restored->imported;
}

}  // namespace matrix_core::accounts
