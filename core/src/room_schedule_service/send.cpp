// The request step of the schedule service: the endpoint on the active account's homeserver,
// one send with one re-authentication, the answer or its mapped error.
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/room_schedule_service/service.hpp"
#include "mxc/client/client.hpp"
#include "run_operation.hpp"

namespace matrix_core {
namespace {

// GETs a resource below the room's schedule path, read as T.
template <class T>
base::Task<CoreResult<T>> fetch_room_schedule_resource(MatrixCore core, std::string room_id,
                                                       std::uint8_t version,
                                                       std::vector<std::string> segments,
                                                       QueryPairs query, std::string label) {
  // Filled in by hand, as the operation() helper of operations.cpp has internal linkage there.
  // read_only keeps its default.
  ScheduleOperation op{.label = std::move(label),
                       .method = "GET",
                       .version = version,
                       .segments = std::move(segments),
                       .suffix = std::nullopt,
                       .query = std::move(query),
                       .body = std::nullopt};
  // Goes through the general operation path, so these fetches share its prefix lookup,
  // re-authentication and error mapping.
  auto running = run_schedule_operation<T>(std::move(core), std::move(room_id), std::move(op));
  co_return co_await std::move(running);
}

// The service prefix on the active account's homeserver, or std::nullopt when the homeserver's
// configuration names no schedule service; the configuration is fetched afresh. A configuration
// that could not be fetched leaves the service unavailable.
base::Task<CoreResult<std::optional<std::vector<std::string>>>> schedule_prefix(MatrixCore core) {
  // Without an active client, its own error is passed on rather than being reported as an
  // unavailable service.
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto homeserver = base::url::Url::parse(active->client->homeserver_url());
  if (!homeserver) {
    co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  }
  auto fetch = accounts::fetch_published_tamsi_config(*homeserver);
  std::optional<TamsiConfig> config = co_await std::move(fetch);
  if (!config) co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  auto prefix = schedule_api_prefix_from_config(*config);
  // The only error schedule_api_prefix_from_config returns is that no provider was found. It
  // becomes a successful but empty result here, which keeps "no service configured" distinct from
  // a lookup that failed.
  if (!prefix) co_return std::optional<std::vector<std::string>>();
  co_return std::optional<std::vector<std::string>>(std::move(*prefix));
}

}  // namespace

// Sorts the ways a send can fail before there is a usable answer. Being unreachable, for the
// request or for the token refresh, counts as the service being unavailable, while a rejected
// refresh means the login has expired. The remaining failures keep their cause in the message.
CoreError schedule_send_failure(const AuthedSendError& failure) {
  using K = AuthedSendError::Kind;
  switch (failure.kind) {
    case K::NoAccessToken:
      return CoreError::not_logged_in();
    case K::Unreachable:
    case K::RefreshUnreachable:
      return CoreError(CoreError::Kind::RoomScheduleServiceUnavailable);
    case K::RefreshRejected:
      return CoreError(CoreError::Kind::RoomScheduleAuthenticationExpired);
    case K::ReadFailed:
      return CoreError::matrix("read authenticated response: " + failure.cause);
    // Leaves the switch for the general refresh error below.
    case K::RefreshFailed:
      break;
  }
  return CoreError::matrix("refresh Matrix authentication: " + failure.cause);
}

// Resolves only the path and sends nothing to the schedule service. The configuration is looked up
// again on each call.
base::Task<CoreResult<std::vector<std::string>>> schedule_endpoint(
    MatrixCore core, std::string room_id, std::vector<std::string> segments, std::uint8_t version) {
  auto resolving = schedule_prefix(std::move(core));
  auto prefix = co_await std::move(resolving);
  if (!prefix) co_return std::unexpected(std::move(prefix.error()));
  // The outer result is known to hold a value by now; this tests the optional inside it. An
  // unconfigured service is reported to callers as unavailable.
  if (!*prefix) co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  co_return room_path(**prefix, room_id, segments, version);
}

// Sends a request that is already built and returns the raw body, leaving the parsing to the
// caller. A failed exchange goes through schedule_send_failure, an answer with an error status
// through map_schedule_service_error.
base::Task<CoreResult<std::string>> send_schedule_request(AuthedCustomRequest request,
                                                          MatrixCore core, std::string label) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto sending =
      send_with_unauthorized_reauth(active->client, std::move(request), kScheduleAnswerLimit);
  auto answered = co_await std::move(sending);
  if (!answered) co_return std::unexpected(schedule_send_failure(answered.error()));
  // Both ends count as success: 200 and 299 pass, while 199, 302 and 404 are mapped to errors. The
  // label goes along because the mapping of a 404 depends on it.
  if (answered->status < 200 || answered->status > 299) {
    co_return std::unexpected(map_schedule_service_error(answered->status, answered->body, label));
  }
  co_return std::move(answered->body);
}

