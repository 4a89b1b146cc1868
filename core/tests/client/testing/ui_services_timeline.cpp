// The opening of a room's live timeline, apart from the building of the services.
#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::testing {

std::optional<std::string> open_main_timeline(base::Runtime& rt, ui_services::UiServices& services,
                                              const std::string& room_id) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) return "not a room id: " + room_id;
  auto built = base::testing::block_on(rt, mxc::ui::Timeline::build(services.client, *room));
  if (!built) return built.error().full_message();
  services.room_timelines[room_id] = *built;
  services.spawn_main_timeline_stream(*built);
  return std::nullopt;
}

}  // namespace matrix_core::testing
