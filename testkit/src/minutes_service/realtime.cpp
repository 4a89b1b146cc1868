// The minutes service's realtime transcription grants and ws-token refreshes (see
// minutes_service.hpp); the WebSocket itself is realtime_socket_server.cpp.
#include <httplib.h>

#include "answers.hpp"
#include "realtime_socket_server.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/test_ca.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// Hands out WebSocket URLs that each work for one connection, and decides which connections get
// in. realtime_ws_url makes a token, files it in ws_tokens_ under its meeting and session, and
// puts it in the URL that the grant and ws-token routes return. When a client connects, the socket
// server calls back into accept_realtime_target, which spends the token, and takes the next
// planned behaviour or the default one. mutex_ guards the tokens, plans and counters.
// add_realtime_routes creates realtime_server_, so it must run before a URL is made or the
// connections are read.
constexpr std::string_view kRealtimePrefix = "/native/v1/realtime/";

}  // namespace

// The handler in add_realtime_routes reads the captures by position: 1 is the meeting, 2 the
// session.
std::string MinutesService::ws_token_route() {
  return "/native/v1/meetings/([^/]+)/realtime-sessions/([^/]+)/ws-token";
}

std::string MinutesService::realtime_ws_url(std::string_view meeting_id, std::string_view session_id) {
  const std::string token = random_text(16);
  {
    // The token is stored before the URL leaves this method, so a client cannot arrive with one
    // that is not yet known. Tokens given earlier for the same session stay usable until spent.
    std::lock_guard lock(mutex_);
    ws_tokens_[token] = WsToken{std::string(meeting_id), std::string(session_id), false};
  }
  const std::string origin = options_.tls ? "wss://localhost:" : "ws://127.0.0.1:";
  return origin + std::to_string(realtime_server_->port()) + std::string(kRealtimePrefix) +
         std::string(meeting_id) + "/" + std::string(session_id) + "?token=" + token;
}

void MinutesService::plan_realtime_connections(std::vector<realtime_ws::ConnectionPlan> plans) {
  std::lock_guard lock(mutex_);
  // Replaces the plans still waiting instead of adding to them; an empty list sends later
  // connections to the default plan.
  realtime_plans_.assign(plans.begin(), plans.end());
}

void MinutesService::set_default_realtime_plan(realtime_ws::ConnectionPlan plan) {
  std::lock_guard lock(mutex_);
  default_realtime_plan_ = std::move(plan);
}

std::vector<realtime_ws::ConnectionLog> MinutesService::realtime_connections() const {
  return realtime_server_->connections();
}

void MinutesService::stall_realtime_upstream(bool stalled) { realtime_server_->set_upstream_stalled(stalled); }

void MinutesService::grant_realtime_sessions() {
  server_->post(R"(/native/v1/meetings/([^/]+)/realtime-session)",
                [this](const httplib::Request& req, httplib::Response& res) {
                  const std::string meeting = req.matches[1].str();
                  std::string session;
                  {
                    // Raising and reading the counter under one lock gives each grant its own id,
                    // starting at "rt-1". The lock ends here because realtime_ws_url takes mutex_
                    // itself.
                    std::lock_guard lock(mutex_);
                    session = "rt-" + std::to_string(++realtime_grants_);
                  }
                  const std::string url = realtime_ws_url(meeting, session);
                  res.set_content("{\"code\":\"SUCCESS\",\"data\":{\"sessionId\":" + json_text(session) +
                                      ",\"meetingId\":" + json_text(meeting) + ",\"wsUrl\":" + json_text(url) +
                                      "}}",
                                  "application/json");
                });
}

std::size_t MinutesService::realtime_grants() const {
  std::lock_guard lock(mutex_);
  return realtime_grants_;
}

std::size_t MinutesService::ws_token_refreshes() const {
  std::lock_guard lock(mutex_);
  return ws_token_refreshes_;
}

// "/native/v1/realtime/{meeting}/{session}?token={token}" with an unspent token of that session,
// which it spends.
bool MinutesService::accept_realtime_target(const std::string& target) {
  std::string_view t(target);
  if (!t.starts_with(kRealtimePrefix)) return false;
  t.remove_prefix(kRealtimePrefix.size());
  const auto query = t.find("?token=");
  if (query == std::string_view::npos) return false;
  const std::string_view path = t.substr(0, query);
  // 7 is the length of "?token=". For ".../realtime/m1/rt-1?token=abc" the path is "m1/rt-1" and
  // the token "abc". All that follows the mark belongs to the token, so a further query parameter
  // makes it unknown.
  const std::string token(t.substr(query + 7));
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  std::lock_guard lock(mutex_);
  auto it = ws_tokens_.find(token);
  // Checked and spent under the same lock, so two connections with one token cannot both get in. A
  // token sent with the wrong meeting or session stays unspent.
  if (it == ws_tokens_.end() || it->second.spent || it->second.meeting_id != path.substr(0, slash) ||
      it->second.session_id != path.substr(slash + 1)) {
    return false;
  }
  it->second.spent = true;
  return true;
}

void MinutesService::add_realtime_routes() {
  realtime_server_ = std::make_shared<realtime_ws::Server>(realtime_ws::Hooks{
      .accept_target = [this](const std::string& target) { return accept_realtime_target(target); },
      .next_plan =
          [this] {
            // Plans go out in the order they were given, one for each call, and a connection that
            // is then refused has used up its plan too.
            std::lock_guard lock(mutex_);
            if (realtime_plans_.empty()) return default_realtime_plan_;
            realtime_ws::ConnectionPlan plan = std::move(realtime_plans_.front());
            realtime_plans_.pop_front();
            return plan;
          },
      .tls_cert_file = options_.tls ? options_.tls->server_cert_file().string() : std::string(),
      .tls_key_file = options_.tls ? options_.tls->server_key_file().string() : std::string(),
  });
  server_->post(ws_token_route(), [this](const httplib::Request& req, httplib::Response& res) {
    const std::string meeting = req.matches[1].str();
    const std::string session = req.matches[2].str();
    auto answer = [&]() -> Answer {
      {
        // user_of needs the lock held, while realtime_ws_url below takes it itself, hence the two
        // short scopes.
        std::lock_guard lock(mutex_);
        if (user_of(req.get_header_value("Authorization")).empty()) {
          return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");
        }
      }
      if (!req.body.empty()) return refusal(400, "BAD_REQUEST", "The ws-token request has no body");
      const std::string url = realtime_ws_url(meeting, session);
      std::lock_guard lock(mutex_);
      // Counted only once a URL has been made, so refused requests do not show in
      // ws_token_refreshes.
      ++ws_token_refreshes_;
      return {200, "{\"code\":\"SUCCESS\",\"data\":{\"wsUrl\":" + json_text(url) + "}}"};
    }();
    res.status = answer.first;
    res.set_content(answer.second, "application/json");
  });
}

}  // namespace testkit
