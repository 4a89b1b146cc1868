/*
 * Looks up one thread's summary in the read model and answers at once, with no wait and no load
 * started.
 */
#include "app/commands/threads/thread_summary_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/threads/thread_list_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"

namespace app::commands {
namespace {

using ipc::Call;

// The identifiers are looked up exactly as given: no trimming, no case folding.
ipc::Reply<std::optional<matrix_core::RoomThreadSummary>> matrix_get_thread_summary(
    Call& call, timeline_contract::ThreadRequest request) {
  auto core = core_of(call);
  if (!core) return std::unexpected(core.error());
  // The lookup's result is the reply itself: a thread the model does not hold gives an empty
  // optional, which counts as success. Errors come from `core_of` alone.
  return core->read_model()->read([&](const matrix_core::store::ReadModel& model) {
    return model.get_thread(request.room_id, request.thread_root_event_id);
  });
}

}  // namespace

void register_thread_summary_commands(ipc::CommandTable& table) {
  // The handler takes `Call&` and returns its reply directly, so it has no coroutine frame to keep
  // the call alive in.
  table.add(thread_list_contract::kGetThreadSummary, matrix_get_thread_summary);
}

}  // namespace app::commands
