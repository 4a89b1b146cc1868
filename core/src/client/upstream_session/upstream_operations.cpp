// The session service's operations on the active account's client.
#include <fmt/format.h>

#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace matrix_core::upstream {
namespace {

// Sends the request through the client's authenticated path (which refreshes an expired token
// and retries once); a rejection is noted for the re-authorisation signal.
base::Task<CoreResult<std::string>> send(MatrixCore core, std::shared_ptr<mxc::Client> client,
                                         AuthedCustomRequest request, std::string label) {
  auto path = request_path(request);
  if (!path) co_return std::unexpected(std::move(path.error()));
  std::optional<std::string> body;
  if (request.body) body = request.body->to_string();
  auto sending = client->api().send(request.method, std::move(*path), std::move(body));
  auto answered = co_await std::move(sending);
  if (!answered) {
    core.note_upstream_session_rejection(answered.error());
    co_return std::unexpected(
        CoreError::matrix(fmt::format("{}: {}", label, answered.error().full_message())));
  }
  co_return std::move(answered->body);
}

// Takes the active client, builds the request and sends it.
template <class Build>
base::Task<CoreResult<std::string>> run(MatrixCore core, Build build, std::string label) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  CoreResult<AuthedCustomRequest> request = build();
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto sending = send(core, active->client, std::move(*request), std::move(label));
  co_return co_await std::move(sending);
}

}  // namespace

base::Task<CoreResult<UpstreamReauthorization>> start_upstream_reauthorization(MatrixCore core) {
  auto sending = run(
      core, [] { return CoreResult<AuthedCustomRequest>(reauthorize_request()); },
      std::string("start upstream reauthorization"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_reauthorize_response(*body);
}

base::Task<CoreResult<UpstreamReauthorizationStatus>> upstream_reauthorization_status(
    MatrixCore core, std::string ticket) {
  auto sending = run(
      core, [&ticket] { return reauthorization_status_request(ticket); },
      std::string("get upstream reauthorization status"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_reauthorization_status_response(*body);
}

base::Task<CoreResult<void>> cancel_upstream_reauthorization(MatrixCore core, std::string ticket) {
  auto sending = run(
      core, [&ticket] { return reauthorization_cancel_request(ticket); },
      std::string("cancel upstream reauthorization"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return CoreResult<void>{};
}

base::Task<CoreResult<std::string>> upstream_session_status(MatrixCore core) {
  auto sending = run(
      core, [] { return CoreResult<AuthedCustomRequest>(status_request()); },
      std::string("get upstream session status"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_status_response(*body);
}

base::Task<CoreResult<void>> keep_alive_upstream_session(MatrixCore core) {
  auto sending = run(
      core, [] { return CoreResult<AuthedCustomRequest>(upstream_session_keepalive_request()); },
      std::string("keep alive upstream session"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return CoreResult<void>{};
}

base::Task<CoreResult<OrganizationSelection>> list_organizations(MatrixCore core) {
  auto sending = run(
      core, [] { return CoreResult<AuthedCustomRequest>(organizations_request()); },
      std::string("list organizations"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_organization_selection(*body);
}

base::Task<CoreResult<OrganizationContext>> organization_context(MatrixCore core) {
  auto sending = run(
      core, [] { return CoreResult<AuthedCustomRequest>(organization_context_request()); },
      std::string("get organization context"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_organization_context(*body);
}

base::Task<CoreResult<OrganizationSelection>> switch_organization(MatrixCore core,
                                                                  std::string organization_id) {
  auto sending = run(
      core,
      [&organization_id] {
        return CoreResult<AuthedCustomRequest>(switch_organization_request(organization_id));
      },
      std::string("switch organization"));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_organization_selection(*body);
}

}  // namespace matrix_core::upstream
