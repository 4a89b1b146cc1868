#include "gap_recovery_fixture.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

TimelineItemDto message(std::string event_id, bool local, bool process) {
  TimelineMessage m;
  m.item_id = "event:" + event_id;
  m.event_id = std::move(event_id);
  m.room_id = "!r:x";
  m.local_origin = local;
  if (process) m.process_sse = TimelineProcessSse{};
  return timeline_item::Message{std::move(m)};
}

void Sink::sync_state(SyncStatus, std::optional<std::string>) {}
void Sink::rooms_updated(std::vector<std::string>) {}
void Sink::timeline_updated(std::string room, std::optional<std::string> root) {
  lines.push_back("timeline " + room + (root ? " " + *root : ""));
}
void Sink::threads_updated(std::string) {}
void Sink::members_updated(std::string) {}
void Sink::room_capabilities_updated(std::string) {}
void Sink::saved_phrases_updated(std::string) {}
void Sink::feature_hints_updated(std::string) {}
void Sink::upstream_session_reauth_required() {}
void Sink::desktop_notification(DesktopNotification) {}
void Sink::meeting_invitation(IncomingMeetingInvitation) {}
void Sink::meeting_invitation_cancelled(std::string) {}
void Sink::session_cleared(std::string) {}
bool Sink::desktop_notifications_enabled() { return false; }
bool Sink::agent_desktop_notifications_enabled() { return false; }

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services
