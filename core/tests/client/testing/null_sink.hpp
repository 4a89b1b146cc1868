// A front end that takes every event and does nothing with it, with desktop notifications off:
// the base of a test's or benchmark's sink that watches one kind of event.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matrix_core/client/event_sink/event_sink.hpp"

namespace matrix_core::testing {

class NullEventSink : public EventSink {
 public:
  void sync_state(SyncStatus status, std::optional<std::string> error) override;
  void rooms_updated(std::vector<std::string> room_ids) override;
  void timeline_updated(std::string room_id, std::optional<std::string> thread_root) override;
  void threads_updated(std::string room_id) override;
  void members_updated(std::string room_id) override;
  void room_capabilities_updated(std::string room_id) override;
  void saved_phrases_updated(std::string user_id) override;
  void feature_hints_updated(std::string user_id) override;
  void upstream_session_reauth_required() override;
  void desktop_notification(DesktopNotification notification) override;
  void meeting_invitation(IncomingMeetingInvitation invitation) override;
  void meeting_invitation_cancelled(std::string call_id) override;
  void session_cleared(std::string reason) override;
  bool desktop_notifications_enabled() override;
  bool agent_desktop_notifications_enabled() override;
};

}  // namespace matrix_core::testing
