#include "app/event_sink/shell_event_sink.hpp"

#include "app/commands/meeting_window.hpp"
#include "app/events/events.hpp"
#include "app/notifications/notifications.hpp"
#include "app/settings/settings.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace app {

namespace event_sink {
namespace {

constexpr std::string_view kTarget = "app::event_sink";

std::string one_key(std::string_view key, std::string_view value) {
  std::string out = "{";
  base::json::write_string(out, key);
  out += ":";
  base::json::write_string(out, value);
  out += "}";
  return out;
}

}  // namespace

std::string sync_state_payload(matrix_core::SyncStatus status,
                               const std::optional<std::string>& error) {
  std::string out = "{\"status\":";
  base::json::write_string(out, matrix_core::sync_status_text(status));
  out += ",\"error\":";
  if (error) {
    base::json::write_string(out, *error);
  } else {
    base::json::write_null(out);
  }
  out += "}";
  return out;
}

std::string room_ids_payload(const std::vector<std::string>& room_ids) {
  std::string out = "{\"roomIds\":[";
  for (std::size_t i = 0; i < room_ids.size(); ++i) {
    if (i) out += ",";
    base::json::write_string(out, room_ids[i]);
  }
  out += "]}";
  return out;
}

std::string room_id_payload(std::string_view room_id) { return one_key("roomId", room_id); }

std::string timeline_payload(std::string_view room_id,
                             const std::optional<std::string>& thread_root_event_id) {
  return events::deep_link_navigation_payload(room_id, thread_root_event_id, std::nullopt);
}

std::string user_id_payload(std::string_view user_id) { return one_key("userId", user_id); }

std::string session_cleared_payload(std::string_view reason) { return one_key("reason", reason); }

std::string send_queue_recovered_payload(std::optional<std::uint64_t> lost) {
  std::string out = "{\"lost\":";
  if (lost) {
    out += std::to_string(*lost);
  } else {
    base::json::write_null(out);
  }
  out += "}";
  return out;
}

void ShellEventSink::emit(std::string_view event, const std::string& payload) {
  // Nothing waits for the pages, and a page that is gone has nothing to learn.
  (void)app_.emit(event, payload);
}

void ShellEventSink::sync_state(matrix_core::SyncStatus status, std::optional<std::string> error) {
  if (status == matrix_core::SyncStatus::Error || status == matrix_core::SyncStatus::Offline) {
    if (auto recorder = app_.state<SyncFailureRecorder>(); recorder && *recorder) {
      (*recorder)(status == matrix_core::SyncStatus::Offline);
    }
  }
  emit(events::kSyncState, sync_state_payload(status, error));
}

void ShellEventSink::rooms_updated(std::vector<std::string> room_ids) {
  emit(events::kRoomsUpdated, room_ids_payload(room_ids));
}
void ShellEventSink::timeline_updated(std::string room_id,
                                      std::optional<std::string> thread_root_event_id) {
  base::log::trace(kTarget, "timeline update sent to the pages", {{"room_id", room_id}});
  emit(events::kTimelineUpdated, timeline_payload(room_id, thread_root_event_id));
}
void ShellEventSink::threads_updated(std::string room_id) {
  emit(events::kThreadsUpdated, room_id_payload(room_id));
}
void ShellEventSink::members_updated(std::string room_id) {
  emit(events::kMembersUpdated, room_id_payload(room_id));
}
void ShellEventSink::typing_updated(std::string room_id, std::vector<std::string> user_ids) {
  base::json::Value ids = base::json::Value::array({});
  for (auto& id : user_ids) ids.push_back(base::json::Value(std::move(id)));
  emit(events::kTypingUpdated,
       base::json::Value::object({{"roomId", room_id}, {"userIds", std::move(ids)}}).to_string());
}
void ShellEventSink::read_receipts_updated(std::string room_id) {
  emit(events::kReadReceiptsUpdated, room_id_payload(room_id));
}
void ShellEventSink::contacts_updated(std::vector<matrix_core::ContactCandidate> contacts) {
  std::string payload;
  matrix_core::write_contacts_updated(payload, contacts);
  emit(events::kContactsUpdated, payload);
}
void ShellEventSink::room_dissolve_progress(std::string room_id, std::string_view phase,
                                            std::uint64_t completed, std::uint64_t total) {
  emit(events::kRoomDissolveProgress,
       base::json::Value::object({{"roomId", room_id},
                                  {"phase", phase},
                                  {"completed", completed},
                                  {"total", total}})
           .to_string());
}
void ShellEventSink::room_capabilities_updated(std::string room_id) {
  emit(events::kRoomCapabilitiesUpdated, room_id_payload(room_id));
}
void ShellEventSink::saved_phrases_updated(std::string user_id) {
  emit(events::kSavedPhrasesUpdated, user_id_payload(user_id));
}
void ShellEventSink::thread_marks_updated(std::string user_id) {
  emit(events::kThreadMarksUpdated, user_id_payload(user_id));
}
void ShellEventSink::feature_hints_updated(std::string user_id) {
  emit(events::kFeatureHintsUpdated, user_id_payload(user_id));
}
void ShellEventSink::upstream_session_reauth_required() {
  emit(events::kUpstreamSessionReauthRequired, "null");
}

void ShellEventSink::desktop_notification(matrix_core::DesktopNotification notification) {
  notifications::show_desktop_notification(app_, notification);
}

void ShellEventSink::meeting_invitation(matrix_core::IncomingMeetingInvitation invitation) {
  commands::receive_meeting_invitation(app_, std::move(invitation));
}

void ShellEventSink::meeting_invitation_cancelled(std::string call_id) {
  commands::withdraw_meeting_invitation(app_, call_id);
}

void ShellEventSink::session_cleared(std::string reason) {
  // The invitations belonged to the account that is gone.
  commands::clear_meeting_invitations(app_);
  emit(events::kSessionCleared, session_cleared_payload(reason));
}

void ShellEventSink::send_queue_recovered(std::optional<std::uint64_t> lost) {
  emit(events::kSendQueueRecovered, send_queue_recovered_payload(lost));
}

bool ShellEventSink::desktop_notifications_enabled() {
  return settings::resolve_message_notifications_enabled(app_).value_or(true);
}

bool ShellEventSink::agent_desktop_notifications_enabled() {
  return settings::resolve_agent_message_notifications_enabled(app_).value_or(true);
}

}  // namespace event_sink
}  // namespace app
