#pragma once
// The sign-in path of the setup step: the core on the application data folder, the decision
// whether a sign-in is needed at start, the deep-link handling, and the restore of the active
// account's stored session in the background.

#include <filesystem>
#include <memory>

#include "app/commands/app_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "shell/api/app.hpp"

namespace app::signin {

inline constexpr std::string_view kDeviceDisplayName = "Tovra Desktop";

// The core's event sink until the front end's one is set up in its place: it only logs the
// sync state and the rooms a sync delivered, so that a restored account's sync can be followed
// in the log.
class LoggingEventSink final : public matrix_core::EventSink {
 public:
  void sync_state(matrix_core::SyncStatus status, std::optional<std::string> error) override;
  void rooms_updated(std::vector<std::string> room_ids) override;
  void threads_updated(std::string) override {}
  void members_updated(std::string) override {}
  void room_capabilities_updated(std::string) override {}
  void saved_phrases_updated(std::string) override {}
  void feature_hints_updated(std::string) override {}
  void upstream_session_reauth_required() override {}
  void desktop_notification(matrix_core::DesktopNotification) override {}
  void meeting_invitation(matrix_core::IncomingMeetingInvitation) override {}
  void meeting_invitation_cancelled(std::string) override {}
  void session_cleared(std::string) override {}
  bool desktop_notifications_enabled() override { return false; }
  bool agent_desktop_notifications_enabled() override { return false; }
};

// Creates the core (managed as shell state) on the data folder; its error ends start-up.
shell::Result<std::shared_ptr<matrix_core::MatrixCore>> create_core(
    shell::App& app, const std::filesystem::path& data_dir,
    std::shared_ptr<matrix_core::EventSink> sink);

// Restores the stored session of the active account as a detached task. When the restore fails
// or finds no usable session while accounts are saved, the front end is told that nobody is
// signed in, so that it asks for a sign-in; nothing is deleted.
void spawn_startup_restore(shell::App& app, matrix_core::MatrixCore core);

}  // namespace app::signin
