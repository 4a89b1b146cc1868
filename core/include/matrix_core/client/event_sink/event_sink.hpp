// EventSink: the core's outgoing event port. The application implements it (turning each call into
// a front-end event or an operating-system notification); tests use a recording sink. Every
// operation may be called from any thread and returns nothing unless stated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace matrix_core {

struct ContactCandidate;

// The sync status shown to the user.
enum class SyncStatus : std::uint8_t { Idle = 0, Syncing = 1, Error = 2, Offline = 3 };

// "idle", "syncing", "error" or "offline": the front end's spelling.
std::string_view sync_status_text(SyncStatus status);

// A meeting invitation to present to the user.
struct IncomingMeetingInvitation {
  std::optional<std::string> room_id;
  // The invitation's identifier: the event id of a room message, the call id of a to-device one.
  std::string event_id;
  std::string sender_id;
  std::string sender_display_name;
  std::string code;
  std::string join_url;
  std::optional<std::uint64_t> expires_in_seconds;

  friend bool operator==(const IncomingMeetingInvitation&,
                         const IncomingMeetingInvitation&) = default;
};

// What a desktop notification says, turned into text (in the user's language) by the
// application: an invitation, a text message, a meeting-note status, an agent's work in
// progress, a media message, a removed, encrypted or unsupported message.
namespace notification_preview {
struct Invitation {
  std::string inviter;  // the inviter's display text
  friend bool operator==(const Invitation&, const Invitation&) = default;
};
struct Text {
  std::string body;
  friend bool operator==(const Text&, const Text&) = default;
};
struct MeetingNoteReady {
  friend bool operator==(const MeetingNoteReady&, const MeetingNoteReady&) = default;
};
struct MeetingNoteFailed {
  friend bool operator==(const MeetingNoteFailed&, const MeetingNoteFailed&) = default;
};
struct MeetingWithoutTranscript {
  friend bool operator==(const MeetingWithoutTranscript&,
                         const MeetingWithoutTranscript&) = default;
};
struct Processing {
  friend bool operator==(const Processing&, const Processing&) = default;
};
struct Media {
  std::string msgtype;  // "m.image", "m.file", ...
  std::optional<std::string> file_name;
  friend bool operator==(const Media&, const Media&) = default;
};
struct MessageRemoved {
  friend bool operator==(const MessageRemoved&, const MessageRemoved&) = default;
};
struct Encrypted {
  friend bool operator==(const Encrypted&, const Encrypted&) = default;
};
struct Unsupported {
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
}  // namespace notification_preview

using NotificationPreview =
    std::variant<notification_preview::Invitation, notification_preview::Text,
                 notification_preview::MeetingNoteReady, notification_preview::MeetingNoteFailed,
                 notification_preview::MeetingWithoutTranscript, notification_preview::Processing,
                 notification_preview::Media, notification_preview::MessageRemoved,
                 notification_preview::Encrypted, notification_preview::Unsupported>;

struct DesktopNotification {
  std::string room_id;
  std::string title;
  std::optional<std::string> thread_root_event_id;
  NotificationPreview preview;
  // The message was sent by an agent.
  bool agent_final = false;

  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

namespace upstream {
struct OrganizationSelection;
}  // namespace upstream

class EventSink {
 public:
  virtual ~EventSink() = default;

  // The operations in their fixed order.
  virtual void sync_state(SyncStatus status, std::optional<std::string> error) = 0;
  virtual void rooms_updated(std::vector<std::string> room_ids) = 0;
  // The snapshot of a room's main timeline (no thread root) or of one of its threads changed.
  virtual void timeline_updated(std::string room_id,
                                std::optional<std::string> thread_root_event_id) = 0;
  virtual void threads_updated(std::string room_id) = 0;
  virtual void members_updated(std::string room_id) = 0;
  // The cached contact list changed (avatars were found for it); the whole list as it is now.
  // Sinks that show no contacts ignore it.
  virtual void contacts_updated(std::vector<ContactCandidate> contacts);
  virtual void room_capabilities_updated(std::string room_id) = 0;
  // How far the dissolution of a room got: `phase` is "members", "unbinding" or "leaving".
  virtual void room_dissolve_progress(std::string /*room_id*/, std::string_view /*phase*/,
                                      std::uint64_t /*completed*/, std::uint64_t /*total*/) {}
  virtual void saved_phrases_updated(std::string user_id) = 0;
  virtual void feature_hints_updated(std::string user_id) = 0;
  // The account switched to another organisation; every window hears of the new selection.
  // Sinks that show no windows ignore it.
  virtual void organization_changed(const upstream::OrganizationSelection& /*selection*/) {}
  virtual void upstream_session_reauth_required() = 0;
  // Called while a desktop notification for an incoming message is prepared, right before the
  // last check of `desktop_notifications_enabled`.
  virtual void desktop_notification_hook() {}
  virtual void desktop_notification(DesktopNotification notification) = 0;
  virtual void meeting_invitation(IncomingMeetingInvitation invitation) = 0;
  virtual void meeting_invitation_cancelled(std::string call_id) = 0;
  // Asked, the second first, each time the account's sync loop starts: when either answers
  // true, the room invitations of the account are accepted automatically beside the sync.
  virtual bool auto_accept_option_first() { return true; }
  virtual bool auto_accept_option_second() { return true; }
  // Whether the user's setting for message notifications is on.
  virtual bool desktop_notifications_enabled() = 0;
  // Whether the user's setting for notifications of agents' final messages is on.
  virtual bool agent_desktop_notifications_enabled() = 0;
  virtual void session_cleared(std::string reason) = 0;

  // The unsent messages kept on this device were damaged: those that could be read go on, and
  // `lost` could not be read (none: how many is unknown).
  virtual void send_queue_recovered(std::optional<std::uint64_t> /*lost*/) {}
  // Asked once when a sync loop starts.
  virtual bool meeting_invitations_enabled() { return true; }
  virtual bool notification_handler_enabled() { return true; }
};

}  // namespace matrix_core