// Runs the steps in order: find the prefix, build the request, send it. Each failure ends the
// chain with its own error, so a request that cannot be built is never sent.
base::Task<CoreResult<std::string>> send_schedule_operation(MatrixCore core, std::string room_id,
                                                            ScheduleOperation operation) {
  // Passes a copy of core, which is needed again for the send below.
  auto resolving = schedule_prefix(core);
  auto prefix = co_await std::move(resolving);
  if (!prefix) co_return std::unexpected(std::move(prefix.error()));
  if (!*prefix) co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  auto request = build_schedule_request(**prefix, room_id, operation);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto sending = send_schedule_request(std::move(*request), core, operation.label);
  co_return co_await std::move(sending);
}

// Not a coroutine itself: it hands back the task of the helper. The arguments are moved into that
// task's own parameters, so it does not depend on this function's locals after the return. Note
// that the parameter order differs from the helper's.
base::Task<CoreResult<ScheduleDto>> fetch_schedule(QueryPairs query, MatrixCore core,
                                                   std::string room_id,
                                                   std::vector<std::string> segments,
                                                   std::string label, std::uint8_t version) {
  return fetch_room_schedule_resource<ScheduleDto>(std::move(core), std::move(room_id), version,
                                                   std::move(segments), std::move(query),
                                                   std::move(label));
}

base::Task<CoreResult<ScheduleProposalDto>> fetch_schedule_proposal(
    QueryPairs query, MatrixCore core, std::string room_id, std::vector<std::string> segments,
    std::string label, std::uint8_t version) {
  return fetch_room_schedule_resource<ScheduleProposalDto>(std::move(core), std::move(room_id),
                                                           version, std::move(segments),
                                                           std::move(query), std::move(label));
}

// Despite the name, the path comes from the caller's segments and version; only the answer type is
// fixed here.
base::Task<CoreResult<ScheduleCapabilitiesDto>> get_schedule_capabilities(
    QueryPairs query, MatrixCore core, std::string room_id, std::vector<std::string> segments,
    std::string label, std::uint8_t version) {
  return fetch_room_schedule_resource<ScheduleCapabilitiesDto>(std::move(core), std::move(room_id),
                                                               version, std::move(segments),
                                                               std::move(query), std::move(label));
}

// The template bodies are in run_operation.hpp, so sources that see only the declaration link
// against these instances. The page types have theirs in pages.cpp; a new answer type needs an
// instance as well.
template base::Task<CoreResult<ScheduleDto>> run_schedule_operation<ScheduleDto>(
    MatrixCore, std::string, ScheduleOperation);
template base::Task<CoreResult<ScheduleProposalDto>> run_schedule_operation<ScheduleProposalDto>(
    MatrixCore, std::string, ScheduleOperation);
template base::Task<CoreResult<ScheduleCapabilitiesDto>>
    run_schedule_operation<ScheduleCapabilitiesDto>(MatrixCore, std::string, ScheduleOperation);

}  // namespace matrix_core
