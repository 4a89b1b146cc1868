/*
 * Swallows events: each handler has an empty body, so its arguments are simply destroyed on return
 * and nothing is kept for a test to look at.
 */
#include "client/testing/noop_sink.hpp"

namespace matrix_core::testing {

void NoopSink::sync_state(SyncStatus, std::optional<std::string>) {}
void NoopSink::rooms_updated(std::vector<std::string>) {}
void NoopSink::timeline_updated(std::string, std::optional<std::string>) {}
void NoopSink::threads_updated(std::string) {}
void NoopSink::members_updated(std::string) {}
void NoopSink::room_capabilities_updated(std::string) {}
void NoopSink::saved_phrases_updated(std::string) {}
void NoopSink::feature_hints_updated(std::string) {}
void NoopSink::upstream_session_reauth_required() {}
void NoopSink::desktop_notification(DesktopNotification) {}
void NoopSink::meeting_invitation(IncomingMeetingInvitation) {}
void NoopSink::meeting_invitation_cancelled(std::string) {}
void NoopSink::session_cleared(std::string) {}
// Both questions about desktop notifications are answered no, so code that asks first sees them as
// turned off.
bool NoopSink::desktop_notifications_enabled() { return false; }
bool NoopSink::agent_desktop_notifications_enabled() { return false; }

}  // namespace matrix_core::testing
