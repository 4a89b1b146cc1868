/*
 * Connects the commands for upstream reauthorization, the upstream session and organizations to
 * the core's upstream functions. Each handler resolves the core, awaits a single upstream function
 * and turns its result into a reply, so no state is kept here between calls. Status and cancel
 * requests identify their reauthorization by the ticket the caller sends. Where the core's value
 * already has the reply's type it is passed on through core_reply or returned directly; otherwise
 * the handler converts it first.
 */
#include "app/commands/account_keys/upstream_commands.hpp"

#include "app/commands/account_keys/organization_contract.hpp"
#include "app/commands/account_keys/upstream_contract.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/events/events.hpp"
#include "app/ipc/command_table.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace app::commands {
namespace {

namespace upstream = matrix_core::upstream;

namespace contract = upstream_contract;

// The core's result is not sent as it is: to_dto converts it to the contract's type, which is why
// the error is handled separately instead of through core_reply.
base::Task<ipc::Reply<contract::UpstreamReauthorizationDto>>
matrix_start_upstream_reauthorization(std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  // This error already has the form a reply carries and is passed on unchanged, while errors from
  // the upstream functions go through core_failure or core_reply.
  if (!core) co_return std::unexpected(core.error());
  auto start = upstream::start_upstream_reauthorization(*core);
  auto started = co_await std::move(start);
  if (!started) co_return core_failure(started.error());
  co_return started->to_dto();
}

// Asks the core once per call; there is no loop here, so following the progress takes repeated
// calls with the same ticket.
base::Task<ipc::Reply<upstream::UpstreamReauthorizationStatus>>
matrix_get_upstream_reauthorization_status(std::shared_ptr<ipc::Call> call,
                                           contract::UpstreamTicketRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The request is this coroutine's own copy, so its ticket can be moved out; it must not be read
  // after this line.
  auto ask = upstream::upstream_reauthorization_status(*core, std::move(request.ticket));
  co_return core_reply(co_await std::move(ask));
}

// Success carries no value, so the caller learns only whether the core accepted the cancellation
// or which error it gave.
base::Task<ipc::Reply<void>> matrix_cancel_upstream_reauthorization(
    std::shared_ptr<ipc::Call> call, contract::UpstreamTicketRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto cancel = upstream::cancel_upstream_reauthorization(*core, std::move(request.ticket));
  co_return core_reply(co_await std::move(cancel));
}

// Translates the core's status text into the contract's enum. The match is exact:
// "reauth_required" gives ReauthRequired and every other text gives Ok, so a new status in the
// core needs its own case here.
base::Task<ipc::Reply<contract::UpstreamSessionStatus>> matrix_get_upstream_session_status(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto ask = upstream::upstream_session_status(*core);
  auto state = co_await std::move(ask);
  if (!state) co_return core_failure(state.error());
  // The core answers "ok" or "reauth_required" only.
  co_return contract::UpstreamSessionStatus{*state == "reauth_required"
                                                ? contract::UpstreamSessionState::ReauthRequired
                                                : contract::UpstreamSessionState::Ok};
}

// Makes one keep-alive request and sets no timer, so the interval between requests is up to the
// caller.
base::Task<ipc::Reply<void>> matrix_keep_alive_upstream_session(std::shared_ptr<ipc::Call> call,
                                                                ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto keep = upstream::keep_alive_upstream_session(*core);
  co_return core_reply(co_await std::move(keep));
}

using upstream::OrganizationContext;
using upstream::OrganizationSelection;

// The reply has the same type as that of matrix_switch_organization, so a caller can handle both
// answers alike.
base::Task<ipc::Reply<OrganizationSelection>> matrix_list_organizations(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto list = upstream::list_organizations(*core);
  co_return core_reply(co_await std::move(list));
}

base::Task<ipc::Reply<OrganizationContext>> matrix_get_organization_context(
    std::shared_ptr<ipc::Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto ask = upstream::organization_context(*core);
  co_return core_reply(co_await std::move(ask));
}

// The identifier goes to the core without a check here, so an unsuitable one is for the core to
// refuse. On success the reply carries the selection the switch returned, with no second listing
// request.
base::Task<ipc::Reply<OrganizationSelection>> matrix_switch_organization(
    std::shared_ptr<ipc::Call> call, organization_contract::OrganizationIdRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto change = upstream::switch_organization(*core, std::move(request.organization_id));
  auto selection = co_await std::move(change);
  if (!selection) co_return core_failure(selection.error());
  // The core's event sink has told every window of the switch.
  co_return std::move(*selection);
}

}  // namespace

// Each key comes from a contract header and must be paired with the handler that takes that
// contract's request and gives its reply. The organization keys live in a contract of their own
// but are registered here too.
void register_upstream_commands(ipc::CommandTable& table) {
  table.add(contract::kStartUpstreamReauthorization, matrix_start_upstream_reauthorization);
  table.add(contract::kGetUpstreamReauthorizationStatus,
            matrix_get_upstream_reauthorization_status);
  table.add(contract::kCancelUpstreamReauthorization, matrix_cancel_upstream_reauthorization);
  table.add(contract::kGetUpstreamSessionStatus, matrix_get_upstream_session_status);
  table.add(contract::kKeepAliveUpstreamSession, matrix_keep_alive_upstream_session);
  table.add(organization_contract::kListOrganizations, matrix_list_organizations);
  table.add(organization_contract::kGetOrganizationContext, matrix_get_organization_context);
  table.add(organization_contract::kSwitchOrganization, matrix_switch_organization);
}

}  // namespace app::commands

// Emits the JSON members of the organization request in this object file.
template struct base::json::Record<app::commands::organization_contract::OrganizationIdRequest>;
