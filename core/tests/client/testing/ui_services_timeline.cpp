// The opening of a room's live timelines and thread list, apart from the building of the services.
#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::testing {

// Builds a live timeline, puts it in the services' map and only then starts the stream that
// follows it; the lookups further down read the same maps. Both openers parse the room id first,
// block until the build is done, and return nullopt on success or a text on failure. A failed open
// returns before the map is touched, so it leaves no entry and no stream behind.
std::optional<std::string> open_main_timeline(base::Runtime& rt, ui_services::UiServices& services,
                                              const std::string& room_id) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) return "not a room id: " + room_id;
  auto built = base::testing::block_on(rt, mxc::ui::Timeline::build(services.client, *room));
  if (!built) return built.error().full_message();
  // Opening a room again overwrites its entry, and a new stream is spawned for the new timeline.
  services.room_timelines[room_id] = *built;
  services.spawn_main_timeline_stream(*built);
  return std::nullopt;
}

std::optional<std::string> open_thread_timeline(base::Runtime& rt,
                                                ui_services::UiServices& services,
                                                const std::string& room_id,
                                                const std::string& root_id) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) return "not a room id: " + room_id;
  auto built = base::testing::block_on(
      rt, mxc::ui::Timeline::build(services.client, *room, mxc::ui::TimelineFocus::thread(root_id)));
  if (!built) return built.error().full_message();
  // The key is the pair of both ids, so the same root under another room is a separate entry.
  services.thread_timelines[{room_id, root_id}] = *built;
  services.spawn_thread_timeline_stream(*built);
  return std::nullopt;
}

std::shared_ptr<mxc::ui::Timeline> room_timeline(const ui_services::UiServices& services,
                                                 const std::string& room_id) {
  // A lookup by find adds nothing to the map, where operator[] would insert an empty entry and
  // does not compile on const services.
  auto it = services.room_timelines.find(room_id);
  return it == services.room_timelines.end() ? nullptr : it->second;
}

std::shared_ptr<mxc::ui::Timeline> thread_timeline(const ui_services::UiServices& services,
                                                   const std::string& room_id,
                                                   const std::string& root_id) {
  auto it = services.thread_timelines.find({room_id, root_id});
  return it == services.thread_timelines.end() ? nullptr : it->second;
}

void follow_thread_list(const ui_services::UiServices& services, const std::string& room_id) {
  services.spawn_thread_list_stream(room_id);
}

}  // namespace matrix_core::testing
