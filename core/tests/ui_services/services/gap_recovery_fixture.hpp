#pragma once
// The fixture and helpers shared by the test files of gap_recovery_test, defined in
// gap_recovery_fixture.cpp.

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

using Ids = std::vector<std::string>;
using IdSet = std::unordered_set<std::string>;

const TimelineKey kMain = TimelineKey::main("!r:x");
const TimelineKey kThread = TimelineKey::thread("!r:x", "$root");

TimelineItemDto message(std::string event_id, bool local = false, bool process = false);

// Records what a sink was told.
class Sink final : public EventSink {
 public:
  void sync_state(SyncStatus, std::optional<std::string>) override;
  void rooms_updated(std::vector<std::string>) override;
  void timeline_updated(std::string room, std::optional<std::string> root) override;
  void threads_updated(std::string) override;
  void members_updated(std::string) override;
  void room_capabilities_updated(std::string) override;
  void saved_phrases_updated(std::string) override;
  void feature_hints_updated(std::string) override;
  void upstream_session_reauth_required() override;
  void desktop_notification(DesktopNotification) override;
  void meeting_invitation(IncomingMeetingInvitation) override;
  void meeting_invitation_cancelled(std::string) override;
  void session_cleared(std::string) override;
  bool desktop_notifications_enabled() override;
  bool agent_desktop_notifications_enabled() override;
  std::vector<std::string> lines;
};

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services
