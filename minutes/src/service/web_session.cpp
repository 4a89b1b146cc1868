/*
 * Signs a user in to the web side of the service for one meeting and builds the JSON that carries
 * the resulting session. The sign-in runs in a fixed order: the native session authorises a ticket
 * request, the ticket is exchanged for a web access token, and that token authorises a last
 * request that supplies the identity. Each step goes through one template that sends, parses and
 * validates, and the first failure ends the chain. The returned session joins the identity from
 * the check with the token, lifetime and meeting id from the redeem.
 */
#include "minutes/service/web_session.hpp"

#include <fmt/format.h>

#include <utility>

#include "minutes/records/minutes_envelopes.hpp"
#include "minutes/records/minutes_sessions.hpp"
#include "minutes/service/audio_download.hpp"
#include "minutes/service/meeting_api.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"

namespace minutes {
namespace {

using matrix_core::CoreError;

constexpr std::string_view kTicketStep = "request Minutes web SSO ticket";
constexpr std::string_view kRedeemStep = "redeem Minutes web SSO ticket";
constexpr std::string_view kVerifyStep = "verify Minutes web SSO session";
// The three answers are small JSON objects.
constexpr std::size_t kAnswerLimit = 64 * 1024;

using WebResult = std::expected<MinutesWebSession, MinutesCommandError>;

MinutesCommandError failure(std::string message) {
  return MinutesCommandError::from(CoreError::other(std::move(message)));
}

// One request within the limit; no answer is "MINUTES_NETWORK" under the step's label, a
// non-success answer the service's error.
base::Task<std::expected<base::http::Response, MinutesCommandError>> send_step(
    MinutesSessionContext& context, base::http::Request request, std::string_view step) {
  // The limit is given to the request and again to the timer around the send, which bounds the
  // whole wait by the session's clock.
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kWebSignInRequestLimit);
  request.max_body_size = kAnswerLimit;
  auto sending = base::timeout(*context.clock, kWebSignInRequestLimit,
                               context.send_minutes_request(std::move(request)));
  // Two layers can fail: the outer one is empty when the timer ran out, the inner one carries the
  // transport's error. Both become network errors with different texts.
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(MinutesCommandError::network(step, "request timed out"));
  auto& answer = *sent;
  if (!answer) co_return std::unexpected(MinutesCommandError::network(step, answer.error().message()));
  co_return checked_minutes_response(std::move(*answer), step);
}

// Each answer is read whole by its record; `success` tells whether the code is exactly "SUCCESS".
// The text is the reader's reason when the answer could not be read.
bool succeeded(const std::string& code) { return code == records::kMinutesSuccessCode; }

// `success` is kept beside the ticket so that a readable answer with another code fails the step's
// validity check and not its parse.
struct WebTicket {
  bool success = false;
  std::string ticket;
};
std::expected<WebTicket, std::string> read_ticket(std::string_view body) {
  auto envelope = base::json::read<MeetingEnvelope<records::WebTicketData>>(body);
  if (!envelope) return std::unexpected(envelope.error().message);
  return WebTicket{succeeded(envelope->code), std::move(envelope->data.ticket)};
}

struct WebRedeem {
  bool success = false;
  std::string access_token;
  std::uint64_t expires_in = 0;
  std::string meeting_id;
};
std::expected<WebRedeem, std::string> read_redeem(std::string_view body) {
  auto envelope = base::json::read<MeetingEnvelope<records::WebRedeemData>>(body);
  if (!envelope) return std::unexpected(envelope.error().message);
  // A reference into the local envelope, which nobody reads after this, so the strings are moved
  // out instead of copied.
  records::WebRedeemData& data = envelope->data;
  return WebRedeem{succeeded(envelope->code), std::move(data.access_token), data.expires_in,
                   std::move(data.meeting_id)};
}

struct WebMe {
  bool success = false;
  MinutesWebSession identity;  // the identity's members only
};
std::expected<WebMe, std::string> read_me(std::string_view body) {
  auto envelope = base::json::read<MeetingEnvelope<records::WebMeData>>(body);
  if (!envelope) return std::unexpected(envelope.error().message);
  records::WebSsoIdentityDto& identity = envelope->data.identity;
  WebMe out{succeeded(envelope->code), {}};
  out.identity.subject = std::move(identity.subject);
  out.identity.organization_id = std::move(identity.organization_id);
  out.identity.workspace_id = std::move(identity.workspace_id);
  out.identity.email = std::move(identity.email);
  out.identity.name = std::move(identity.name);
  return out;
}

// One step: the request, its answer read, and the answer's own check. `what` names the answer
// in the step's texts ("parse Minutes web SSO {what}: {}", "invalid Minutes web SSO {what}
// response").
template <class Answer>
base::Task<std::expected<Answer, MinutesCommandError>> web_step(
    MinutesSessionContext& context, base::http::Request request, std::string_view step,
    std::string_view what, std::expected<Answer, std::string> (*read)(std::string_view),
    bool (*valid)(const Answer&)) {
  auto sending = send_step(context, std::move(request), step);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // An unreadable body and a readable but unacceptable one get different texts. For the ticket the
  // first starts with "parse Minutes web SSO ticket: " and the second is "invalid Minutes web SSO
  // ticket response".
  auto read_answer = read(answer->body);
  if (!read_answer) {
    co_return std::unexpected(failure(fmt::format("parse Minutes web SSO {}: {}", what, read_answer.error())));
  }
  if (!valid(*read_answer)) {
    co_return std::unexpected(failure(fmt::format("invalid Minutes web SSO {} response", what)));
  }
  co_return std::move(*read_answer);
}

// Takes the parse result itself, so that a failed parse of either address becomes a command error
// in one place.
std::expected<std::string, MinutesCommandError> web_session_url(
    std::expected<base::url::Url, base::url::UrlError> url) {
  if (!url) return std::unexpected(failure(fmt::format("Minutes web session URL: {}", url.error().message())));
  return url->href();
}

}  // namespace

