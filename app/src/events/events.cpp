#include "app/events/events.hpp"

#include "base/json/write.hpp"

namespace app::events {

std::string deep_link_navigation_payload(
    std::string_view room_id, const std::optional<std::string>& thread_root_event_id,
    std::optional<std::string_view> source) {
  std::string out = "{\"roomId\":";
  base::json::write_string(out, room_id);
  out += ",\"threadRootEventId\":";
  if (thread_root_event_id) {
    base::json::write_string(out, *thread_root_event_id);
  } else {
    base::json::write_null(out);
  }
  if (source) {
    out += ",\"source\":";
    base::json::write_string(out, *source);
  }
  out += "}";
  return out;
}

}  // namespace app::events
