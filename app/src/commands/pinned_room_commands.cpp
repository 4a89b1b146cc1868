/*
 * Handles three commands that read the pinned rooms, store them and mute or unmute a room. Each
 * handler reads its arguments first and asks for the core afterwards, so a malformed call fails
 * with an argument error even when no core is available. The core then does the work, and the
 * handler turns its result into JSON text.
 */
#include "app/commands/pinned_room_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/pinned_rooms/pinned_rooms.hpp"
#include "matrix_core/client/pinned_rooms/room_muting.hpp"
#include "matrix_core/dto/pinned.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;

base::Task<Outcome> matrix_get_pinned_rooms(std::shared_ptr<ipc::Call> call) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto read = matrix_core::client::get_pinned_rooms(std::move(*core));
  auto pinned = co_await std::move(read);
  if (!pinned) co_return core_failure(pinned.error());
  co_return base::json::to_json(*pinned);
}

base::Task<Outcome> matrix_set_pinned_rooms(std::shared_ptr<ipc::Call> call) {
  auto content = call->args.required<matrix_core::PinnedRoomsContent>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto write = matrix_core::client::store_pinned_rooms(std::move(*core), std::move(*content));
  if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  // An Outcome carries JSON text, so this is the JSON value null, not a string with that word in
  // it.
  co_return std::string("null");
}

base::Task<Outcome> matrix_set_room_muted(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto muted = call->args.required<bool>("muted");
  // `muted` wraps the argument, so this tests whether it could be read, not what it says. A call
  // with false passes and reaches the core as false through `*muted`.
  if (!muted) co_return ipc::fail_text(muted.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto change = matrix_core::client::set_room_muted(std::move(*core), std::move(*room_id), *muted);
  if (auto changed = co_await std::move(change); !changed) co_return core_failure(changed.error());
  co_return std::string("null");
}

}  // namespace

void register_pinned_room_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_pinned_rooms", matrix_get_pinned_rooms);
  table.add_async("matrix_set_pinned_rooms", matrix_set_pinned_rooms);
  table.add_async("matrix_set_room_muted", matrix_set_room_muted);
}

}  // namespace app::commands
