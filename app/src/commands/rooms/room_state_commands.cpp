#include "app/commands/rooms/room_state_commands.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/commands/core/core_call.hpp"
#include "app/commands/rooms/profile_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "mxc/client/client.hpp"

namespace app::commands {
namespace {

using base::json::Value;
using matrix_core::CoreError;

base::Task<ipc::Reply<std::vector<Value>>> matrix_get_room_state_data(
    std::shared_ptr<ipc::Call> call, timeline_contract::RoomRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto parsed = mxc::RoomId::parse(request.room_id);
  if (!parsed) {
    co_return core_failure(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(parsed.error()))));
  }
  auto reading = active->active.client->get_room_state(std::move(*parsed));
  auto events = co_await std::move(reading);
  if (!events) {
    const auto& error = events.error();
    if (error.kind == mxc::ErrorKind::Deserialization) {
      // The reader's own words, not the library's wrapping of them.
      const mxc::Error& cause = error.cause ? *error.cause : error;
      co_return core_failure(CoreError::matrix("parse room state data: " + cause.message));
    }
    co_return core_failure(matrix_core::from_mxc("get room state data", error));
  }
  co_return std::move(*events);
}

}  // namespace

void register_room_state_commands(ipc::CommandTable& table) {
  table.add(profile_contract::kGetRoomStateData, matrix_get_room_state_data);
}

}  // namespace app::commands
