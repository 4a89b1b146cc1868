/*
 * Gives out and closes focused timeline views, one entry per room in focused_timelines. A snapshot
 * pairs that entry with the live timeline from the read model, which is the thread's when the
 * entry has a thread root.
 */
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/focused_timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"

namespace matrix_core::ui_services {

TimelineSnapshotDto UiServices::focused_live_snapshot(
    const std::string& room_id, const std::optional<std::string>& thread_root) const {
  return read_model->read([&](const store::ReadModel& m) {
    return thread_root ? m.get_thread_timeline_snapshot(room_id, *thread_root, std::nullopt)
                       : m.get_timeline_snapshot(room_id, std::nullopt);
  });
}

CoreResult<FocusedTimelineSnapshotDto> UiServices::focused_timeline_snapshot(
    const std::string& room_id, std::uint64_t focus_id) const {
  auto it = focused_timelines.find(room_id);
  // A caller must name the room's present focus: if the entry holds 8, a request for 7 fails here.
  if (it == focused_timelines.end() || it->second.focus_id != focus_id) {
    return std::unexpected(CoreError::invalid_argument("focused timeline expired"));
  }
  auto live = focused_live_snapshot(room_id, it->second.thread_root_event_id);
  return focused_timeline_snapshot_of(room_id, it->second, live);
}

void UiServices::close_focused_timeline(const std::string& room_id, std::uint64_t focus_id) {
  auto it = focused_timelines.find(room_id);
  // A close that comes late, with an outdated id, leaves the newer focus in place.
  if (it != focused_timelines.end() && it->second.focus_id == focus_id) focused_timelines.erase(it);
}

}  // namespace matrix_core::ui_services
