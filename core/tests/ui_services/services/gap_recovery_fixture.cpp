/*
 * Builds the message items of the gap recovery tests and writes down each timeline notice as one
 * line.
 */
#include "gap_recovery_fixture.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

TimelineItemDto message(std::string event_id, bool local, bool process) {
  TimelineMessage m;
  // Must come before the next line, which moves event_id away.
  m.item_id = "event:" + event_id;
  m.event_id = std::move(event_id);
  m.room_id = "!r:x";
  m.local_origin = local;
  // Its presence is the mark.
  if (process) m.process_sse = TimelineProcessSse{};
  return timeline_item::Message{std::move(m)};
}

void Sink::timeline_updated(std::string room, std::optional<std::string> root) {
  lines.push_back("timeline " + room + (root ? " " + *root : ""));
}

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services
