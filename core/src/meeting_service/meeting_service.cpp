/*
 * Builds JSON POST requests to a Meeting service and sends them with a ticket obtained from the
 * homeserver. The *_request builders check their input and return a MeetingServiceRequest holding
 * origin, action, extra fields and error texts. meeting_service_request takes the active client
 * and hands over to meeting_service_request_with, which makes a browser state, gets a ticket for
 * it from meeting_ticket and posts both with the fields. Errors are returned as values, and the
 * first failing step ends the path.
 */
#include "matrix_core/meeting_service/meeting_service.hpp"

#include <algorithm>
#include <chrono>

#include "base/crypto/uuid.hpp"
#include "base/http/client.hpp"
#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "matrix_core/meeting_service/meeting_sso.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::meeting_service {
namespace {

constexpr auto kServiceTimeout = std::chrono::seconds(8);
// A ticket answer is a few hundred bytes.
constexpr std::uint64_t kTicketAnswerLimit = 64 * 1024;

// Replaces the first {} and returns a text without one unchanged. The cause is not scanned again,
// so a {} inside a server's message stays as text.
std::string fill(const std::string& text, std::string_view cause) {
  auto at = text.find("{}");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + std::string(cause) + text.substr(at + 2);
}

// The URN form's prefix is lower case; only the hexadecimal digits may be of either case.
bool urn_prefix_ok(std::string_view id) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (id.size() < kUrn.size()) return true;
  auto head = id.substr(0, kUrn.size());
  bool urn = std::equal(head.begin(), head.end(), kUrn.begin(), kUrn.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  // Ids shorter than the prefix or in another form pass here and are left to Uuid::parse.
  // "URN:UUID:..." matches once folded but differs from kUrn, so it is refused.
  return !urn || head == kUrn;
}

CoreResult<void> check_meeting_id(std::string_view id) {
  if (!urn_prefix_ok(id) || !base::crypto::Uuid::parse(id)) {
    return std::unexpected(CoreError::invalid_argument("Invalid Meeting ID"));
  }
  return {};
}

// The third text, the label, has no {} because it is joined to the message with a colon, as in
// "retry Meeting minutes: server returned 503".
MeetingServiceTexts minutes_texts(std::string label) {
  return {"create Meeting minutes ticket: {}", "Meeting minutes URL: {}", std::move(label),
          "read Meeting minutes response: {}", "parse Meeting minutes response: {}"};
}

// Checks the origin before the meeting ID, so a call with both wrong reports the origin. The
// origin is kept as text and parsed again when the request is sent.
CoreResult<MeetingServiceRequest> with_meeting(std::string origin, std::string meeting_id, std::string action,
                                               MeetingServiceTexts texts) {
  if (auto parsed = meeting_sso::parse_origin(origin); !parsed) return std::unexpected(parsed.error());
  if (auto valid = check_meeting_id(meeting_id); !valid) return std::unexpected(valid.error());
  return MeetingServiceRequest{std::move(origin), std::move(action), {{"meetingId", std::move(meeting_id)}},
                               std::move(texts)};
}

// Gives an empty string when no UUID can be generated; the caller has to test for that before
// asking for a ticket.
std::string browser_state() {
  auto uuid = base::crypto::Uuid::generate();
  return uuid ? uuid->to_simple() : std::string();
}

}  // namespace

// Send failures and non-2xx answers are worded through failure_text, while errors from building
// the request or checking the ticket keep their own words. The parameters are taken by value, so
// they live in the coroutine frame and stay valid across the co_await.
base::Task<CoreResult<std::string>> meeting_ticket(ActiveClient active, std::string browser_state,
                                                   base::url::Url origin, std::string failure_text) {
  auto request = meeting_sso::ticket_request(browser_state, origin);
  if (!request) co_return std::unexpected(request.error());
  auto send = send_with_reauth(active.client, std::move(*request), kTicketAnswerLimit);
  auto answer = co_await std::move(send);
  if (!answer) co_return std::unexpected(CoreError::matrix(fill(failure_text, answer.error().cause)));
  if (answer->status < 200 || answer->status > 299) {
    // The homeserver's refusal as the client library tells an unsuccessful answer: its status and
    // its (bounded) body.
    co_return std::unexpected(CoreError::matrix(
        fill(failure_text, "the server returned an error: [" + std::to_string(answer->status) + "] " +
                               base::text::to_valid_utf8(answer->body))));
  }
  co_return meeting_sso::parse_ticket_response(answer->body, active.client->homeserver_url(), origin);
}

base::Task<CoreResult<base::json::Value>> meeting_service_request(MatrixCore core, MeetingServiceRequest request) {
  // Parsed here just to fail before the active client is awaited; meeting_service_request_with
  // parses the origin again for use.
  auto origin = meeting_sso::parse_origin(request.origin);
  if (!origin) co_return std::unexpected(origin.error());
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto sending = meeting_service_request_with(std::move(*active), std::move(request));
  co_return co_await std::move(sending);
}

