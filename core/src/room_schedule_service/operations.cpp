// The path rules, the error mapping and the endpoint table of the schedule service.
#include "matrix_core/dto/schedule_calendar.hpp"
#include "matrix_core/room_schedule/query.hpp"
#include "matrix_core/room_schedule_service/service.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

// Builds an operation with no path suffix and with read_only left at its default. The few
// operations that need either one set it on the returned value.
ScheduleOperation operation(std::string label, std::string method, std::uint8_t version,
                            std::vector<std::string> segments, QueryPairs query = {},
                            std::optional<Value> body = std::nullopt) {
  return ScheduleOperation{.label = std::move(label),
                           .method = std::move(method),
                           .version = version,
                           .segments = std::move(segments),
                           .suffix = std::nullopt,
                           .query = std::move(query),
                           .body = std::move(body)};
}

// Reads the code out of a body such as {"error":{"code":"revision_conflict"}}. Invalid JSON, a
// missing member or a member of another type gives std::nullopt, never an error, so the caller can
// still decide by the status.
std::optional<std::string> error_code(std::string_view body) {
  auto value = base::json::read<Value>(body);
  if (!value || !value->is_object()) return std::nullopt;
  const Value* error = value->find("error");
  if (!error || !error->is_object()) return std::nullopt;
  const Value* code = error->find("code");
  if (!code || !code->as_string()) return std::nullopt;
  return *code->as_string();
}

Value digest_body(std::string expected_digest) {
  return Value::object({{"expectedProposalDigest", std::move(expected_digest)}});
}

}  // namespace

// Picks the provider whose id starts the path: the single workspace provider first, then the first
// of the workspace list, then the first bridge outside the workspaces. An id "p" gives the
// segments p, schedule, api. With no provider at all the result is RoomScheduleServiceUnavailable.
CoreResult<std::vector<std::string>> schedule_api_prefix_from_config(const TamsiConfig& config) {
  std::optional<std::string> provider;
  if (config.workspaces) {
    const auto& w = *config.workspaces;
    if (w.bridge_provider) {
      provider = w.bridge_provider->id;
    } else if (!w.bridge_providers.empty()) {
      provider = w.bridge_providers.front().id;
    }
  }
  // Reached with a provider already set when the workspaces named one, so the bridges are only a
  // fallback.
  if (!provider && !config.bridges.empty()) provider = config.bridges.front().id;
  if (!provider) return std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable));
  return std::vector<std::string>{std::move(*provider), "schedule", "api"};
}

// Appends to a copy of the prefix. Prefix {p, schedule, api}, version 2, room R and segments
// {schedule-proposals} give p, schedule, api, v2, room, R, schedule-proposals. The parts stay
// separate segments; nothing is joined or escaped here.
std::vector<std::string> room_path(const std::vector<std::string>& prefix, std::string_view room_id,
                                   const std::vector<std::string>& segments, std::uint8_t version) {
  std::vector<std::string> path = prefix;
  path.push_back("v" + std::to_string(static_cast<unsigned>(version)));
  path.emplace_back("room");
  path.emplace_back(room_id);
  path.insert(path.end(), segments.begin(), segments.end());
  return path;
}

// A value that is present but empty still adds its pair; only an absent one is skipped.
void optional(QueryPairs& query, std::string_view key, const std::optional<std::string>& value) {
  if (value) query.emplace_back(std::string(key), *value);
}

// Keeps the order of the values and any duplicates, one pair for each.
QueryPairs repeated(std::string_view key, const std::vector<std::string>& values) {
  QueryPairs out;
  out.reserve(values.size());
  for (const auto& v : values) out.emplace_back(std::string(key), v);
  return out;
}

