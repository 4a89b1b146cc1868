// Asking the schedule service which of a room's events its bot relayed: the room's schedule
// capabilities name the bot (and say whether relays are on), then the service projects the
// events it knows. Both requests go to the account's homeserver with its access token and one
// re-authentication; the application configuration, which names the service, is read afresh on
// every call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/schedule_relay/relay_verification.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core {

// The schedule bot and the projections of 1 to 100 events of a room, in the service's order;
// every projection belongs to one asked event and no event has two.
base::Task<CoreResult<ScheduleRelayVerification>> verify_schedule_relay_events(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::vector<std::string> event_ids);

// The request step of both requests: the answer whatever its status. NotLoggedIn without an
// access token; RoomScheduleServiceUnavailable when the homeserver cannot be reached;
// RoomScheduleAuthenticationExpired when the session cannot be renewed; Matrix "read
// authenticated response: {cause}" for an answer that could not be read whole; Matrix "refresh
// Matrix authentication: {cause}" when renewing failed otherwise.
base::Task<CoreResult<AuthedResponse>> send_relay_request_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request);

// The verifier of an account's timelines: verify_schedule_relay_events with its client.
ScheduleRelayVerifier schedule_relay_verifier(std::shared_ptr<mxc::Client> client);

}  // namespace matrix_core
