#include "app/commands/schedule/room_schedule_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/schedule/room_schedule_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_operations.hpp"
#include "room_schedule_tracked.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;
using namespace room_schedule_contract;

// Runs the operation as a tracked request of the core under the request's id and gives the body
// of its answer. One coroutine for every command, so that the tracking, its deadline and the
// race with cancellation are generated once, not once per answer record.
base::Task<mc::CoreResult<std::string>> run_tracked(mc::MatrixCore core,
                                                    ScheduleCommandOperation command) {
  const mc::ScheduleRequestLimits limits;
  auto call = mc::send_schedule_operation(core, std::move(command.room_id),
                                          std::move(command.operation));
  auto tracked =
      track_schedule_request(core.schedule_requests(), core.clock(), std::move(command.request_id),
                             limits.request, std::move(call));
  co_return co_await std::move(tracked);
}

// Registers a command that runs the one operation `Describe` gives for its request; the answer's
// body is read as the command's result record (a malformed answer fails as that read does).
template <auto Describe, class Request, class Result>
void add_tracked(ipc::CommandTable& table, ipc::TypedCommand<ScheduleCall<Request>, Result> command) {
  table.add(command, [](std::shared_ptr<ipc::Call> call,
                        ScheduleCall<Request> args) -> base::Task<ipc::Reply<Result>> {
    auto core = core_of(*call);
    if (!core) co_return std::unexpected(core.error());
    ScheduleCommandOperation operation = Describe(std::move(args.request));
    const std::string label = operation.operation.label;
    auto running = run_tracked(std::move(*core), std::move(operation));
    auto body = co_await std::move(running);
    if (!body) co_return core_failure(body.error());
    co_return core_reply(mc::read_schedule_answer<Result>(*body, label));
  });
}

// Registers a pause, resume or cancel: the change, and its reconciliation when its answer is lost.
template <mc::ScheduleLifecycleAction Action>
void add_lifecycle(ipc::CommandTable& table,
                   ipc::TypedCommand<LifecycleAction, mc::ScheduleDto> command) {
  table.add(command,
            [](std::shared_ptr<ipc::Call> call,
               LifecycleAction args) -> base::Task<ipc::Reply<mc::ScheduleDto>> {
              auto core = core_of(*call);
              if (!core) co_return std::unexpected(core.error());
              ipc::RoomScheduleActionRequest& r = args.request;
              auto changing = mc::change_schedule_state(
                  std::move(*core),
                  mc::RoomScheduleMutationRequest{.request_id = std::move(r.request_id),
                                                  .room_id = std::move(r.room_id),
                                                  .schedule_id = std::move(r.schedule_id),
                                                  .expected_revision = r.expected_revision},
                  Action);
              co_return core_reply(co_await std::move(changing));
            });
}

}  // namespace

void register_room_schedule_commands(ipc::CommandTable& table) {
  using A = mc::ScheduleLifecycleAction;
  add_tracked<describe_room_schedule_proposals>(table, kListProposals);
  add_tracked<describe_room_schedule_list>(table, kListSchedules);
  add_tracked<describe_room_schedule_calendar>(table, kCalendar);
  add_tracked<describe_room_schedule_occurrences>(table, kOccurrences);
  add_tracked<describe_room_schedule_get>(table, kGetSchedule);
  add_tracked<describe_room_schedule_capabilities>(table, kCapabilities);
  add_tracked<describe_room_schedule_proposal>(table, kGetProposal);
  add_lifecycle<A::Pause>(table, kPause);
  add_lifecycle<A::Resume>(table, kResume);
  add_lifecycle<A::Cancel>(table, kCancel);
  table.add(kConfirmProposal, room_schedule_confirm_proposal);
  table.add(kDismissProposal, room_schedule_dismiss_proposal);
  table.add(kCancelRequest, room_schedule_request_cancel);
}

}  // namespace app::commands