// Chooses the error by status first and then, for 403, 404 and 409, by the code in the body. The
// label takes part too: a 404 is matched against the text "intent" in it, so rewording a label can
// change which error comes out.
CoreError map_schedule_service_error(std::uint16_t status, std::string_view body,
                                     std::string_view label) {
  using K = CoreError::Kind;
  const std::optional<std::string> code = error_code(body);
  // Without a readable code no list matches, and a 403, 404 or 409 then falls through to the
  // general error at the end.
  auto is = [&](std::initializer_list<std::string_view> codes) {
    if (!code) return false;
    for (auto c : codes) {
      if (*code == c) return true;
    }
    return false;
  };
  if (status == 401) return CoreError(K::RoomScheduleAuthenticationExpired);
  if (status == 403) {
    if (is({"insufficient_power_level", "not_room_member"})) {
      return CoreError(K::RoomSchedulePermissionDenied);
    }
    // The same code under 409 gives the same error, so a revoked authorization reads alike with
    // either status.
    if (is({"authorization_revoked"})) return CoreError(K::RoomScheduleIntentUnavailable);
  }
  if (status == 502 || status == 503 || status == 504) {
    return CoreError(K::RoomScheduleServiceUnavailable);
  }
  // An intent operation whose schedule is gone can no longer be signed.
  if (status == 404 && is({"schedule_not_found"}) &&
      label.find("intent") != std::string_view::npos) {
    return CoreError(K::RoomScheduleIntentUnavailable);
  }
  // A stale revision is kept apart from the states in which the proposal or its authorization can
  // no longer be used, so a caller can tell the two conflicts apart.
  if (status == 409) {
    if (is({"revision_conflict"})) return CoreError(K::RoomScheduleRevisionConflict);
    if (is({"proposal_expired", "proposal_dismissed", "proposal_superseded",
            "proposal_already_activated", "invalid_state_transition", "authorization_revoked"})) {
      return CoreError(K::RoomScheduleIntentUnavailable);
    }
  }
  // Takes whatever matched nothing above, such as a 500, or a 404 with schedule_not_found under
  // the label "get schedule". The message is fixed: neither the status nor the body goes into it.
  return CoreError::matrix("room schedule request failed");
}

ScheduleOperation get_schedule_operation(std::string schedule_id) {
  return operation("get schedule", "GET", 1, {"schedules", std::move(schedule_id)});
}

ScheduleOperation list_schedules_operation(const ScheduleListQuery& query) {
  return operation("list schedules", "GET", 1, {"schedules"}, query_pairs(query));
}

// Pausing, resuming and cancelling share one request shape and differ only in label and suffix.
// Pausing schedule s1 at revision 7 is a version 1 POST to schedules, s1 with the suffix ":pause"
// and the body {"expectedRevision": 7}.
ScheduleOperation schedule_lifecycle_operation(ScheduleLifecycleAction action,
                                               std::string schedule_id,
                                               std::uint64_t expected_revision) {
  std::string label;
  std::string suffix;
  switch (action) {
    case ScheduleLifecycleAction::Pause:
      label = "pause";
      suffix = ":pause";
      break;
    case ScheduleLifecycleAction::Resume:
      label = "resume";
      suffix = ":resume";
      break;
    case ScheduleLifecycleAction::Cancel:
      label = "cancel";
      suffix = ":cancel";
      break;
  }
  auto op = operation(std::move(label), "POST", 1, {"schedules", std::move(schedule_id)}, {},
                      Value::object({{"expectedRevision", Value(expected_revision)}}));
  // The suffix is kept out of the segments, because build_schedule_request applies it to the
  // finished request and it must not become a path segment of its own.
  op.suffix = std::move(suffix);
  return op;
}

ScheduleOperation schedule_calendar_operation(const CalendarQuery& query) {
  return operation("get schedule calendar", "GET", 1, {"schedule-calendar"},
                   calendar_query_params(query));
}

ScheduleOperation list_occurrences_operation(const OccurrenceQuery& query) {
  return operation("list occurrences", "GET", 1, {"occurrences"}, query_pairs(query));
}

ScheduleOperation list_schedule_proposals_operation(const std::optional<std::string>& cursor,
                                                    std::optional<std::uint8_t> limit) {
  return operation("list schedule proposals", "GET", 2, {"schedule-proposals"},
                   proposal_query_pairs(cursor, limit));
}

