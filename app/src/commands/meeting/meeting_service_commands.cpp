// The meeting application's minutes and records of the user's meetings, each asked for with a
// single sign-on ticket of its own.

#include "app/commands/meeting/meeting_contract.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/ipc/error_object.hpp"
#include "matrix_core/meeting_service/meeting_service.hpp"

namespace app::commands {
namespace {

namespace ms = matrix_core::meeting_service;
using ipc::Call;

using Answer = ipc::Reply<base::json::Value>;

// Turns each meeting service command into one request to the core and one JSON reply. A command
// handler moves the fields it was given into a request builder and passes the result to run, which
// sends it through the running core and awaits the answer. A builder may fail, so run takes its
// result unopened and reports that error first, before it looks for the application state or the
// core.
base::Task<Answer> run(std::shared_ptr<Call> call, matrix_core::CoreResult<ms::MeetingServiceRequest> request) {
  auto fail = [](const matrix_core::CoreError& error) { return std::unexpected(ipc::error_object_json(error)); };
  if (!request) co_return fail(request.error());
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return fail(core.error());
  auto send = ms::meeting_service_request(**core, std::move(*request));
  auto answer = co_await std::move(send);
  if (!answer) co_return fail(answer.error());
  co_return std::move(*answer);
}

// Build is a template argument, not a parameter, so each of the three commands that need only an
// origin and a meeting id gets a handler of its own with the signature the command table takes.
// Build must accept those two values in that order.
template <auto Build>
base::Task<Answer> with_meeting_id(std::shared_ptr<Call> call, meeting_contract::MeetingMinutesRequest given) {
  co_return co_await run(call, Build(std::move(given.meeting_origin), std::move(given.meeting_id)));
}

base::Task<Answer> sync_minutes(std::shared_ptr<Call> call, meeting_contract::SyncMeetingMinutesRequest given) {
  co_return co_await run(call, ms::minutes_sync_request(std::move(given.meeting_origin), std::move(given.meeting_id),
                                                        std::move(given.workspace_id)));
}

base::Task<Answer> records(std::shared_ptr<Call> call, meeting_contract::MeetingRecordsRequest given) {
  co_return co_await run(call, ms::records_request(std::move(given.meeting_origin), std::move(given.history_cursor)));
}

}  // namespace

void register_meeting_service_commands(ipc::CommandTable& table) {
  namespace mc = meeting_contract;
  table.add(mc::kGetMeetingMinutes, with_meeting_id<ms::minutes_request>);
  table.add(mc::kGetMeetingMinutesStatus, with_meeting_id<ms::minutes_status_request>);
  table.add(mc::kRetryMeetingMinutes, with_meeting_id<ms::minutes_retry_request>);
  table.add(mc::kSyncMeetingMinutes, sync_minutes);
  table.add(mc::kGetMeetingRecords, records);
}

}  // namespace app::commands
