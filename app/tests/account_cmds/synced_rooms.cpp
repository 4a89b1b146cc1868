#include "synced_rooms.hpp"

#include <utility>

#include "base/runtime/testing.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

std::optional<matrix_core::RoomSummary> room_in_list(shell::FakeApp& app,
                                                     const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  return core->read_model()->read(
      [&](const matrix_core::store::ReadModel& m) { return m.get_room(room_id); });
}

void put_room_in_list(shell::FakeApp& app, matrix_core::RoomSummary room) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  // With the room's synced name event, as the room list's own flush passes it: a rename made
  // after this stands over that event, and a flush of the same state does not undo it.
  matrix_core::store::RoomNameEvents name_events;
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room.room_id);
  if (active && id) {
    if (auto info = active->client->room(*id); info && info->name_event_id) {
      name_events.emplace(room.room_id, *info->name_event_id);
    }
  }
  matrix_core::store::AccountStateTestAccess::write(
      *core->read_model(),
      [&](matrix_core::store::ReadModel& m) { m.set_rooms({room}, name_events); });
}

bool client_knows_room(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  if (!active) return false;
  auto id = mxc::RoomId::parse(room_id);
  return id && active->client->room(*id).has_value();
}

bool client_room_is_direct(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return false;
  auto room = active->client->room(*id);
  return room && room->is_direct();
}

std::string stored_state_content(shell::FakeApp& app, const std::string& room_id,
                                 const std::string& type) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return "null";
  auto stored = base::testing::block_on(*runtime, active->client->stored_state_event(*id, type));
  if (!stored || !*stored) return "null";
  const auto* content = (*stored)->json().find("content");
  return content ? content->to_string() : "null";
}

std::vector<std::string> cached_room_events(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  std::vector<std::string> ids;
  if (!active || !active->client->event_cache()) return ids;
  auto events = active->client->event_cache()->events(room_id);
  if (!events) return ids;
  for (const auto& cached : *events) ids.emplace_back(cached.event.event_id().value_or(""));
  return ids;
}

}  // namespace app::testing
