// Requests to the meeting web application's own service: each gets a fresh browser state and a
// single sign-on ticket from the homeserver for it, then posts {browserState, ticket, ...} as
// JSON to "v1/messenger/{action}" on the meeting origin and answers the service's JSON.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::meeting_service {

// The texts of one kind of request, each with its "{}" for the cause.
struct MeetingServiceTexts {
  std::string ticket;  // "create Meeting minutes ticket: {}"
  std::string url;     // "Meeting minutes URL: {}"
  std::string label;   // "get Meeting minutes"
  std::string read;    // "read Meeting minutes: {}"
  std::string parse;   // "parse Meeting minutes: {}"
};

struct MeetingServiceRequest {
  std::string origin;  // the front end's meeting origin text
  std::string action;  // "meeting-minutes", "meeting-records", ...
  // Body keys besides browserState and ticket, e.g. meetingId; written in byte order of keys.
  std::vector<std::pair<std::string, std::string>> fields;
  MeetingServiceTexts texts;
};

// The largest answer read from the meeting service.
inline constexpr std::uint64_t kMeetingServiceAnswerLimit = 8ull << 20;

// A ticket for `browser_state` at `origin` from the signed-in account's homeserver.
base::Task<CoreResult<std::string>> meeting_ticket(ActiveClient active, std::string browser_state,
                                                   base::url::Url origin, std::string failure_text);

base::Task<CoreResult<base::json::Value>> meeting_service_request(MatrixCore core, MeetingServiceRequest request);
// The same under the signed-in account's client the caller holds already.
base::Task<CoreResult<base::json::Value>> meeting_service_request_with(ActiveClient active,
                                                                       MeetingServiceRequest request);

// The texts and fields of the five commands; the checks of their arguments come first.
CoreResult<MeetingServiceRequest> minutes_request(std::string origin, std::string meeting_id);
CoreResult<MeetingServiceRequest> minutes_sync_request(std::string origin, std::string meeting_id,
                                                       std::string workspace_id);
CoreResult<MeetingServiceRequest> minutes_retry_request(std::string origin, std::string meeting_id);
CoreResult<MeetingServiceRequest> minutes_status_request(std::string origin, std::string meeting_id);
CoreResult<MeetingServiceRequest> records_request(std::string origin, std::optional<std::string> history_cursor);

}  // namespace matrix_core::meeting_service
