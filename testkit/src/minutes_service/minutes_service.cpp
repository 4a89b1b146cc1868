/*
 * Runs an in-process HTTP test double for a minutes service's sign-in. issue_ticket stores a
 * one-time ticket for a user, exchange turns that ticket into a bearer session, and verify looks
 * the session up again by its token. Tickets, sessions, roles, subjects, counters and the clock
 * offset are shared between HTTP handlers and test code, so the public entry points here take
 * mutex_ before touching them, while the helpers they call expect it to be held. The setters let a
 * test shape the next successful exchange, move time forward or revoke sessions.
 */
#include "testkit/minutes_service.hpp"

#include <httplib.h>

#include <algorithm>

#include "answers.hpp"
#include "realtime_socket_server.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// Accepts exactly 32 characters from 0-9 and a-f, so "AB" repeated sixteen times fails on case
// although its length is right.
bool is_client_state(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::expected<std::unique_ptr<MinutesService>, std::string> MinutesService::start(
    Options options) {
  // The object lives on the heap before any route is added because the handlers capture this;
  // moving the returned pointer leaves that address unchanged.
  std::unique_ptr<MinutesService> s(new MinutesService(std::move(options)));
  auto server = HttpServer::start({.tls = s->options_.tls});
  if (!server) return std::unexpected(server.error());
  s->server_ = std::move(*server);
  s->add_routes();
  s->add_draft_routes();
  s->add_heartbeat_routes();
  s->add_web_sso_routes();
  s->add_archive_routes();
  s->add_meeting_routes();
  s->add_realtime_routes();
  return s;
}

// Handlers use mutex_ and the maps through this, so the server goes first, while those members
// still exist, whatever order they are declared in.
MinutesService::~MinutesService() { server_.reset(); }

std::string MinutesService::base_url() const { return server_->base_url() + "/"; }

// Takes no lock for skew_; issue_ticket and exchange call it with mutex_ already held.
std::chrono::steady_clock::time_point MinutesService::now() const {
  return std::chrono::steady_clock::now() + skew_;
}

// Checks the body before locking, so a refused request neither stores a ticket nor raises the
// count. The client_state is kept with the ticket, and exchange later demands the same value.
std::pair<int, std::string> MinutesService::issue_ticket(std::string_view user_id,
                                                         std::string_view body) {
  auto bad = [](std::string_view message) {
    return Answer{400, "{\"errcode\":\"M_BAD_JSON\",\"error\":" + json_text(message) + "}"};
  };
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object()) return bad("Body must be a JSON object");
  const auto* state = string_member(*parsed, "client_state");
  // The size test together with the lookup means client_state is the sole member; an extra member
  // is refused rather than ignored.
  if (parsed->as_object()->size() != 1 || !state) return bad("Body must hold only \"client_state\"");
  if (!is_client_state(*state)) return bad("client_state must be 32 lower-case hex digits");
  std::lock_guard lock(mutex_);
  std::string ticket = "mnt_" + random_text(24);
  tickets_[ticket] = Ticket{.user_id = std::string(user_id),
                            .client_state = *state,
                            .expires = now() + std::chrono::seconds(options_.ticket_lifetime)};
  ++tickets_issued_;
  return {200, "{\"ticket\":" + json_text(ticket) +
                   ",\"expires_in\":" + std::to_string(options_.ticket_lifetime) + "}"};
}

// The tweak waits until an exchange passes all its checks; refused exchanges leave it pending, and
// a second call before then replaces it.
void MinutesService::set_next_session_tweak(SessionTweak tweak) {
  std::lock_guard lock(mutex_);
  next_tweak_ = tweak;
}

void MinutesService::set_next_expires_in(std::uint64_t seconds) {
  std::lock_guard lock(mutex_);
  next_expires_in_ = seconds;
}

// Roles are read whenever an identity is built, so a change also shows in later verify answers for
// sessions that already exist.
void MinutesService::set_workspace_role(std::string matrix_user_id, std::string role) {
  std::lock_guard lock(mutex_);
  roles_[std::move(matrix_user_id)] = std::move(role);
}

void MinutesService::set_subject(std::string matrix_user_id, std::string subject) {
  std::lock_guard lock(mutex_);
  subjects_[std::move(matrix_user_id)] = std::move(subject);
}

