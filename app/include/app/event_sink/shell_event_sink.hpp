#pragma once
// The application's side of the core's event port: each notification of the core becomes a
// front-end event broadcast to every window (its payload names what changed; the page fetches
// the data itself), a desktop notification, or an answer from the settings store. The sink keeps
// no state of its own; a failed emit is dropped.

#include <functional>
#include <memory>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "shell/api/app.hpp"

namespace app::event_sink {

// What a sync failure is recorded with (the usage analytics manager, once it is set up):
// called with true for "offline", false for "error".
using SyncFailureRecorder = std::function<void(bool offline)>;

class ShellEventSink final : public matrix_core::EventSink {
 public:
  explicit ShellEventSink(shell::App& app) : app_(app) {}

  void sync_state(matrix_core::SyncStatus status, std::optional<std::string> error) override;
  void rooms_updated(std::vector<std::string> room_ids) override;
  void timeline_updated(std::string room_id,
                        std::optional<std::string> thread_root_event_id) override;
  void threads_updated(std::string room_id) override;
  void members_updated(std::string room_id) override;
  void contacts_updated(std::vector<matrix_core::ContactCandidate> contacts) override;
  void room_capabilities_updated(std::string room_id) override;
  void room_dissolve_progress(std::string room_id, std::string_view phase,
                              std::uint64_t completed, std::uint64_t total) override;
  void saved_phrases_updated(std::string user_id) override;
  void feature_hints_updated(std::string user_id) override;
  void organization_changed(const matrix_core::upstream::OrganizationSelection& selection) override;
  void upstream_session_reauth_required() override;
  // Nothing to do here.
  void desktop_notification_hook() override;
  void desktop_notification(matrix_core::DesktopNotification notification) override;
  void meeting_invitation(matrix_core::IncomingMeetingInvitation invitation) override;
  void meeting_invitation_cancelled(std::string call_id) override;
  // Both true: the room invitations are always accepted automatically in this application.
  bool auto_accept_option_first() override;
  bool auto_accept_option_second() override;
  // True also when the settings store cannot be read.
  bool desktop_notifications_enabled() override;
  bool agent_desktop_notifications_enabled() override;
  void session_cleared(std::string reason) override;
  // The page hears how many queued messages a restart could not bring back.
  void send_queue_recovered(std::optional<std::uint64_t> lost) override;

 private:
  void emit(std::string_view event, const std::string& payload);

  shell::App& app_;
};

}  // namespace app::event_sink