// Writes the values as given, without trimming or checking them. The outer `meetingId` is the
// caller's, while the one inside `session` is what the redeem reported, so the two can differ.
std::string minutes_detail_payload(std::string_view meeting_id, const MinutesWebSession& session) {
  std::string out = "{\"meetingId\":";
  base::json::write_string(out, meeting_id);
  out += ",\"session\":{\"accessToken\":";
  base::json::write_string(out, session.access_token);
  out += fmt::format(",\"expiresIn\":{},\"meetingId\":", session.expires_in);
  base::json::write_string(out, session.meeting_id);
  // Puts its comma first, which works because `meetingId` already stands in the object. The key is
  // copied without escaping, so it has to be a plain literal.
  auto member = [&out](std::string_view key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":";
    base::json::write_string(out, value);
  };
  member("subject", session.subject);
  member("organizationId", session.organization_id);
  member("workspaceId", session.workspace_id);
  // An absent email or name leaves its member out altogether; no null is written.
  if (session.email) member("email", *session.email);
  if (session.name) member("name", *session.name);
  out += "}}";
  return out;
}

base::Task<WebResult> sign_in_minutes_web(MinutesSessionContext context, std::string meeting_id) {
  // Trimmed before the checks, so " m1 " is used as "m1" and an id made of blanks counts as empty.
  const std::string meeting(base::text::trim(meeting_id));
  if (meeting.empty()) {
    co_return std::unexpected(MinutesCommandError::invalid_argument("meetingId must not be empty"));
  }
  // The identifier becomes a segment of the ticket's path: one that would change the path never
  // reaches the service.
  if (!is_minutes_identifier(meeting)) {
    co_return std::unexpected(
        MinutesCommandError::from(CoreError::invalid_argument("invalid Minutes meeting_id")));
  }
  // Comes after the checks on the id, so a bad id fails before a session is looked up or a request
  // is sent.
  auto ensuring = ensure_minutes_session(context);
  auto native = co_await std::move(ensuring);
  if (!native) co_return std::unexpected(std::move(native.error()));

  // 1. The web ticket, under the Native session.
  auto ticket_url = minutes_url(native->backend_url,
                                fmt::format("native/v1/meetings/{}/web-ticket", meeting));
  if (!ticket_url) co_return std::unexpected(MinutesCommandError::from(ticket_url.error()));
  // This POST has no body: the path names the meeting and the bearer token names the user.
  base::http::Request ticket_request;
  ticket_request.method = "POST";
  ticket_request.url = std::move(*ticket_url);
  ticket_request.headers.set("authorization", "Bearer " + native->access_token);
  // The answer type is spelt out because it cannot be deduced from a lambda; with it given, the
  // captureless lambda converts to the function pointer `web_step` expects.
  auto asking = web_step<WebTicket>(context, std::move(ticket_request), kTicketStep, "ticket",
                                    read_ticket, [](const WebTicket& t) {
                                      return t.success && !t.ticket.empty();
                                    });
  auto ticket = co_await std::move(asking);
  if (!ticket) co_return std::unexpected(std::move(ticket.error()));
  // The step's own check rules out a ticket with no characters. One made of blanks passes that
  // check and is stopped here, before it reaches the redeem's query.
  const std::string ticket_text(base::text::trim(ticket->ticket));
  if (ticket_text.empty()) {
    co_return std::unexpected(MinutesCommandError::invalid_argument("ticket must not be empty"));
  }

  // 2. The addresses: the redeem with the ticket in its query, the check beside it without one.
  auto redeem_base = minutes_url(native->backend_url, "web/v1/sso/redeem");
  if (!redeem_base) co_return std::unexpected(MinutesCommandError::from(redeem_base.error()));
  auto redeem_url = base::url::Url::parse(*redeem_base);
  // Called for its error alone: the parse has failed on this branch, so the result is sure to hold
  // one.
  if (!redeem_url) co_return std::unexpected(web_session_url(std::move(redeem_url)).error());
  std::string query;
  // Form encoding keeps characters such as & or + in the ticket from being read as query syntax.
  base::url::form_urlencoded_append(query, "ticket", ticket_text);
  redeem_url->set_query(query);
  // Resolving "me" against the redeem's address replaces the last path segment and drops the
  // query: ".../web/v1/sso/redeem?ticket=x" gives ".../web/v1/sso/me". It is done before the
  // redeem is sent, so a bad address is found before the ticket is used.
  auto me_url = web_session_url(base::url::Url::parse("me", &*redeem_url));
  if (!me_url) co_return std::unexpected(std::move(me_url.error()));

  // 3. The redeem, without authorisation: the ticket is the credential.
  auto redeeming = web_step<WebRedeem>(context, base::http::Request::get(redeem_url->href()),
                                       kRedeemStep, "redeem", read_redeem, [](const WebRedeem& r) {
                                         return r.success && !r.access_token.empty();
                                       });
  auto redeem = co_await std::move(redeeming);
  if (!redeem) co_return std::unexpected(std::move(redeem.error()));

  // 4. The check of the web session.
  base::http::Request me_request = base::http::Request::get(std::move(*me_url));
  me_request.headers.set("authorization", "Bearer " + redeem->access_token);
  // An answer without a subject is refused even under the success code, so a session that is
  // returned has both a token and a subject.
  auto checking = web_step<WebMe>(context, std::move(me_request), kVerifyStep, "session", read_me,
                                  [](const WebMe& m) { return m.success && !m.identity.subject.empty(); });
  auto me = co_await std::move(checking);
  if (!me) co_return std::unexpected(std::move(me.error()));
  // The identity is the base of the result; the three members that `read_me` leaves at their
  // defaults are filled in from the redeem.
  MinutesWebSession out = std::move(me->identity);
  out.access_token = std::move(redeem->access_token);
  out.expires_in = redeem->expires_in;
  out.meeting_id = std::move(redeem->meeting_id);
  co_return out;
}

base::Task<std::expected<std::string, MinutesCommandError>> minutes_detail_payload_for(
    MinutesSessionContext context, std::string meeting_id) {
  // The sign-in trims too, but the payload's outer `meetingId` has to be the same text that was
  // signed in with, so the trimmed id is kept here and used for both.
  const std::string meeting(base::text::trim(meeting_id));
  auto signing = sign_in_minutes_web(std::move(context), meeting);
  auto session = co_await std::move(signing);
  if (!session) co_return std::unexpected(std::move(session.error()));
  co_return minutes_detail_payload(meeting, *session);
}

}  // namespace minutes
