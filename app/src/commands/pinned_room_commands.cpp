#include "app/commands/pinned_room_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/pinned_rooms/pinned_rooms.hpp"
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
  co_return std::string("null");
}

}  // namespace

void register_pinned_room_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_pinned_rooms", matrix_get_pinned_rooms);
  table.add_async("matrix_set_pinned_rooms", matrix_set_pinned_rooms);
}

}  // namespace app::commands
