// Bringing the active account's stored session back: the account's stores are opened, the stored
// login is restored into a new client, the client goes into service and the login state comes
// back. A stored session that cannot be used ends in the signed-out state with a warning and
// deletes nothing; only failures of the core's own machinery are errors. A session whose device
// cannot go on as it was (its crypto state is gone, or a store of its own is damaged and was set
// aside) also ends signed out, and the front end is told through `session_cleared` so that the
// user signs in again, as a new device where the old one's keys are lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/http/client.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/store/state_store.hpp"

namespace mxc {
class Client;
struct Error;
}  // namespace mxc

namespace matrix_core::accounts {

enum class SessionRestoreMode : std::uint8_t { Full = 0, Cached = 1 };

// Whether a homeserver that cannot be reached for the moment (no answer, 5xx, 429) is waited for
// with back-off (at start-up, where the stored session must not be given up over it) or ends the
// restore at once without a session (a switch the user waits for).
enum class HomeserverAway : std::uint8_t { GiveUp = 0, WaitForIt = 1 };

base::Task<CoreResult<LoginStateDto>> restore_session_with_mode(
    MatrixCore core, SessionRestoreMode mode, HomeserverAway away = HomeserverAway::GiveUp);

// The login state of the active client after a restore: from the server (Full) or from the
// saved account record (Cached).
base::Task<CoreResult<LoginStateDto>> restored_login_state(MatrixCore core,
                                                           SessionRestoreMode mode);

// Builds a client on the account's stores for `homeserver`, with automatic token refresh, its
// requests made with `http` (the core's usual options unless given).
base::Task<std::expected<std::shared_ptr<mxc::Client>, mxc::Error>> build_account_client(
    MatrixCore core, std::string homeserver, std::filesystem::path folder,
    mxc::store::StoreSecret secret, std::optional<base::http::ClientOptions> http = std::nullopt);

// Restores a stored native or OAuth session into the client; the text of the warning to log is
// returned beside the library's error, so callers can report either.
//
// A login the library refuses because a store it reads is damaged says so in `sign_in_again`: the
// damaged file is set aside once the client let go of its stores.
enum class SignInAgain : std::uint8_t { No, StoreDamaged };
// Which step of the restore failed.
enum class RestoreStep : std::uint8_t {
  CallbacksNotInstalled,
  SessionUnparsable,
  NoAuthenticationData,
  MissingClientId,
  MissingUser,
  UserSessionUnparsable,
  Refused,
};
struct RestoreFailure {
  RestoreStep step;
  std::string_view warning;
  std::string error;
  SignInAgain sign_in_again = SignInAgain::No;
  // The core's own error when the session callbacks could not be installed.
  std::optional<CoreError> cause = std::nullopt;
};

// `stage` is told each step reached ("native Matrix session prepared", "OAuth session prepared")
// once the callbacks are installed.
base::Task<std::expected<void, RestoreFailure>> restore_stored_login(
    MatrixCore core, std::shared_ptr<mxc::Client> client, session::StoredSession stored,
    std::filesystem::path folder, bool install_callbacks,
    std::function<void(std::string_view stage)> stage = {});

}  // namespace matrix_core::accounts
