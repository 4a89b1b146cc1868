/*
 * Looks into and changes the signed-in core beneath the commands, so that a test can prepare a
 * state or check one that no answer shows. The room list is read and written through the core's
 * read model; everything else goes through the active Matrix client, fetched anew on each call by
 * blocking on the runtime. Without a client, or with a room ID that does not parse, the client
 * functions give an empty result such as false, 0 or "null" instead of failing the test. A caller
 * that expects such a value should therefore first make sure that the client is there.
 */
#include "synced_rooms.hpp"

#include <utility>

#include "base/runtime/testing.hpp"
#include "base/sqlite/database.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/store/state_store.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

// Asks the read model and not the client, so it can answer differently from client_knows_room for
// the same room.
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
    // Without a client, a known room or a name event, name_events stays empty and the room is
    // written all the same.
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
  // The room counts whatever its state; client_room_is_joined is the stricter question.
  return id && active->client->room(*id).has_value();
}

bool client_room_is_joined(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return false;
  auto room = active->client->room(*id);
  // An unknown room and a known one in another state both give false, so false alone does not show
  // that the user left.
  return room && room->state == mxc::RoomState::Joined;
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

std::size_t client_active_member_count(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return 0;
  // The filter leaves out members who left or were banned: two joined, one invited and one gone
  // give 2 + 1 = 3.
  auto members =
      base::testing::block_on(*runtime, active->client->members(*id, {"join", "invite"}));
  return members ? members->size() : 0;
}

// The caller shares ownership of the store. Only this step needs the active client; fill_store
// then works on the store alone.
std::shared_ptr<mxc::store::StateStore> client_state_store(shell::FakeApp& app) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  if (!active) return nullptr;
  return active->client->state_store();
}

bool fill_client_store(shell::FakeApp& app, bool full) {
  auto store = client_state_store(app);
  return store && fill_store(*store, full);
}

// Both directions can be repeated: the IF NOT EXISTS and IF EXISTS clauses make a second fill, or
// a lift without a fill, harmless. The filler table stays behind after a lift.
bool fill_store(mxc::store::StateStore& store, bool full) {
  // A room write first writes a large row into a table of its own, which the page limit (the
  // file's size as it is) has no room for: the write fails as SQLite fails it on a full disk.
  static constexpr std::string_view kFull =
      "CREATE TABLE IF NOT EXISTS test_disk_filler (b BLOB);"
      "CREATE TEMP TRIGGER IF NOT EXISTS test_disk_full BEFORE INSERT ON room_info"
      " BEGIN INSERT INTO test_disk_filler VALUES (zeroblob(1048576)); END;"
      "PRAGMA max_page_count = 1;";
  // The trigger goes first, then the limit is raised again. Lifting only the limit would leave
  // each insert into room_info writing its extra megabyte.
  static constexpr std::string_view kRoom =
      "DROP TRIGGER IF EXISTS temp.test_disk_full; PRAGMA max_page_count = 1073741823;";
  // It has to be the store's own connection: SQLite keeps temporary triggers and max_page_count
  // per connection, so setting them on another one would not affect the store's writes.
  auto done =
      store.with_connection([full](base::sqlite::Database& db,
                                   mxc::StoreCipherSession*) -> std::expected<void, mxc::Error> {
        if (auto r = db.exec(full ? kFull : kRoom); !r) {
          return std::unexpected(mxc::Error::make(mxc::ErrorKind::Store, r.error().message));
        }
        return {};
      });
  return done.has_value();
}

std::string stored_state_content(shell::FakeApp& app, const std::string& room_id,
                                 const std::string& type) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return "null";
  auto stored = base::testing::block_on(*runtime, active->client->stored_state_event(*id, type));
  // The outer check is for a failed read, the inner one for a read that found no event. Both give
  // "null", as does an event without content.
  if (!stored || !*stored) return "null";
  const auto* content = (*stored)->json().find("content");
  return content ? content->to_string() : "null";
}

bool queue_text(shell::FakeApp& app, const std::string& room_id, const std::string& body) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  auto id = mxc::RoomId::parse(room_id);
  if (!active || !id) return false;
  auto content = base::json::Value::object({{"msgtype", "m.text"}, {"body", body}});
  // Blocks until the queue has taken the message, not until it is sent, so true says nothing about
  // delivery.
  auto queued = base::testing::block_on(
      *runtime, active->client->send_queue().send(*id, "m.room.message", std::move(content)));
  return queued.has_value();
}

std::vector<std::string> cached_room_events(shell::FakeApp& app, const std::string& room_id) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  std::vector<std::string> ids;
  // No client, no event cache and a failed read all look like an empty cache to the caller.
  if (!active || !active->client->event_cache()) return ids;
  auto events = active->client->event_cache()->events(room_id);
  if (!events) return ids;
  // An event without an ID is kept as an empty string, so the size of the result is still the
  // number of cached events.
  for (const auto& cached : *events) ids.emplace_back(cached.event.event_id().value_or(""));
  return ids;
}

}  // namespace app::testing
