// Leaving a room: the homeserver first, then what the account keeps of the room.
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {

base::Task<CoreResult<void>> UiServices::leave_room(const std::string& room_id) {
  auto known = room(room_id);
  if (!known) co_return std::unexpected(std::move(known.error()));
  auto leave = client->leave_room(*mxc::RoomId::parse(room_id));
  if (auto left = co_await std::move(leave); !left) {
    co_return std::unexpected(from_mxc("leave room", left.error()));
  }
  // The account state forgets the room's entry, timelines, threads and members (announced by the
  // caller once the leave is finished); its pagination and gap state go, and its timelines too,
  // so that their streams end. The event cache keeps its events.
  read_model->forget_room(room_id);
  prune_room_local_state(room_id);
  drop_room_timelines(room_id);
  co_return CoreResult<void>();
}

}  // namespace matrix_core::ui_services
