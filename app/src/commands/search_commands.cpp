#include "app/commands/search_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/ui_facade/message_search.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace search = matrix_core::message_search;

// The command keeps nothing between pages: the front end passes `nextCursor` back as `cursor`
// with the same filters.
base::Task<Outcome> matrix_search_room_messages(std::shared_ptr<Call> call) {
  auto request = call->args.required<search::RoomMessageSearchRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto searching = search::search_room_messages(std::move(*core), std::move(*request));
  auto page = co_await std::move(searching);
  if (!page) co_return core_failure(page.error());
  co_return base::json::to_json(*page);
}

}  // namespace

void register_search_commands(ipc::CommandTable& table) {
  table.add_async("matrix_search_room_messages", matrix_search_room_messages);
}

}  // namespace app::commands
