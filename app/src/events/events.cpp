/*
 * Turns a room id, an optional thread root and an optional source into JSON text, copying the
 * borrowed views into an owning payload first and encoding it with the codec instantiated below.
 */
#include "app/events/events.hpp"

#include "app/events/deep_link_payload.hpp"
#include "base/json/codec.hpp"

namespace app::events {

std::string deep_link_navigation_payload(
    std::string_view room_id, const std::optional<std::string>& thread_root_event_id,
    std::optional<std::string_view> source) {
  DeepLinkNavigationPayload payload{std::string(room_id), thread_root_event_id, std::nullopt};
  if (source) payload.source = std::string(*source);
  return base::json::to_json(payload);
}

}  // namespace app::events

template struct base::json::Record<app::events::DeepLinkNavigationPayload>;
