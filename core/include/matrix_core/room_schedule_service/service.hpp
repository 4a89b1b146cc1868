// The client of the room schedule service: a service of the deployment that the homeserver's
// host serves below "{provider}/schedule/api/v{n}/rooms/{room}/..." and that takes the account's
// Matrix access token. Here are the path rules (the provider from the application
// configuration, the versioned room path), one description per endpoint, the mapping of the
// service's error answers onto the room schedule errors, and the request step every operation
// goes through: resolve the endpoint (the configuration is fetched afresh each time), send with
// one re-authentication, read the answer whole as the expected record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/dto/service_read.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/room_schedule/capabilities.hpp"
#include "matrix_core/room_schedule/paging.hpp"
#include "matrix_core/room_schedule/proposal.hpp"
#include "matrix_core/room_schedule/schedule.hpp"

namespace matrix_core {

// Named here, defined in the core's headers: a source that calls these functions includes
// matrix_core/client/core/matrix_core.hpp (the core), matrix_core/dto/schedule_calendar.hpp (the
// calendar query) or matrix_core/dto/config_sections.hpp (the configuration) itself.
class MatrixCore;
struct CalendarQuery;
struct TamsiConfig;

// The largest answer body taken from the service.
inline constexpr std::uint64_t kScheduleAnswerLimit = 4ull << 20;

// What a failed send with re-authentication is to the schedule service's callers: no token is
// NotLoggedIn, an unreachable service RoomScheduleServiceUnavailable, a refused refresh
// RoomScheduleAuthenticationExpired.
CoreError schedule_send_failure(const AuthedSendError& failure);

// [provider, "schedule", "api"]: the provider is the workspaces section's `bridge_provider`,
// else the first of its `bridge_providers`, else the `id` of the first `bridges` entry, copied
// as it is; RoomScheduleServiceUnavailable when there is none.
CoreResult<std::vector<std::string>> schedule_api_prefix_from_config(const TamsiConfig& config);

// prefix, "v{version}", "room", the room, then the operation's segments.
std::vector<std::string> room_path(const std::vector<std::string>& prefix, std::string_view room_id,
                                   const std::vector<std::string>& segments, std::uint8_t version);

// Appends (key, value) when the value is present.
void optional(QueryPairs& query, std::string_view key, const std::optional<std::string>& value);
// One (key, value) pair per value, in order.
QueryPairs repeated(std::string_view key, const std::vector<std::string>& values);

// The error for a non-2xx answer of the service, from its status and the "error"."code" text
// of its body (compared exactly); the generic case is Matrix "room schedule request failed".
CoreError map_schedule_service_error(std::uint16_t status, std::string_view body,
                                     std::string_view label);

// Reads a 2xx answer as one JSON value of T (only white space after it); a failure is Matrix
// "{label} response: {reader's message}".
template <class T>
CoreResult<T> read_schedule_answer(std::string_view body, std::string_view label) {
  auto value = read_service_body<T>(body);
  if (!value) {
    return std::unexpected(
        CoreError::matrix(std::string(label) + " response: " + value.error().message));
  }
  return std::move(*value);
}

// One row of the endpoint table: everything of a request but the prefix and the room.
struct ScheduleOperation {
  // Used in error texts only, never sent.
  std::string label;
  std::string method;
  std::uint8_t version = 1;
  // The segments after the room identifier.
  std::vector<std::string> segments;
  std::optional<std::string> suffix;
  QueryPairs query;
  std::optional<base::json::Value> body;
  // The request only reads, whatever its method.
  bool read_only = false;
};

enum class ScheduleLifecycleAction : std::uint8_t { Pause, Resume, Cancel };

ScheduleOperation get_schedule_operation(std::string schedule_id);
ScheduleOperation list_schedules_operation(const ScheduleListQuery& query);
ScheduleOperation schedule_lifecycle_operation(ScheduleLifecycleAction action,
                                               std::string schedule_id,
                                               std::uint64_t expected_revision);
ScheduleOperation schedule_calendar_operation(const CalendarQuery& query);
ScheduleOperation list_occurrences_operation(const OccurrenceQuery& query);
ScheduleOperation list_schedule_proposals_operation(const std::optional<std::string>& cursor,
                                                    std::optional<std::uint8_t> limit);
ScheduleOperation get_schedule_proposal_operation(std::string proposal_id);
ScheduleOperation confirm_schedule_proposal_operation(std::string proposal_id,
                                                      std::string expected_digest);
ScheduleOperation reconcile_schedule_proposal_operation(std::string proposal_id);
ScheduleOperation reconcile_activated_schedule_operation(std::string result_schedule_id);
ScheduleOperation dismiss_schedule_proposal_operation(std::string proposal_id,
                                                      std::string expected_digest);
// Answers schedules switched off, with all rights refused, where no schedule service is
// configured: a deployment without one is the normal case, not a failure to retry.
ScheduleOperation get_schedule_capabilities_operation();
ScheduleOperation get_schedule_relay_capability_operation();
ScheduleOperation verify_schedule_relay_events_operation(std::vector<std::string> event_ids);

// The member of the relay verification body that lists the asked events: "eventIds".
std::string event_ids_key();

// A schedule request from its method, its whole path, its query pairs and, when given, a JSON
// body (compact text, content type "application/json"); fails with the path rule's error.
CoreResult<AuthedCustomRequest> schedule_relay_request(std::string method,
                                                       std::vector<std::string> segments,
                                                       QueryPairs query,
                                                       const std::optional<base::json::Value>& body);

// The request of an operation in a room below the prefix; fails with the path rule's error.
CoreResult<AuthedCustomRequest> build_schedule_request(const std::vector<std::string>& prefix,
                                                       std::string_view room_id,
                                                       const ScheduleOperation& operation);

// The full path of an operation's endpoint on the active account's homeserver.
base::Task<CoreResult<std::vector<std::string>>> schedule_endpoint(
    MatrixCore core, std::string room_id, std::vector<std::string> segments, std::uint8_t version);

// Sends a built request and returns the body of its 2xx answer, or the mapped error.
base::Task<CoreResult<std::string>> send_schedule_request(AuthedCustomRequest request,
                                                          MatrixCore core, std::string label);

// Resolves, builds and sends the operation; the body of its 2xx answer.
base::Task<CoreResult<std::string>> send_schedule_operation(MatrixCore core, std::string room_id,
                                                            ScheduleOperation operation);

// The same, with the answer read as T. Defined in the schedule service's sources, once for each
// answer read there: ScheduleDto, ScheduleProposalDto, ScheduleCapabilitiesDto, and the pages of
// schedules and of proposals. Another answer type needs a line there (the link fails without).
template <class T>
base::Task<CoreResult<T>> run_schedule_operation(MatrixCore core, std::string room_id,
                                                 ScheduleOperation operation);

extern template base::Task<CoreResult<ScheduleDto>> run_schedule_operation<ScheduleDto>(
    MatrixCore, std::string, ScheduleOperation);
extern template base::Task<CoreResult<ScheduleProposalDto>>
    run_schedule_operation<ScheduleProposalDto>(MatrixCore, std::string, ScheduleOperation);
extern template base::Task<CoreResult<ScheduleCapabilitiesDto>>
    run_schedule_operation<ScheduleCapabilitiesDto>(MatrixCore, std::string, ScheduleOperation);
extern template base::Task<CoreResult<Page<ScheduleDto>>> run_schedule_operation<Page<ScheduleDto>>(
    MatrixCore, std::string, ScheduleOperation);
extern template base::Task<CoreResult<Page<ScheduleProposalDto>>>
    run_schedule_operation<Page<ScheduleProposalDto>>(MatrixCore, std::string, ScheduleOperation);

base::Task<CoreResult<ScheduleDto>> fetch_schedule(QueryPairs query, MatrixCore core,
                                                   std::string room_id,
                                                   std::vector<std::string> segments,
                                                   std::string label, std::uint8_t version);
base::Task<CoreResult<ScheduleProposalDto>> fetch_schedule_proposal(
    QueryPairs query, MatrixCore core, std::string room_id, std::vector<std::string> segments,
    std::string label, std::uint8_t version);
base::Task<CoreResult<ScheduleCapabilitiesDto>> get_schedule_capabilities(
    QueryPairs query, MatrixCore core, std::string room_id, std::vector<std::string> segments,
    std::string label, std::uint8_t version);

}  // namespace matrix_core
