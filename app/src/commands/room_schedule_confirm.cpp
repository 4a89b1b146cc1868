#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_operations.hpp"

namespace app::commands {

using ipc::Outcome;
namespace mc = matrix_core;

base::Task<Outcome> room_schedule_confirm_proposal(std::shared_ptr<ipc::Call> call) {
  auto request = call->args.required<ipc::RoomScheduleConfirmProposalRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto confirming = mc::confirm_schedule_proposal(
      *core, mc::ConfirmProposalRequest{
                 .request_id = std::move(request->request_id),
                 .room_id = std::move(request->room_id),
                 .proposal_id = std::move(request->proposal_id),
                 .expected_proposal_digest = std::move(request->expected_proposal_digest)});
  auto confirmed = co_await std::move(confirming);
  co_return ipc::core_outcome(confirmed,
                              [](const mc::ScheduleDto& v) { return base::json::to_json(v); });
}

base::Task<Outcome> room_schedule_request_cancel(std::shared_ptr<ipc::Call> call) {
  auto request_id = call->args.required<std::string>("requestId");
  if (!request_id) co_return ipc::fail_text(request_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto cancelling = mc::cancel_room_schedule_request(*core, std::move(*request_id));
  co_return std::string(co_await std::move(cancelling) ? "true" : "false");
}

}  // namespace app::commands