// Steps add up: advancing 30 s twice puts now() 60 s ahead. This ages tickets, but verify compares
// no times, so sessions stay valid.
void MinutesService::advance(std::chrono::seconds by) {
  std::lock_guard lock(mutex_);
  skew_ += by;
}

// Entries stay in the map with valid cleared, and sessions created afterwards are unaffected.
void MinutesService::revoke_sessions() {
  std::lock_guard lock(mutex_);
  for (auto& [_, session] : sessions_) session.valid = false;
}

std::size_t MinutesService::tickets_issued() const {
  std::lock_guard lock(mutex_);
  return tickets_issued_;
}

std::vector<MinutesService::Exchange> MinutesService::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

std::size_t MinutesService::verifications() const {
  std::lock_guard lock(mutex_);
  return verifications_;
}

// Falls back to "sub-" plus the user id when no subject was set. Reads subjects_ without locking,
// so the caller must hold mutex_.
std::string MinutesService::subject_of(const std::string& matrix_user_id) const {
  auto subject = subjects_.find(matrix_user_id);
  return subject == subjects_.end() ? "sub-" + matrix_user_id : subject->second;
}

// The workspace id is a separate argument so that exchange can report a wrong one while the
// session keeps the real one. Needs mutex_ held, for roles_ and subject_of.
std::string MinutesService::identity_json(const Session& session,
                                          std::string_view workspace_id) const {
  std::string out = "{\"subject\":" + json_text(subject_of(session.user_id));
  out += ",\"matrixUserId\":" + json_text(session.user_id);
  out += ",\"organizationId\":" + json_text(options_.organization_id);
  out += ",\"email\":null,\"name\":null";
  out += ",\"workspaceId\":" + json_text(workspace_id);
  out += ",\"workspacePlatform\":" + json_text(session.workspace_platform);
  auto role = roles_.find(session.user_id);
  out += ",\"workspaceRole\":" + json_text(role == roles_.end() ? "member" : role->second) + "}";
  return out;
}

