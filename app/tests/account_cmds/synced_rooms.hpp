#pragma once
// What the account command tests read and write of the signed-in core: the room list's rooms,
// and whether the client knows a room from sync. Kept apart from the fixture, so that only
// synced_rooms.cpp compiles the read model and the Matrix client.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrix_core/dto/room_summary.hpp"

namespace shell {
class FakeApp;
}
namespace mxc::store {
class StateStore;
}

namespace app::testing {

// The room as the room list shows it.
std::optional<matrix_core::RoomSummary> room_in_list(shell::FakeApp& app,
                                                     const std::string& room_id);
// Puts the room into the room list the way the room list stream does.
void put_room_in_list(shell::FakeApp& app, matrix_core::RoomSummary room);
// Whether the signed-in client knows the room from sync.
bool client_knows_room(shell::FakeApp& app, const std::string& room_id);
// Whether the signed-in client holds the room as joined.
bool client_room_is_joined(shell::FakeApp& app, const std::string& room_id);
// Whether the signed-in client holds the room as a direct chat (from m.direct).
bool client_room_is_direct(shell::FakeApp& app, const std::string& room_id);
// The joined and invited members of the room as the signed-in client reads them; 0 when the
// members cannot be had.
std::size_t client_active_member_count(shell::FakeApp& app, const std::string& room_id);
// The content of a state event the signed-in client stores for the room; null when none.
std::string stored_state_content(shell::FakeApp& app, const std::string& room_id,
                                 const std::string& type);
// Makes every room write of the signed-in client's state store fail as on a full disk (SQLite's
// own "database or disk is full"), or lifts that; false when the store could not be reached.
bool fill_client_store(shell::FakeApp& app, bool full);
// The same for a store taken beforehand (see client_state_store), for a command that holds the
// client meanwhile.
bool fill_store(mxc::store::StateStore& store, bool full);
// The signed-in client's state store; null when there is none.
std::shared_ptr<mxc::store::StateStore> client_state_store(shell::FakeApp& app);
// Queues an "m.room.message" text into the room through the signed-in client's send queue, as
// a send command does; false when it was refused.
bool queue_text(shell::FakeApp& app, const std::string& room_id, const std::string& body);
// The ids of the room's events the signed-in client keeps in its event cache.
std::vector<std::string> cached_room_events(shell::FakeApp& app, const std::string& room_id);

}  // namespace app::testing
