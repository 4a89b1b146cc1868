// What meeting calls and personal invitations share: the caller's name and the encrypted
// to-device invitations.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/thread_topic/event_contents.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::meeting_invitation::detail {

// The own profile's display name, falling back as caller_display_name does.
base::Task<std::string> read_caller_name(mxc::Client& client);

// One invitation per user, each encrypted to all of the user's devices, all in one to-device
// request. `what` names the step in the errors: "serialize {what}: ..." (nothing sent) and
// "send {what}: {cause}".
base::Task<CoreResult<void>> send_invitations(
    mxc::Client& client, std::vector<std::pair<mxc::UserId, MeetingInvitationToDeviceContent>> invitations,
    std::string_view what);

}  // namespace matrix_core::meeting_invitation::detail
