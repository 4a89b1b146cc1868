/*
 * Lets the front end read and replace the pinned rooms and mute or unmute a room. Each handler
 * gets the core from the call, moves it into a matrix_core client operation, awaits that and turns
 * the outcome into a typed reply. The table pairs each handler with a contract constant, and the
 * request records are instantiated at the end.
 */
#include "app/commands/people/pinned_room_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/people/pinned_room_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/pinned_rooms/pinned_rooms.hpp"
#include "matrix_core/client/pinned_rooms/room_muting.hpp"
#include "matrix_core/dto/pinned.hpp"

namespace app::commands {
namespace {

using namespace pinned_room_contract;
template <class T>
using Reply = ipc::Reply<T>;

base::Task<Reply<matrix_core::PinnedRoomsContent>> matrix_get_pinned_rooms(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  // An error from core_of already has the reply's error type and passes straight through, whereas
  // client errors below need core_failure to convert them.
  if (!core) co_return std::unexpected(core.error());
  auto read = matrix_core::client::get_pinned_rooms(std::move(*core));
  auto pinned = co_await std::move(read);
  if (!pinned) co_return core_failure(pinned.error());
  co_return std::move(*pinned);
}

base::Task<Reply<void>> matrix_set_pinned_rooms(std::shared_ptr<ipc::Call> call,
                                                SetPinnedRoomsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The content is moved out of the request, so request.content must not be read after this line.
  auto write = matrix_core::client::store_pinned_rooms(std::move(*core), std::move(request.content));
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  // A default Reply<void> holds success.
  co_return Reply<void>();
}

base::Task<Reply<void>> matrix_set_room_muted(std::shared_ptr<ipc::Call> call,
                                              SetRoomMutedRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto change =
      matrix_core::client::set_room_muted(std::move(*core), std::move(request.room_id), request.muted);
  if (auto changed = co_await std::move(change); !changed) co_return core_failure(changed.error());
  co_return Reply<void>();
}

}  // namespace

void register_pinned_room_commands(ipc::CommandTable& table) {
  using namespace pinned_room_contract;
  table.add(kGetPinnedRooms, matrix_get_pinned_rooms);
  table.add(kSetPinnedRooms, matrix_set_pinned_rooms);
  table.add(kSetRoomMuted, matrix_set_room_muted);
}

}  // namespace app::commands

// Emits the record code for this type here. A program may contain only one explicit instantiation
// definition of a given specialization, so it must not be repeated in another source file.
template struct base::json::Record<app::commands::pinned_room_contract::SetPinnedRoomsRequest>;
template struct base::json::Record<app::commands::pinned_room_contract::SetRoomMutedRequest>;
