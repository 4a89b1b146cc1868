// Announcing a meeting: the invitation message in the meeting's room, which names the meeting
// number and the join link and mentions the invitees, and personal invitations for invitees
// outside the room (or for a meeting without a room).

#include <set>

#include "app/commands/meeting/meeting_contract.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/ipc/error_object.hpp"
#include "app/meeting/urls.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/meeting_invitation_facade/personal_invitations.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "mxc/types/ids.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;

constexpr std::string_view kLog = "app::meeting";

// Takes its strings by value so that they can be moved into the message and the send. The mentions
// may be empty.
base::Task<CoreResult<std::string>> post_invitation(matrix_core::MatrixCore core, std::string room_id,
                                                    std::string code, std::string join_url,
                                                    std::vector<std::string> mentions) {
  auto send = matrix_core::client::send_text_message(
      std::move(core), std::move(room_id),
      matrix_core::meeting_invitation::invitation_message(code, join_url, std::move(mentions)));
  co_return co_await std::move(send);
}

// Sends the invitation message for the meeting that is currently open. Everything is validated
// before the post, so a refused request sends nothing, and a send failure is returned to the
// caller instead of only being logged.
base::Task<ipc::Reply<void>> send_meeting_invitation(std::shared_ptr<ipc::Call> call,
                                                     meeting_contract::SendInvitationRequest given) {
  // Refers into the by-value parameter, which lives in the coroutine frame, so it stays valid
  // across the await.
  const ipc::SendMeetingInvitationRequest& request = given.request;
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto fail = [](CoreError error) { return std::unexpected(ipc::error_object_json(error)); };
  if (request.invitee_user_ids.empty()) {
    co_return fail(CoreError::invalid_argument("at least one invitee is required"));
  }
  if (auto room = check_meeting_room_id(request.room_id); !room) co_return fail(room.error());
  if (!meeting::valid_meeting_code(request.code)) co_return fail(CoreError::invalid_argument("invalid meeting code"));
  MeetingState& meeting = *(*state)->meeting;
  // Code, join link and room must all match the current meeting. A request prepared for an earlier
  // meeting is refused even if only one of them has changed since.
  if (meeting.current_meeting_code() != request.code ||
      meeting.current_meeting_join_url() != request.join_url ||
      meeting.current_room_id() != request.room_id) {
    co_return fail(CoreError::invalid_argument("meeting invitation context is no longer active"));
  }
  std::vector<std::string> invitees;
  std::set<std::string> seen;
  for (const auto& id : request.invitee_user_ids) {
    // One malformed id refuses the whole request; the remaining invitees are not invited without
    // it.
    if (auto user = mxc::UserId::parse(id); !user) {
      co_return fail(CoreError::invalid_argument("meeting invitee user id: " + std::string(mxc::text(user.error()))));
    }
    // Drops repeats and keeps the order of first appearance: a, b, a becomes a, b.
    if (seen.insert(id).second) invitees.push_back(id);
  }
  auto core = (*state)->running_core();
  if (!core) co_return fail(core.error());
  auto post = post_invitation(**core, request.room_id, request.code, request.join_url, std::move(invitees));
  auto sent = co_await std::move(post);
  if (!sent) co_return fail(CoreError::other("failed to send meeting invitation: " + sent.error().display()));
  co_return ipc::Reply<void>{};
}

// Delivers the invitations for a newly created meeting in the background. Without a room every
// invitee gets a personal invitation; with one, the room message mentions those who have joined
// and the others are invited personally. Failures are logged, as no caller waits for a result.
base::Task<void> deliver_meeting_invitations(matrix_core::MatrixCore core, std::string code, std::string join_url,
                                             std::vector<std::string> invitees, std::optional<std::string> room_id) {
  if (!room_id) {
    auto send = matrix_core::meeting_invitation::send_meeting_invitation_to_users(core, invitees, code, join_url);
    if (auto sent = co_await std::move(send); !sent) {
      base::log::error(kLog, "failed to deliver roomless Meeting invitations", {{"error", sent.error().display()}});
    }
    co_return;
  }
  // Who is in the room now, not when its members were last loaded; without an answer the
  // cached members decide.
  auto refresh = matrix_core::rooms_people::refresh_room_members(core, *room_id);
  if (auto refreshed = co_await std::move(refresh); !refreshed) {
    base::log::warn(kLog, "failed to refresh room members before Meeting invitation delivery",
                    {{"error", refreshed.error().display()}, {"room_id", *room_id}});
  }
  std::set<std::string> joined;
  for (const auto& member : core.read_model()->get_members(*room_id)) {
    // Only a membership of "join" counts, so someone merely invited to the room is treated as
    // outside it.
    if (member.membership == "join") joined.insert(member.user_id);
  }
  std::vector<std::string> in_room, outside;
  // With invitees a, b, c and joined members a, c, the room message mentions a and c, and b is
  // invited personally.
  for (const auto& user : invitees) (joined.contains(user) ? in_room : outside).push_back(user);
  // The message is posted even when no invitee is in the room, and a failed post does not hold
  // back the personal invitations below.
  auto post = post_invitation(core, *room_id, code, join_url, std::move(in_room));
  if (auto posted = co_await std::move(post); !posted) {
    base::log::error(kLog, "failed to send meeting invitation", {{"error", posted.error().display()}, {"room_id", *room_id}});
  }
  if (outside.empty()) co_return;
  auto send = matrix_core::meeting_invitation::send_meeting_invitation_to_users(core, std::move(outside), code, join_url);
  if (auto sent = co_await std::move(send); !sent) {
    base::log::error(kLog, "failed to deliver room-outside Meeting invitations", {{"error", sent.error().display()}});
  }
}

}  // namespace

// Checks just the leading sigil and the absence of NUL characters: "!abc" passes, while "abc" and
// the empty string are refused as MissingSigil. The emptiness test must come first, since front()
// on an empty view is undefined.
CoreResult<void> check_meeting_room_id(std::string_view room_id) {
  std::optional<mxc::IdError> refused;
  if (room_id.empty() || room_id.front() != '!') {
    refused = mxc::IdError::MissingSigil;
  } else if (room_id.find('\0') != std::string_view::npos) {
    refused = mxc::IdError::InvalidCharacters;
  }
  if (!refused) return {};
  return std::unexpected(
      CoreError::invalid_argument("meeting room id: " + std::string(mxc::text(*refused))));
}

// Starts the delivery and returns without waiting. The core and all strings are handed to the task
// by value, so nothing of the caller's has to outlive this call. If no core is running, the
// delivery is logged as failed and not retried here.
void start_meeting_invitation_delivery(shell::App& app, std::string code, std::string join_url,
                                       std::vector<std::string> invitees, std::optional<std::string> room_id) {
  auto runtime = app.state<base::Runtime>();
  auto state = app.state<AppState>();
  if (!runtime || !state) return;
  auto core = state->running_core();
  if (!core) {
    base::log::error(kLog, "failed to deliver Meeting invitations", {{"error", core.error().display()}});
    return;
  }
  base::spawn(*runtime, deliver_meeting_invitations(**core, std::move(code), std::move(join_url), std::move(invitees),
                                                    std::move(room_id)))
      .detach();
}

void register_meeting_invitation_send_commands(ipc::CommandTable& table) {
  table.add(meeting_contract::kSendInvitation, send_meeting_invitation);
}

}  // namespace app::commands
