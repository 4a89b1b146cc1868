// Ringing people for a running meeting: one to-device "tamsi.meeting.invitation" per callee with
// the call id the meeting page chose, and its cancellation "tamsi.meeting.invitation.cancelled".
#pragma once

#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::meeting_invitation {

inline constexpr std::string_view kInvitationType = "tamsi.meeting.invitation";
inline constexpr std::string_view kCancellationType = "tamsi.meeting.invitation.cancelled";
inline constexpr std::uint64_t kCallExpirySeconds = 60;

struct MeetingCall {
  std::string call_id;
  std::string user_id;
};

// The name callees see: the own profile's display name unless blank, else the own user id's
// local part, else "Tovra Meeting".
std::string caller_display_name(const std::optional<std::string>& profile_name,
                                const std::optional<std::string>& own_user_id);

// All callees in one to-device request, to all their devices; nothing is sent when one user id is
// not valid ("invalid Meeting invitee: {}"). Fails when the account changed meanwhile.
base::Task<CoreResult<void>> send_meeting_calls(MatrixCore core, std::vector<MeetingCall> calls,
                                                std::string code, std::string join_url);
base::Task<CoreResult<void>> cancel_meeting_call(MatrixCore core, std::string call_id, std::string user_id);

}  // namespace matrix_core::meeting_invitation
