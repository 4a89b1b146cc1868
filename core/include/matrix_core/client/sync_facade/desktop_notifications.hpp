// Desktop notifications from the notifications the client library raises while it applies a sync
// response: which of them are shown, with what title and body, and which meeting messages that
// name the user are also meeting invitations. Thread replies notify only in one-to-one chats, when
// they mention the user (or the room, by a sender allowed to), or in threads the user took part
// in; the homeserver is asked about participation only when the read model does not know it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace mxc {
class Client;
class PowerLevels;
struct Notification;
struct RoomInfo;
struct SyncResponse;
}  // namespace mxc

namespace matrix_core {

struct SyncResponseContext;

struct CandidateMeeting {
  std::string code;
  std::string join_url;
};

// The facts of one event that decide whether and how it notifies.
struct DesktopNotificationCandidate {
  std::string sender;
  std::optional<std::string> event_id;
  std::optional<CandidateMeeting> meeting;
  std::optional<std::string> thread_root_event_id;
  // The body of a message notification; none for an invitation.
  std::optional<NotificationPreview> preview;
  bool mentions_user_or_room = false;
  bool mentions_user = false;
  bool agent_final = false;
};

enum class NotificationEventForm { Timeline, StrippedState };

// None when the event never notifies: the user's own events, edits, agent messages that are not
// a turn's final message, unknown types, unreadable events. A room mention counts only when
// `levels` let its sender make one (without levels it does not count).
std::optional<DesktopNotificationCandidate> desktop_notification_candidate(
    const base::json::Value& event, NotificationEventForm form,
    const std::optional<std::string>& own_user_id, const trust::SenderTrustPolicy& policy,
    const mxc::PowerLevels* levels);

// The sought roots among the threads the user took part in, and whether the search was complete
// (at most 10 pages of 100 threads are read).
struct ParticipatedThreads {
  std::set<std::string> found;
  bool complete = true;
};
inline constexpr std::uint32_t kThreadPageSize = 100;
inline constexpr int kMaxThreadPages = 10;
base::Task<std::expected<ParticipatedThreads, std::string>> load_participated_thread_roots(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::set<std::string> sought);

// Whether the user takes part in the thread: the read model's answer, else the homeserver's (then
// recorded); none when the homeserver could not be asked.
base::Task<std::optional<bool>> resolve_desktop_notification_thread_participation(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::string thread_root,
    SyncResponseContext ctx);

// The notification handler of a sync loop; never fails.
base::Task<void> desktop_notification_handler(mxc::Notification notification,
                                              SyncResponseContext ctx);

// The room's title in a notification: its name, else the name the library computed, else its id.
std::string notification_room_title(const std::optional<mxc::RoomInfo>& room,
                                    const std::string& room_id);

// The display name in the room's member event, else the user id.
base::Task<std::string> room_member_display_name(std::shared_ptr<mxc::Client> client,
                                                 std::string room_id, std::string user_id);

}  // namespace matrix_core
