// The meeting application's minutes and records of the user's meetings, each asked for with a
// single sign-on ticket of its own.

#include "app/commands/meeting_window.hpp"
#include "app/ipc/error_object.hpp"
#include "matrix_core/meeting_service/meeting_service.hpp"

namespace app::commands {
namespace {

namespace ms = matrix_core::meeting_service;
using ipc::Call;
using ipc::Outcome;

// Common end of every command here. The request comes in as a result, so a builder that refuses
// its arguments is reported before the application state or the core is touched. After that the
// state, the running core and the answer are checked in turn, and the first failure ends the call.
base::Task<Outcome> run(std::shared_ptr<Call> call, matrix_core::CoreResult<ms::MeetingServiceRequest> request) {
  auto fail = [](const matrix_core::CoreError& error) { return std::unexpected(ipc::error_object_json(error)); };
  if (!request) co_return fail(request.error());
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return fail(core.error());
  auto send = ms::meeting_service_request(**core, std::move(*request));
  auto answer = co_await std::move(send);
  if (!answer) co_return fail(answer.error());
  co_return answer->to_string();
}

// The request builder is a template argument, so one body serves the commands that need just an
// origin and a meeting id. Build must take those two strings in that order and return what run
// accepts.
template <auto Build>
base::Task<Outcome> with_meeting_id(std::shared_ptr<Call> call) {
  auto origin = call->args.required<std::string>("meetingOrigin");
  if (!origin) co_return ipc::fail_text(origin.error());
  auto meeting = call->args.required<std::string>("meetingId");
  if (!meeting) co_return ipc::fail_text(meeting.error());
  co_return co_await run(call, Build(std::move(*origin), std::move(*meeting)));
}

// Stands apart from with_meeting_id because its builder needs a workspace id as well. Arguments
// are checked in order, so only the first bad one is reported.
base::Task<Outcome> sync_minutes(std::shared_ptr<Call> call) {
  auto origin = call->args.required<std::string>("meetingOrigin");
  if (!origin) co_return ipc::fail_text(origin.error());
  auto meeting = call->args.required<std::string>("meetingId");
  if (!meeting) co_return ipc::fail_text(meeting.error());
  auto workspace = call->args.required<std::string>("workspaceId");
  if (!workspace) co_return ipc::fail_text(workspace.error());
  co_return co_await run(call, ms::minutes_sync_request(std::move(*origin), std::move(*meeting), std::move(*workspace)));
}

base::Task<Outcome> records(std::shared_ptr<Call> call) {
  auto origin = call->args.required<std::string>("meetingOrigin");
  if (!origin) co_return ipc::fail_text(origin.error());
  // The failure tested next is that of reading the argument. A cursor that was simply left out is
  // not an error and goes to the builder as an empty optional.
  auto cursor = call->args.optional<std::string>("historyCursor");
  if (!cursor) co_return ipc::fail_text(cursor.error());
  co_return co_await run(call, ms::records_request(std::move(*origin), std::move(*cursor)));
}

}  // namespace

// Binds the command names to their handlers; the first three differ only in the builder given to
// with_meeting_id.
void register_meeting_service_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_meeting_minutes", with_meeting_id<ms::minutes_request>);
  table.add_async("matrix_get_meeting_minutes_status", with_meeting_id<ms::minutes_status_request>);
  table.add_async("matrix_retry_meeting_minutes", with_meeting_id<ms::minutes_retry_request>);
  table.add_async("matrix_sync_meeting_minutes", sync_minutes);
  table.add_async("matrix_get_meeting_records", records);
}

}  // namespace app::commands
