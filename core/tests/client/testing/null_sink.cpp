/*
 * Gives the handlers declared in NullEventSink empty bodies, so a derived sink overrides just the
 * event it watches. Calls not defined here, such as contacts_updated, are left to EventSink.
 */
#include "client/testing/null_sink.hpp"

namespace matrix_core::testing {

void NullEventSink::sync_state(SyncStatus, std::optional<std::string>) {}
void NullEventSink::rooms_updated(std::vector<std::string>) {}
void NullEventSink::timeline_updated(std::string, std::optional<std::string>) {}
void NullEventSink::threads_updated(std::string) {}
void NullEventSink::members_updated(std::string) {}
void NullEventSink::room_capabilities_updated(std::string) {}
void NullEventSink::saved_phrases_updated(std::string) {}
void NullEventSink::feature_hints_updated(std::string) {}
void NullEventSink::upstream_session_reauth_required() {}
void NullEventSink::desktop_notification(DesktopNotification) {}
void NullEventSink::meeting_invitation(IncomingMeetingInvitation) {}
void NullEventSink::meeting_invitation_cancelled(std::string) {}
void NullEventSink::session_cleared(std::string) {}
// A derived sink that watches desktop_notification may have to override this as well, since code
// that asks first is told no.
bool NullEventSink::desktop_notifications_enabled() {
  return false;
}
bool NullEventSink::agent_desktop_notifications_enabled() {
  return false;
}

}  // namespace matrix_core::testing
