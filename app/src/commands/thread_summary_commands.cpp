/*
 * Answers one thread's summary straight from the read model, without waiting and without asking
 * the facade to load anything.
 */
#include "app/commands/thread_summary_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;

// The identifiers are looked up exactly as given: no trimming, no case folding.
Outcome matrix_get_thread_summary(Call& call) {
  auto room_id = call.args.required<std::string>("roomId");
  if (!room_id) return ipc::fail_text(room_id.error());
  auto root = call.args.required<std::string>("threadRootEventId");
  if (!root) return ipc::fail_text(root.error());
  auto core = core_of(call);
  if (!core) return std::unexpected(core.error());
  // The model is used inside the callback alone; what leaves it is the lookup's result.
  auto summary = core->read_model()->read([&](const matrix_core::store::ReadModel& model) {
    return model.get_thread(*room_id, *root);
  });
  // A thread the read model does not hold is a successful answer of `null`, not an error, so
  // callers must tell the two apart.
  if (!summary) return std::string("null");
  return base::json::to_json(*summary);
}

}  // namespace

void register_thread_summary_commands(ipc::CommandTable& table) {
  table.add_sync("matrix_get_thread_summary", matrix_get_thread_summary);
}

}  // namespace app::commands