base::Task<CoreResult<base::json::Value>> meeting_service_request_with(ActiveClient active, MeetingServiceRequest request) {
  auto origin = meeting_sso::parse_origin(request.origin);
  if (!origin) co_return std::unexpected(origin.error());
  const std::string state = browser_state();
  if (state.empty()) co_return std::unexpected(CoreError::other("generate Meeting browser state"));
  // The ticket request and the service body must carry the same state, so it is made once per
  // call. active is copied, not moved, since its HTTP client is needed again below.
  auto obtain = meeting_ticket(active, state, *origin, request.texts.ticket);
  auto ticket = co_await std::move(obtain);
  if (!ticket) co_return std::unexpected(ticket.error());

  // parse_origin lets through no path beyond "/", so the reference resolves from the root: action
  // meeting-minutes gives the path /v1/messenger/meeting-minutes.
  auto url = base::url::Url::parse("v1/messenger/" + request.action, &*origin);
  if (!url) co_return std::unexpected(CoreError::invalid_argument(fill(request.texts.url, url.error().message())));
  base::json::Object body;
  body.emplace_back("browserState", base::json::Value(state));
  body.emplace_back("ticket", base::json::Value(*ticket));
  for (auto& [key, value] : request.fields) body.emplace_back(key, base::json::Value(value));
  // Gives the body a fixed key order however the fields were added: a sync request has
  // browserState, meetingId, ticket, workspaceId.
  std::sort(body.begin(), body.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

  auto http_request =
      base::http::Request::post(url->href(), base::json::Value(std::move(body)).to_string(), "application/json");
  http_request.timeout = kServiceTimeout;
  http_request.max_body_size = kMeetingServiceAnswerLimit;
  auto send = active.client->api().http().send(std::move(http_request));
  auto answer = co_await std::move(send);
  if (!answer) {
    const auto& error = answer.error();
    // Once the answer's head has come, whatever fails is the reading of its body, whatever the
    // status said.
    bool unread = error.kind == base::http::HttpErrorKind::BodyTooLarge || error.status != 0;
    // With minutes_request, an oversized answer reads "read Meeting minutes: ...", while an error
    // that came before the answer's head reads "get Meeting minutes: ...".
    std::string text = unread ? fill(request.texts.read, error.message()) : request.texts.label + ": " + error.message();
    co_return std::unexpected(CoreError::matrix(text));
  }
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(CoreError::matrix(request.texts.label + ": server returned " + std::to_string(answer->status)));
  }
  auto value = base::json::parse(answer->body);
  if (!value) co_return std::unexpected(CoreError::other(fill(request.texts.parse, value.error().message)));
  co_return std::move(*value);
}

CoreResult<MeetingServiceRequest> minutes_request(std::string origin, std::string meeting_id) {
  return with_meeting(std::move(origin), std::move(meeting_id), "meeting-minutes",
                      {"create Meeting minutes ticket: {}", "Meeting minutes URL: {}", "get Meeting minutes",
                       "read Meeting minutes: {}", "parse Meeting minutes: {}"});
}

// Checks origin, workspace ID and meeting ID in that order. The workspace ID is trimmed first and
// its limit counts bytes, so 256 bytes with blanks around them pass and 257 do not.
CoreResult<MeetingServiceRequest> minutes_sync_request(std::string origin, std::string meeting_id,
                                                       std::string workspace_id) {
  if (auto parsed = meeting_sso::parse_origin(origin); !parsed) return std::unexpected(parsed.error());
  std::string workspace(base::text::trim(workspace_id));
  if (workspace.empty() || workspace.size() > 256) return std::unexpected(CoreError::invalid_argument("Invalid workspace ID"));
  auto request = with_meeting(std::move(origin), std::move(meeting_id), "meeting-minutes-sync",
                              minutes_texts("sync Meeting minutes"));
  if (request) request->fields.emplace_back("workspaceId", std::move(workspace));
  return request;
}

CoreResult<MeetingServiceRequest> minutes_retry_request(std::string origin, std::string meeting_id) {
  return with_meeting(std::move(origin), std::move(meeting_id), "meeting-minutes-retry",
                      minutes_texts("retry Meeting minutes"));
}

CoreResult<MeetingServiceRequest> minutes_status_request(std::string origin, std::string meeting_id) {
  return with_meeting(std::move(origin), std::move(meeting_id), "meeting-minutes-status",
                      minutes_texts("get Meeting minutes status"));
}

// Without a cursor the historyCursor key is absent from the body, while an empty cursor is sent as
// an empty string. The cursor's content is not checked.
CoreResult<MeetingServiceRequest> records_request(std::string origin, std::optional<std::string> history_cursor) {
  if (auto parsed = meeting_sso::parse_origin(origin); !parsed) return std::unexpected(parsed.error());
  MeetingServiceRequest request{std::move(origin),
                                "meeting-records",
                                {},
                                {"create Meeting records ticket: {}", "Meeting records URL: {}", "get Meeting records",
                                 "read Meeting records: {}", "parse Meeting records: {}"}};
  if (history_cursor) request.fields.emplace_back("historyCursor", std::move(*history_cursor));
  return request;
}

}  // namespace matrix_core::meeting_service
