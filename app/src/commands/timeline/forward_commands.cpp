#include "app/commands/timeline/forward_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/timeline/timeline_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/dto/forwarding.hpp"

namespace app::commands {
namespace {

using matrix_core::client::ForwardTargetResult;

base::Task<ipc::Reply<std::vector<ForwardTargetResult>>> matrix_forward_messages(
    std::shared_ptr<ipc::Call> call, timeline_contract::ForwardRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
  auto forward = matrix_core::client::forward_messages(*core, std::move(request.request));
  co_return core_reply(co_await std::move(forward));
}

}  // namespace

void register_forward_commands(ipc::CommandTable& table) {
  table.add(timeline_contract::kForwardMessages, matrix_forward_messages);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::timeline_contract::ForwardRequest>;
