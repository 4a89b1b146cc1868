/*
 * Runs the command that forwards messages. The request argument is decoded as a whole and checked
 * before the core is looked up, then the facade does the forwarding.
 */
#include "app/commands/forward_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/dto/forwarding.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;

base::Task<Outcome> matrix_forward_messages(std::shared_ptr<Call> call) {
  auto request = call->args.required<matrix_core::ForwardMessagesRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
  auto forward = matrix_core::client::forward_messages(*core, std::move(*request));
  auto results = co_await std::move(forward);
  // core_outcome receives the whole result together with the function that writes it as JSON, so
  // this handler does not branch on failure itself.
  co_return ipc::core_outcome(results, matrix_core::client::forward_results_json);
}

}  // namespace

void register_forward_commands(ipc::CommandTable& table) {
  table.add_async("matrix_forward_messages", matrix_forward_messages);
}

}  // namespace app::commands
