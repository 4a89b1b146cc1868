/*
 * Carries what the Matrix core reports to the rest of the application. Most methods pack their
 * arguments into a payload record, turn it into JSON and pass it to `emit`, which broadcasts it to
 * the pages. Notifications and meeting invitations go to their own modules instead, and sync
 * failures are also handed to the analytics recorder. The last methods answer the core's
 * questions, partly from the settings.
 */
#include "app/event_sink/shell_event_sink.hpp"

#include "app/commands/meeting/meeting_window.hpp"
#include "app/event_sink/event_payloads.hpp"
#include "app/events/events.hpp"
#include "app/notifications/notifications.hpp"
#include "app/settings/settings.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace app {

namespace event_sink {

// The payload must already be JSON text, since it is passed on as it stands.
void ShellEventSink::emit(std::string_view event, const std::string& payload) {
  // Nothing waits for the pages, and a page that is gone has nothing to learn.
  (void)app_.emit(event, payload);
}

void ShellEventSink::sync_state(matrix_core::SyncStatus status, std::optional<std::string> error) {
  if (status == matrix_core::SyncStatus::Error || status == matrix_core::SyncStatus::Offline) {
    // The recorder is registered in `start_analytics`, and just when a runtime exists, so both a
    // missing recorder and an empty function are skipped. The flag tells the two failures apart:
    // Offline passes true, Error passes false. The pages get the state in either case.
    if (auto recorder = app_.state<SyncFailureRecorder>(); recorder && *recorder) {
      (*recorder)(status == matrix_core::SyncStatus::Offline);
    }
  }
  emit(events::kSyncState, base::json::to_json(SyncStatePayload{status, std::move(error)}));
}

void ShellEventSink::rooms_updated(std::vector<std::string> room_ids) {
  emit(events::kRoomsUpdated, base::json::to_json(RoomIdsPayload{std::move(room_ids)}));
}
// The thread root is optional and is passed on as received, so an update without one still reaches
// the pages with its room id.
void ShellEventSink::timeline_updated(std::string room_id,
                                      std::optional<std::string> thread_root_event_id) {
  emit(events::kTimelineUpdated,
       base::json::to_json(TimelinePayload{std::move(room_id), std::move(thread_root_event_id)}));
}
void ShellEventSink::threads_updated(std::string room_id) {
  emit(events::kThreadsUpdated, base::json::to_json(RoomIdPayload{std::move(room_id)}));
}
void ShellEventSink::members_updated(std::string room_id) {
  emit(events::kMembersUpdated, base::json::to_json(RoomIdPayload{std::move(room_id)}));
}
// Contacts have their own writer, which fills the string directly, in place of a payload record
// and `to_json`.
void ShellEventSink::contacts_updated(std::vector<matrix_core::ContactCandidate> contacts) {
  std::string payload;
  matrix_core::write_contacts_updated(payload, contacts);
  emit(events::kContactsUpdated, payload);
}
void ShellEventSink::room_dissolve_progress(std::string room_id, std::string_view phase,
                                            std::uint64_t completed, std::uint64_t total) {
  emit(events::kRoomDissolveProgress,
       base::json::to_json(RoomDissolveProgressPayload{std::move(room_id), std::string(phase),
                                                       completed, total}));
}
void ShellEventSink::room_capabilities_updated(std::string room_id) {
  emit(events::kRoomCapabilitiesUpdated, base::json::to_json(RoomIdPayload{std::move(room_id)}));
}
void ShellEventSink::saved_phrases_updated(std::string user_id) {
  emit(events::kSavedPhrasesUpdated, base::json::to_json(UserIdPayload{std::move(user_id)}));
}
void ShellEventSink::feature_hints_updated(std::string user_id) {
  emit(events::kFeatureHintsUpdated, base::json::to_json(UserIdPayload{std::move(user_id)}));
}
void ShellEventSink::upstream_session_reauth_required() {
  // The event carries no data, so its payload is the JSON literal null; an empty string would not
  // be valid JSON.
  emit(events::kUpstreamSessionReauthRequired, "null");
}

void ShellEventSink::organization_changed(
    const matrix_core::upstream::OrganizationSelection& selection) {
  // A window that cannot be told reads the selection again when it asks.
  emit(events::kOrganizationChanged, base::json::to_json(selection));
}

// Deliberately does nothing here; notifications are shown by `desktop_notification`.
void ShellEventSink::desktop_notification_hook() {}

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
  // The invitations belonged to the account that is gone: their window is closed before the
  // pages hear that the session ended.
  std::string payload = base::json::to_json(SessionClearedPayload{std::move(reason)});
  // The event is sent from the callback, not after the call, so that its order is tied to the
  // clearing of the invitations. The lambda captures `app_` and the finished payload rather than
  // the sink, so it needs neither `this` nor the moved-from `reason` when it runs.
  commands::clear_meeting_invitations(
      app_, [&app = app_, payload = std::move(payload)] {
        (void)app.emit(events::kSessionCleared, payload);
      });
}

// An empty `lost` is kept as empty in the payload and is not turned into zero.
void ShellEventSink::send_queue_recovered(std::optional<std::uint64_t> lost) {
  emit(events::kSendQueueRecovered, base::json::to_json(SendQueueRecoveredPayload{lost}));
}

// Both options are fixed to true and consult no setting.
bool ShellEventSink::auto_accept_option_first() { return true; }
bool ShellEventSink::auto_accept_option_second() { return true; }

bool ShellEventSink::desktop_notifications_enabled() {
  // If the setting yields no value, notifications count as enabled; just an explicit false turns
  // them off. The agent variant below follows the same rule with its own setting.
  return settings::resolve_message_notifications_enabled(app_).value_or(true);
}

bool ShellEventSink::agent_desktop_notifications_enabled() {
  return settings::resolve_agent_message_notifications_enabled(app_).value_or(true);
}

}  // namespace event_sink
}  // namespace app

// These explicit instantiations generate the codec members for the sync status and the payload
// records in this translation unit, where other units can link to them.
template struct base::json::UnitEnum<matrix_core::SyncStatus>;
template struct base::json::Record<app::event_sink::SyncStatePayload>;
template struct base::json::Record<app::event_sink::RoomIdsPayload>;
template struct base::json::Record<app::event_sink::RoomIdPayload>;
template struct base::json::Record<app::event_sink::TimelinePayload>;
template struct base::json::Record<app::event_sink::UserIdPayload>;
template struct base::json::Record<app::event_sink::RoomDissolveProgressPayload>;
template struct base::json::Record<app::event_sink::SessionClearedPayload>;
template struct base::json::Record<app::event_sink::SendQueueRecoveredPayload>;
