// Meeting invitations sent to the user's devices: "tamsi.meeting.invitation" to-device events and
// their "tamsi.meeting.invitation.cancelled" withdrawals. An invitation is accepted only when it
// arrived Olm-encrypted from a device the client knows; the inviter is the sender that decryption
// proved, shown with the name of their profile, never with the name the content claims alone. A
// cancellation is accepted only from the sender of the invitation it names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
// The content type is the one the inviting side writes: one definition for the whole program.
#include "matrix_core/thread_topic/event_contents.hpp"

namespace mxc {
class Client;
class Event;
struct SyncResponse;
namespace crypto {
struct ToDeviceEvent;
}  // namespace crypto
}  // namespace mxc

namespace matrix_core {

namespace trust {
struct SenderTrustPolicy;
}  // namespace trust


// The content of a usable invitation (version 1, an id that is not blank, a join address of the
// form https://host/j/<code>); an expiry outside 1 to 300 seconds is dropped.
std::optional<MeetingInvitationToDeviceContent> read_meeting_invitation(
    const base::json::Value& content);
// The call id of a usable cancellation (version 1, a UUID in any of its written forms).
std::optional<std::string> read_meeting_cancellation(const base::json::Value& content);

// The invitations accepted so far in one sync loop: invitation id -> inviter, the oldest
// forgotten beyond kRememberedInvitations.
inline constexpr std::size_t kRememberedInvitations = 256;
struct MeetingInvitationSenders {
  std::map<std::string, std::string> sender_of;
  std::vector<std::string> order;
  void remember(const std::string& invitation_id, const std::string& sender);
};

// Hands the accepted invitations and cancellations of the response's to-device events to the
// sink, in their order.
base::Task<void> handle_to_device_meeting_events(
    const std::vector<mxc::crypto::ToDeviceEvent>& events, std::shared_ptr<mxc::Client> client,
    std::shared_ptr<Locked<MeetingInvitationSenders>> senders, std::shared_ptr<EventSink> sink);

// A room message with meeting content that names the user personally in its mentions (a room
// mention is not enough) and that would notify; the display name still holds the sender id.
std::optional<IncomingMeetingInvitation> meeting_invitation_from_timeline_event(
    const std::string& room_id, const mxc::Event& event, const std::string& own_user_id,
    const trust::SenderTrustPolicy& policy);

// Hands the meeting invitations of the joined rooms' timelines to the sink, in room order, each
// with the sender's display name in the room.
base::Task<void> handle_timeline_meeting_invitations(const mxc::SyncResponse& response,
                                                     std::shared_ptr<mxc::Client> client,
                                                     std::optional<std::string> own_user_id,
                                                     trust::SenderTrustPolicy policy,
                                                     std::shared_ptr<EventSink> sink);

}  // namespace matrix_core
