// Personal meeting invitations: the invitation message in the direct chat with each invitee, sent
// once the invitee has joined that chat, and optionally a to-device invitation with its call id.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/meeting_invitation_facade/meeting_calls.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace matrix_core::meeting_invitation {

// How long a delivery waits, on the core's clock, for an invitee to join the direct chat.
inline constexpr std::chrono::seconds kDirectJoinWait{60};

// The meeting invitation message: the three-line text, markdown, the mentioned users and the
// meeting attachment. Used for room announcements and direct chats alike.
TextMessageContentDto invitation_message(const std::string& code, const std::string& join_url,
                                         std::vector<std::string> mentions);

// Chat messages only, each invitee with a fresh call id. Success means the operation ran to its
// end with the account unchanged; invitees who could not be reached are logged and skipped.
base::Task<CoreResult<void>> send_meeting_invitation_to_users(MatrixCore core, std::vector<std::string> user_ids,
                                                              std::string code, std::string join_url);
// The chat messages and, with an expiry, one Olm-encrypted to-device invitation per valid
// invitee (a later pair for the same user replaces the earlier one).
base::Task<CoreResult<void>> send_meeting_invitation_to_users_with_call_ids(
    MatrixCore core, std::optional<std::uint64_t> expiry_seconds, std::vector<MeetingCall> invitees,
    std::string code, std::string join_url);

}  // namespace matrix_core::meeting_invitation