// Refusals about the request's form return before the lock and leave no Exchange record; once the
// ticket lookup starts, every outcome is recorded, refused or not.
std::pair<int, std::string> MinutesService::exchange(std::string_view body,
                                                     std::string_view content_type,
                                                     bool has_authorization) {
  // The match is exact, so "application/json; charset=utf-8" is refused too.
  if (content_type != "application/json") {
    return refusal(400, "BAD_REQUEST", "Content-Type must be application/json");
  }
  if (has_authorization) return refusal(400, "BAD_REQUEST", "The exchange carries no Authorization");
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object() || parsed->as_object()->size() != 4) {
    return refusal(400, "BAD_REQUEST", "Body must be the four exchange members");
  }
  const auto* ticket = string_member(*parsed, "ticket");
  const auto* state = string_member(*parsed, "client_state");
  const auto* workspace = string_member(*parsed, "workspace_id");
  const auto* platform = string_member(*parsed, "workspace_platform");
  if (!ticket || !state || !workspace || !platform) {
    return refusal(400, "BAD_REQUEST", "Every exchange member is a string");
  }
  // The members in their order, written compactly.
  std::string expected = "{\"ticket\":" + json_text(*ticket) + ",\"client_state\":" + json_text(*state) +
                         ",\"workspace_id\":" + json_text(*workspace) +
                         ",\"workspace_platform\":" + json_text(*platform) + "}";
  // Rebuilding the text and comparing bytes catches what parsing hides: a space after a colon,
  // swapped members, or an escape written differently from json_text's form.
  if (body != expected) return refusal(400, "BAD_REQUEST", "Members out of order or not compact");

  std::lock_guard lock(mutex_);
  Exchange record{.user_id = {}, .workspace_id = *workspace, .workspace_platform = *platform, .status = 0};
  // Run on the spot so that each early return inside still reaches the recording step below, with
  // the lock held throughout.
  auto answer = [&]() -> Answer {
    auto found = tickets_.find(*ticket);
    if (found == tickets_.end()) return refusal(401, "INVALID_TICKET", "Unknown ticket");
    Ticket& t = found->second;
    record.user_id = t.user_id;
    if (t.spent) return refusal(401, "INVALID_TICKET", "Ticket already used");
    // Marked before the remaining checks, so an attempt that fails on expiry, client state,
    // platform or workspace still uses the ticket up.
    t.spent = true;
    // The end is exclusive: with a lifetime of 60, a ticket is refused at exactly 60 seconds.
    if (now() >= t.expires) return refusal(401, "INVALID_TICKET", "Ticket expired");
    if (t.client_state != *state) return refusal(401, "INVALID_TICKET", "Ticket of another client");
    if (*platform != "wexel" && *platform != "tovra") {
      return refusal(400, "BAD_REQUEST", "Unknown workspace platform");
    }
    if (workspace->empty()) return refusal(400, "BAD_REQUEST", "Empty workspace id");

    // Both one-shot settings are consumed here. With 5 pending and a default of 3600, this session
    // reports 5 and the next 3600; ZeroExpiry reports 0 and still clears the 5.
    SessionTweak tweak = std::exchange(next_tweak_, SessionTweak::None);
    std::uint64_t expires_in = next_expires_in_.value_or(options_.session_expires_in);
    next_expires_in_.reset();
    if (tweak == SessionTweak::ZeroExpiry) expires_in = 0;
    std::string token = "mns_" + random_text(24);
    Session session{.user_id = t.user_id, .workspace_id = *workspace, .workspace_platform = *platform};
    std::string identity = identity_json(
        session, tweak == SessionTweak::WrongWorkspace ? *workspace + "-other" : workspace->str());
    // The identity has to be built before this move empties session. The entry is stored even when
    // a tweak spoils the answer, so the token works in verify.
    sessions_[token] = std::move(session);
    std::string data = "{\"accessToken\":" + json_text(token) + ",\"tokenType\":" +
                       json_text(tweak == SessionTweak::LowerCaseTokenType ? "bearer" : "Bearer") +
                       ",\"expiresIn\":" + std::to_string(expires_in) + ",\"identity\":" + identity;
    // Inserted unquoted, so the option must already hold valid JSON text.
    if (tweak != SessionTweak::NoFeatureFlags) data += ",\"featureFlags\":" + options_.feature_flags;
    data += "}";
    // The malformed case sends the number 0 in place of the string, still with status 200.
    std::string code = tweak == SessionTweak::MalformedEnvelope ? "0" : "\"SUCCESS\"";
    return {200, "{\"code\":" + code + ",\"data\":" + data + "}"};
  }();
  record.status = answer.first;
  exchanges_.push_back(std::move(record));
  return answer;
}

// Counts the call before checking anything, so failed attempts are included. The scheme is
// case-sensitive: "Bearer mns_x" looks up "mns_x", while "bearer mns_x" gets 401.
std::pair<int, std::string> MinutesService::verify(std::string_view authorization) {
  std::lock_guard lock(mutex_);
  ++verifications_;
  constexpr std::string_view kPrefix = "Bearer ";
  if (!authorization.starts_with(kPrefix)) {
    return refusal(401, "UNAUTHORIZED", "A bearer token is required");
  }
  auto found = sessions_.find(std::string(authorization.substr(kPrefix.size())));
  if (found == sessions_.end() || !found->second.valid) {
    return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");
  }
  return {200, "{\"code\":\"SUCCESS\",\"data\":{\"identity\":" +
                   identity_json(found->second, found->second.workspace_id) + "}}"};
}

void MinutesService::add_routes() {
  // Handlers copy send because they outlive this function's locals.
  auto send = [](httplib::Response& res, const Answer& answer) {
    res.status = answer.first;
    res.set_content(answer.second, "application/json");
  };
  server_->post("/native/v1/session", [this, send](const httplib::Request& req,
                                                   httplib::Response& res) {
    send(res, exchange(req.body, req.get_header_value("Content-Type"),
                       req.has_header("Authorization")));
  });
  server_->get("/native/v1/session", [this, send](const httplib::Request& req,
                                                  httplib::Response& res) {
    // Refused before verify runs, so such a request does not add to verifications().
    if (!req.body.empty()) return send(res, refusal(400, "BAD_REQUEST", "A GET carries no body"));
    send(res, verify(req.get_header_value("Authorization")));
  });
  add_audio_routes();
}

}  // namespace testkit
