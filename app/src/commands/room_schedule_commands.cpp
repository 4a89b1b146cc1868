#include "app/commands/room_schedule_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "core_call.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_operations.hpp"
#include "room_schedule_tracked.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
namespace mc = matrix_core;

// Sends the operation and takes in its answer. One coroutine for every command's answer type,
// so that the tracking below, its deadline and the race with cancellation are generated once,
// not once per answer record.
base::Task<mc::CoreResult<std::string>> send_operation(mc::MatrixCore core, std::string room_id,
                                                       mc::ScheduleOperation operation,
                                                       ScheduleAnswerText take) {
  std::string label = operation.label;
  auto sending =
      mc::send_schedule_operation(std::move(core), std::move(room_id), std::move(operation));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return take(*body, label);
}

// Runs the operation as a tracked request of the core under the request's id.
base::Task<Outcome> run_tracked(mc::MatrixCore core, ScheduleCommandOperation command) {
  const mc::ScheduleRequestLimits limits;
  auto call = send_operation(core, std::move(command.room_id), std::move(command.operation),
                             command.answer_text);
  auto tracked =
      track_schedule_request(core.schedule_requests(), core.clock(), std::move(command.request_id),
                             limits.request, std::move(call));
  auto outcome = co_await std::move(tracked);
  co_return ipc::core_outcome(outcome, [](const std::string& text) { return text; });
}

base::Task<Outcome> finished(Outcome outcome) {
  co_return outcome;
}

// Reads the command's request, then runs the operation it describes as a tracked request.
template <DescribeScheduleCommand Describe>
base::Task<Outcome> tracked(std::shared_ptr<ipc::Call> call) {
  auto command = Describe(*call);
  if (!command) return finished(std::unexpected(std::move(command.error())));
  auto core = core_of(*call);
  if (!core) return finished(std::unexpected(core.error()));
  return run_tracked(std::move(*core), std::move(*command));
}

}  // namespace

void register_room_schedule_commands(ipc::CommandTable& table) {
  using A = mc::ScheduleLifecycleAction;
  table.add_async("room_schedule_proposals", tracked<describe_room_schedule_proposals>);
  table.add_async("room_schedule_list", tracked<describe_room_schedule_list>);
  table.add_async("room_schedule_calendar", tracked<describe_room_schedule_calendar>);
  table.add_async("room_schedule_occurrences", tracked<describe_room_schedule_occurrences>);
  table.add_async("room_schedule_get", tracked<describe_room_schedule_get>);
  table.add_async("room_schedule_capabilities", tracked<describe_room_schedule_capabilities>);
  table.add_async("room_schedule_proposal", tracked<describe_room_schedule_proposal>);
  table.add_async("room_schedule_dismiss_proposal",
                  tracked<describe_room_schedule_dismiss_proposal>);
  table.add_async("room_schedule_pause", tracked<describe_room_schedule_lifecycle<A::Pause>>);
  table.add_async("room_schedule_resume", tracked<describe_room_schedule_lifecycle<A::Resume>>);
  table.add_async("room_schedule_cancel", tracked<describe_room_schedule_lifecycle<A::Cancel>>);
  table.add_async("room_schedule_confirm_proposal", room_schedule_confirm_proposal);
  table.add_async("room_schedule_request_cancel", room_schedule_request_cancel);
}

}  // namespace app::commands
