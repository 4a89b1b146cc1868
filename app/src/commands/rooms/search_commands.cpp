#include "app/commands/rooms/search_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/rooms/profile_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/ui_facade/message_search.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace search = matrix_core::message_search;

// The command keeps nothing between pages: the front end passes `nextCursor` back as `cursor`
// with the same filters.
base::Task<ipc::Reply<search::RoomMessageSearchPage>> matrix_search_room_messages(
    std::shared_ptr<Call> call, profile_contract::SearchRoomMessagesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto searching = search::search_search_service(std::move(*core), std::move(request.request));
  co_return core_reply(co_await std::move(searching));
}

}  // namespace

void register_search_commands(ipc::CommandTable& table) {
  table.add(profile_contract::kSearchRoomMessages, matrix_search_room_messages);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::profile_contract::SearchRoomMessagesRequest>;
