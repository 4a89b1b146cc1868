// The minutes service's web sign-in for the meeting detail page (see minutes_service.hpp).
#include <httplib.h>

#include "answers.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// In seconds, as the redeem answer reports it to the client.
constexpr std::uint64_t kWebSessionExpiresIn = 1800;

// An Answer holds the HTTP status first and the JSON body second.
void send(httplib::Response& res, const Answer& answer) {
  res.status = answer.first;
  res.set_content(answer.second, "application/json");
}

// The token after the prefix, or an empty string when the header is missing or starts otherwise.
// "Bearer abc" gives "abc"; "bearer abc" gives nothing, as the comparison is case-sensitive.
std::string bearer_token(const httplib::Request& req) {
  constexpr std::string_view kPrefix = "Bearer ";
  const std::string header = req.get_header_value("Authorization");
  return header.starts_with(kPrefix) ? header.substr(kPrefix.size()) : std::string();
}

}  // namespace

// Serves for one issue: the ticket route takes the value out, and later tickets are random again.
// A second call before that replaces the first.
void MinutesService::set_next_web_ticket(std::string ticket) {
  std::lock_guard lock(mutex_);
  next_web_ticket_ = std::move(ticket);
}

// Replaces the user's whole profile, so an email set earlier is gone when the new call passes
// none.
void MinutesService::set_web_profile(std::string matrix_user_id, std::optional<std::string> email,
                                     std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  web_profiles_[std::move(matrix_user_id)] = WebProfile{std::move(email), std::move(name)};
}

// Counts issues and not distinct tickets: the same preset ticket issued twice counts as two.
std::size_t MinutesService::web_tickets_issued() const {
  std::lock_guard lock(mutex_);
  return web_tickets_issued_;
}

std::size_t MinutesService::web_sessions_redeemed() const {
  std::lock_guard lock(mutex_);
  return web_sessions_.size();
}

// The three routes form a chain: a native session buys a ticket for one meeting, the ticket is
// redeemed once for a web session, and that session's token answers who the user is. Handlers can
// run on several server threads, so each holds mutex_ while it touches the shared maps.
void MinutesService::add_web_sso_routes() {
  server_->post("/native/v1/meetings/([^/]+)/web-ticket", [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const Session* session = bearer_session(req.get_header_value("Authorization"));
    // The session is checked before the body, so an unknown caller who also sends a body gets 401
    // and not 400.
    if (!session) return send(res, refusal(401, "UNAUTHORIZED", "Unknown or revoked session"));
    if (!req.body.empty()) return send(res, refusal(400, "BAD_REQUEST", "The request carries no body"));
    std::string ticket = next_web_ticket_ ? std::exchange(next_web_ticket_, std::nullopt).value()
                                          : "mwt_" + random_text(24);
    // The meeting id is the path segment matched by the route: /native/v1/meetings/abc/web-ticket
    // gives "abc". Issuing a ticket string that is already in the map overwrites its entry, with a
    // new expiry.
    web_tickets_[ticket] = WebTicket{.session = *session,
                                     .meeting_id = req.matches[1].str(),
                                     .expires = now() + std::chrono::seconds(options_.ticket_lifetime)};
    ++web_tickets_issued_;
    send(res, {200, "{\"code\":\"SUCCESS\",\"data\":{\"ticket\":" + json_text(ticket) +
                        ",\"expiresIn\":" + std::to_string(options_.ticket_lifetime) + "}}"});
  });

  server_->get("/web/v1/sso/redeem", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Authorization")) {
      return send(res, refusal(400, "BAD_REQUEST", "The redeem carries no Authorization"));
    }
    if (!req.body.empty()) return send(res, refusal(400, "BAD_REQUEST", "A GET carries no body"));
    // params keeps repeated keys, so "?ticket=a&ticket=b" has size 2 and is refused, as is any
    // extra parameter.
    if (req.params.size() != 1 || !req.has_param("ticket")) {
      return send(res, refusal(400, "BAD_REQUEST", "The query is exactly one ticket"));
    }
    // Held from the lookup to the new session, so two redeems of one ticket at the same moment
    // cannot both find it unspent.
    std::lock_guard lock(mutex_);
    auto found = web_tickets_.find(req.get_param_value("ticket"));
    if (found == web_tickets_.end()) return send(res, refusal(401, "INVALID_TICKET", "Unknown ticket"));
    WebTicket& ticket = found->second;
    if (ticket.spent) return send(res, refusal(401, "INVALID_TICKET", "Ticket already used"));
    // Spent before the expiry is looked at: an expired ticket is answered "expired" the first time
    // and "already used" after that. The expiry moment itself counts as expired, so a lifetime of
    // 60 seconds fails at exactly 60.
    ticket.spent = true;
    if (now() >= ticket.expires) return send(res, refusal(401, "INVALID_TICKET", "Ticket expired"));
    std::string token = "mws_" + random_text(24);
    // The session keeps a copy of the ticket's entry, which is where the identity check finds the
    // user and the workspace.
    web_sessions_[token] = ticket;
    send(res, {200, "{\"code\":\"SUCCESS\",\"data\":{\"tokenType\":\"Bearer\",\"accessToken\":" +
                        json_text(token) + ",\"expiresIn\":" + std::to_string(kWebSessionExpiresIn) +
                        ",\"meetingId\":" + json_text(ticket.meeting_id) + "}}"});
  });

  server_->get("/web/v1/sso/me", [this](const httplib::Request& req, httplib::Response& res) {
    if (!req.params.empty()) return send(res, refusal(400, "BAD_REQUEST", "The check has no query"));
    std::lock_guard lock(mutex_);
    // A missing or malformed header gives an empty token, which matches no session because the
    // stored tokens start with "mws_".
    auto found = web_sessions_.find(bearer_token(req));
    if (found == web_sessions_.end()) {
      return send(res, refusal(401, "UNAUTHORIZED", "Unknown web session"));
    }
    const Session& session = found->second.session;
    // The object is left open here so that the optional profile fields can be appended before the
    // closing brace.
    std::string identity = "{\"subject\":" + json_text(subject_of(session.user_id)) +
                           ",\"organizationId\":" + json_text(options_.organization_id) +
                           ",\"workspaceId\":" + json_text(session.workspace_id);
    // A field without a value is left out of the JSON rather than sent as null, and a user without
    // a profile gets the three fixed fields.
    if (auto profile = web_profiles_.find(session.user_id); profile != web_profiles_.end()) {
      if (profile->second.email) identity += ",\"email\":" + json_text(*profile->second.email);
      if (profile->second.name) identity += ",\"name\":" + json_text(*profile->second.name);
    }
    identity += "}";
    send(res, {200, "{\"code\":\"SUCCESS\",\"data\":{\"identity\":" + identity + "}}"});
  });
}

}  // namespace testkit
