// Closing a Matrix client's stores so that their database connections are released, with the
// reason of the caller in the log. Every component that lets go of a client goes through it: the
// account operations, and the core itself when the homeserver ends a session.
#pragma once

#include <memory>
#include <string_view>

#include "base/runtime/task.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::accounts {

// Reasons given to close_client_stores, as they appear in the log.
inline constexpr std::string_view kReasonAccountSwitched = "active account switched";
inline constexpr std::string_view kReasonAccountRemoved = "active account removed";
inline constexpr std::string_view kReasonPendingDiscarded = "pending login discarded";
inline constexpr std::string_view kReasonSuperseded = "superseded account client";
inline constexpr std::string_view kReasonLoginCancelled = "OIDC login cancelled";
inline constexpr std::string_view kReasonDiscardedClient = "discarded authenticated client";
inline constexpr std::string_view kReasonSessionExpired = "session expired";

// Pauses the client (send queue off, every store connection closed) and logs the outcome with
// `reason` (a text that lives as long as the program). Never fails.
base::Task<void> close_client_stores(std::shared_ptr<mxc::Client> client, std::string_view reason);

}  // namespace matrix_core::accounts
