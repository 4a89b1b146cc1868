/*
 * Runs the relay check as a chain of coroutine steps: the batch check, the config lookup for the
 * homeserver, the capability request, then the projection request. Both requests go through one
 * helper that builds the room path, sends with reauthentication and maps a status outside 2xx to
 * an error. The first step that fails ends the run with its error, so a result is built only after
 * both answers were read and checked.
 */
#include "matrix_core/schedule_relay/verify.hpp"

#include "base/url/url.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/room_schedule_service/service.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

// One request of the question: its 2xx body, or the error of its failure or answer.
base::Task<CoreResult<std::string>> ask(std::shared_ptr<mxc::Client> client,
                                        const std::vector<std::string>& prefix,
                                        const std::string& room_id, ScheduleOperation operation) {
  auto request = schedule_relay_request(operation.method,
                                        room_path(prefix, room_id, operation.segments,
                                                  operation.version),
                                        operation.query, operation.body);
  if (!request) co_return std::unexpected(std::move(request.error()));
  // The projection POST only reads: a dead reused connection may take it again.
  if (operation.read_only) request = std::move(*request).as_read_only();
  auto sending = send_relay_request_with_reauth(std::move(client), std::move(*request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A 204 passes with whatever body it carries, while 199, 304 or 404 goes to the error mapping
  // together with its body and the operation's label.
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(map_schedule_service_error(answer->status, answer->body,
                                                         operation.label));
  }
  co_return std::move(answer->body);
}

}  // namespace

base::Task<CoreResult<AuthedResponse>> send_relay_request_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request) {
  auto sending =
      send_with_unauthorized_reauth(std::move(client), std::move(request), kScheduleAnswerLimit);
  auto answer = co_await std::move(sending);
  if (!answer) {
    // For the relay check, an account that cannot renew a refused token has lost its
    // authentication, like one whose refresh the homeserver refused.
    if (answer.error().kind == AuthedSendError::Kind::RefreshFailed &&
        answer.error().no_refresh_token) {
      co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleAuthenticationExpired));
    }
    // The other send failures share the schedule service's mapping, including a failed refresh
    // where no_refresh_token is not set.
    co_return std::unexpected(schedule_send_failure(answer.error()));
  }
  co_return std::move(*answer);
}

base::Task<CoreResult<ScheduleRelayVerification>> verify_schedule_relay_events(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::vector<std::string> event_ids) {
  // Checked before any network work, so an empty or oversized batch costs no request.
  if (auto batch = check_schedule_relay_batch(event_ids); !batch) {
    co_return std::unexpected(std::move(batch.error()));
  }
  // A homeserver address that does not parse publishes no configuration.
  auto homeserver = base::url::Url::parse(client->homeserver_url());
  if (!homeserver) {
    co_return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  }
  auto fetching = accounts::fetch_tamsi_config_for_homeserver(*homeserver);
  // The config arrives as a plain value with no error to test; one that yields no API prefix ends
  // the run at the next step.
  TamsiConfig config = co_await std::move(fetching);
  auto prefix = schedule_api_prefix_from_config(config);
  if (!prefix) co_return std::unexpected(std::move(prefix.error()));

  // The helper holds the prefix and the room id by reference, so both have to stay alive in this
  // frame until the task has been awaited.
  auto capability_request =
      ask(client, *prefix, room_id, get_schedule_relay_capability_operation());
  auto capability_body = co_await std::move(capability_request);
  if (!capability_body) co_return std::unexpected(std::move(capability_body.error()));
  auto capabilities = read_schedule_answer<ScheduleCapabilitiesDto>(
      *capability_body, kScheduleRelayCapabilityLabel);
  if (!capabilities) co_return std::unexpected(std::move(capabilities.error()));
  // Settled before the projection request: a disabled capability, or a bot id that is missing or
  // does not parse, ends the run here and no event ids are sent.
  auto bot = schedule_relay_bot_user_id(capabilities->enabled,
                                        capabilities->schedule_bot_user_id);
  if (!bot) co_return std::unexpected(std::move(bot.error()));

  auto projection_request =
      ask(client, *prefix, room_id, verify_schedule_relay_events_operation(event_ids));
  auto projection_body = co_await std::move(projection_request);
  if (!projection_body) co_return std::unexpected(std::move(projection_body.error()));
  auto answer = read_schedule_answer<ScheduleRelayProjectionResponseDto>(
      *projection_body, kScheduleRelayVerifyLabel);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The answer is matched against the ids that were asked about, which is why event_ids is not
  // moved into the operation above.
  if (auto valid = validate_schedule_relay_projections(event_ids, answer->items); !valid) {
    co_return std::unexpected(std::move(valid.error()));
  }
  co_return ScheduleRelayVerification{std::move(*bot), std::move(answer->items)};
}

ScheduleRelayVerifier schedule_relay_verifier(std::shared_ptr<mxc::Client> client) {
  // The lambda shares ownership of the client and gives each call its own copy of the pointer, so
  // it can be called repeatedly and a running task does not depend on the lambda staying alive.
  return [client = std::move(client)](std::string room_id, std::vector<std::string> event_ids) {
    return verify_schedule_relay_events(client, std::move(room_id), std::move(event_ids));
  };
}

}  // namespace matrix_core
