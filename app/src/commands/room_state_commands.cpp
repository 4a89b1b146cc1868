#include "app/commands/room_state_commands.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/commands/profile_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "mxc/api/api.hpp"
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
  auto sending = active->active.client->api().send(
      "GET", "/_matrix/client/v3/rooms/" + mxc::api::segment(parsed->str()) + "/state",
      std::nullopt);
  auto answered = co_await std::move(sending);
  if (!answered) {
    co_return core_failure(matrix_core::from_mxc("get room state data", answered.error()));
  }
  auto events = base::json::read<Value>(answered->body);
  if (!events) {
    co_return core_failure(CoreError::matrix("parse room state data: " + events.error().message));
  }
  const auto* list = events->as_array();
  if (!list) {
    co_return core_failure(
        CoreError::matrix("parse room state data: invalid type: expected a sequence"));
  }
  // Each event copied out of the parsed tree's arena.
  co_return std::vector<Value>(list->begin(), list->end());
}

}  // namespace

void register_room_state_commands(ipc::CommandTable& table) {
  table.add(profile_contract::kGetRoomStateData, matrix_get_room_state_data);
}

}  // namespace app::commands