ScheduleOperation get_schedule_proposal_operation(std::string proposal_id) {
  return operation("get schedule proposal", "GET", 2,
                   {"schedule-proposals", std::move(proposal_id)});
}

// The digest goes in the body as expectedProposalDigest, while the proposal id and the action are
// path segments. Dismissing has the same shape with another last segment.
ScheduleOperation confirm_schedule_proposal_operation(std::string proposal_id,
                                                      std::string expected_digest) {
  return operation("confirm schedule proposal", "POST", 2,
                   {"schedule-proposals", std::move(proposal_id), "confirm"}, {},
                   digest_body(std::move(expected_digest)));
}

// Sends the same request as get_schedule_proposal_operation; only the label differs, which tells
// the two apart in error handling.
ScheduleOperation reconcile_schedule_proposal_operation(std::string proposal_id) {
  return operation("reconcile schedule proposal", "GET", 2,
                   {"schedule-proposals", std::move(proposal_id)});
}

// Takes the id of the resulting schedule, not of the proposal, so it reads the version 1 schedules
// path rather than the version 2 proposals path.
ScheduleOperation reconcile_activated_schedule_operation(std::string result_schedule_id) {
  return operation("reconcile activated schedule", "GET", 1,
                   {"schedules", std::move(result_schedule_id)});
}

ScheduleOperation dismiss_schedule_proposal_operation(std::string proposal_id,
                                                      std::string expected_digest) {
  return operation("dismiss schedule proposal", "POST", 2,
                   {"schedule-proposals", std::move(proposal_id), "dismiss"}, {},
                   digest_body(std::move(expected_digest)));
}

ScheduleOperation get_schedule_capabilities_operation() {
  return operation("get schedule capabilities", "GET", 2, {"schedule-capabilities"});
}

// Same path and version as get_schedule_capabilities_operation. The answer type is chosen by the
// caller, not by the operation.
ScheduleOperation get_schedule_relay_capability_operation() {
  return operation("get schedule relay capability", "GET", 2, {"schedule-capabilities"});
}

// The ids travel in a JSON array in the body, hence a POST for what is a lookup. An empty list
// sends an empty array.
ScheduleOperation verify_schedule_relay_events_operation(std::vector<std::string> event_ids) {
  std::vector<Value> ids;
  ids.reserve(event_ids.size());
  for (auto& id : event_ids) ids.emplace_back(std::move(id));
  // Looks the events up: nothing changes on the service.
  ScheduleOperation op =
      operation("verify schedule relay events", "POST", 2, {"schedule-relay-projections"}, {},
                Value::object({{event_ids_key(), Value(std::move(ids))}}));
  // The method is POST, so the lack of side effects has to be stated; build_schedule_request
  // passes the flag on through as_read_only.
  op.read_only = true;
  return op;
}

std::string event_ids_key() { return "eventIds"; }

// A request that could not be created is returned as its error before the body is looked at.
// Without a body the request goes back as created.
CoreResult<AuthedCustomRequest> schedule_relay_request(std::string method,
                                                       std::vector<std::string> segments,
                                                       QueryPairs query,
                                                       const std::optional<Value>& body) {
  auto request =
      AuthedCustomRequest::create(std::move(method), std::move(segments), std::move(query));
  if (!request) return request;
  if (body) return std::move(*request).with_json_body(*body);
  return request;
}

// Applies the parts of the operation in turn: method, path and query, then the body, the suffix
// and the read-only mark. The steps from the suffix on consume the request and store the result
// back, so a failed one must be returned before the next step dereferences it.
CoreResult<AuthedCustomRequest> build_schedule_request(const std::vector<std::string>& prefix,
                                                       std::string_view room_id,
                                                       const ScheduleOperation& operation) {
  auto request = schedule_relay_request(
      operation.method, room_path(prefix, room_id, operation.segments, operation.version),
      operation.query, operation.body);
  if (!request) return request;
  if (operation.suffix) {
    request = std::move(*request).with_path_suffix(*operation.suffix);
    if (!request) return request;
  }
  if (operation.read_only) request = std::move(*request).as_read_only();
  return request;
}

}  // namespace matrix_core
