#include "matrix_core/room_schedule_service/tracked_operations.hpp"

#include <atomic>
#include <memory>

#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;

bool is_room_id_shape(std::string_view room_id) {
  return !room_id.empty() && room_id.front() == '!' && room_id.find('\0') == std::string_view::npos;
}

// The membership of the user's member event, or "" without one.
std::string membership_of(const std::optional<mxc::Event>& member) {
  if (!member) return "";
  const base::json::Value* m = member->content().find("membership");
  return m && m->as_string() ? m->as_string()->str() : std::string();
}

// Invites the bot unless it is joined or invited; a direct chat of two is not made a group.
base::Task<CoreResult<void>> ensure_bot_in_room(MatrixCore core, std::string room_id,
                                                std::string bot_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  if (!is_room_id_shape(room_id)) {
    co_return std::unexpected(CoreError::invalid_argument("invalid Matrix room id"));
  }
  // An id outside the library's grammar ("!" alone, one with a space) names no room the client
  // holds: the client keeps only rooms whose ids it parsed.
  auto room = mxc::RoomId::parse(room_id);
  std::shared_ptr<mxc::Client> client = active->client;
  auto info = room ? client->room(*room) : std::nullopt;
  if (!info) co_return std::unexpected(CoreError::room_not_found(room_id));
  auto bot = mxc::UserId::parse(bot_id);
  if (!bot) co_return std::unexpected(CoreError::invalid_argument("invalid ScheduleBot id"));
  auto lookup = client->member(*room, *bot);
  auto member = co_await std::move(lookup);
  if (!member) {
    co_return std::unexpected(from_mxc("read ScheduleBot membership", member.error()));
  }
  std::string membership = membership_of(*member);
  if (membership == "join" || membership == "invite") co_return CoreResult<void>{};
  // The room's own invitation: a direct chat of two is not made a group for the bot, and the
  // member list is read again afterwards.
  auto inviting = rooms_people::invite_room_users(core, std::move(*active), room_id, {bot_id},
                                                  /*allow_direct_room_conversion=*/false);
  co_return co_await std::move(inviting);
}

// `confirm_sent` is set once the confirm request is on its way: only from then on can an abandoned
// run have activated the proposal.
base::Task<CoreResult<ScheduleDto>> confirm_steps(MatrixCore core, ConfirmProposalRequest request,
                                                  std::shared_ptr<std::atomic<bool>> confirm_sent) {
  auto reading = run_schedule_operation<ScheduleCapabilitiesDto>(
      core, request.room_id, get_schedule_capabilities_operation());
  auto caps = co_await std::move(reading);
  if (!caps) co_return std::unexpected(std::move(caps.error()));
  if (!caps->enabled || !caps->can_confirm || !caps->schedule_bot_user_id) {
    co_return std::unexpected(CoreError(K::RoomScheduleIntentUnavailable));
  }
  auto ensuring = ensure_bot_in_room(core, request.room_id, *caps->schedule_bot_user_id);
  auto ensured = co_await std::move(ensuring);
  if (!ensured) co_return std::unexpected(std::move(ensured.error()));
  confirm_sent->store(true);
  auto confirming = run_schedule_operation<ScheduleDto>(
      core, request.room_id,
      confirm_schedule_proposal_operation(request.proposal_id, request.expected_proposal_digest));
  co_return co_await std::move(confirming);
}

}  // namespace

base::Task<CoreResult<ScheduleDto>> confirm_schedule_proposal(MatrixCore core,
                                                              ConfirmProposalRequest request,
                                                              ScheduleRequestLimits limits) {
  std::string room_id = request.room_id;
  std::string proposal_id = request.proposal_id;
  std::string request_id = request.request_id;
  auto confirm_sent = std::make_shared<std::atomic<bool>>(false);
  auto steps = confirm_steps(core, std::move(request), confirm_sent);
  auto tracked = run_tracked_schedule_request<ScheduleDto>(core.schedule_requests(), core.clock(),
                                                           std::move(request_id), limits.request,
                                                           std::move(steps));
  CoreResult<ScheduleDto> outcome = co_await std::move(tracked);
  auto reconciling =
      reconcile_confirmed_proposal(core, std::move(room_id), std::move(proposal_id),
                                   std::move(outcome), limits.reconciliation, confirm_sent->load());
  co_return co_await std::move(reconciling);
}

}  // namespace matrix_core
