// The minutes service's recording lease heartbeats (see minutes_service.hpp).
#include <httplib.h>

#include "answers.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

}  // namespace

// Returns a copy of the accepted beats in order of arrival, including those of instances that hold
// no lease.
std::vector<MinutesService::Heartbeat> MinutesService::heartbeats() const {
  std::lock_guard lock(mutex_);
  return heartbeats_;
}

void MinutesService::add_heartbeat_routes() {
  server_->post("/native/v1/meetings/([^/]+)/heartbeat", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
    // The lambda is called on the spot so that each refusal can return early, and the lock is
    // released before the response is written.
    auto answer = [&]() -> Answer {
      std::lock_guard lock(mutex_);
      if (user_of(req.get_header_value("Authorization")).empty()) {
        return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");
      }
      if (req.get_header_value("Content-Type") != "application/json") {
        return refusal(400, "BAD_REQUEST", "Content-Type must be application/json");
      }
      auto parsed = base::json::parse(req.body);
      const base::json::Value* epoch = parsed ? parsed->find("sessionEpoch") : nullptr;
      const auto* instance = parsed ? string_member(*parsed, "clientInstanceId") : nullptr;
      // The body is rebuilt from the parsed values and compared byte for byte. Other member order,
      // spacing, extra members or a false flag are thereby refused.
      if (!epoch || !epoch->as_u64() || !instance ||
          req.body != "{\"connected\":true,\"pcmActive\":true,\"clientInstanceId\":" +
                          json_text(*instance) +
                          ",\"sessionEpoch\":" + std::to_string(*epoch->as_u64()) + "}") {
        return refusal(400, "BAD_REQUEST", "Body must be the four heartbeat members in order");
      }
      // Noted before the lease is looked at, so a beat for an unknown meeting is recorded and
      // accepted too.
      heartbeats_.push_back(Heartbeat{.meeting_id = req.matches[1].str(),
                                      .client_instance_id = *instance,
                                      .session_epoch = *epoch->as_u64()});
      // The holder's beat keeps its lease; a beat of an instance that lost it keeps nothing.
      if (auto m = meetings_.find(req.matches[1].str()); m != meetings_.end() && m->second.lease &&
                                                         m->second.lease->client_instance_id == *instance &&
                                                         m->second.lease->session_epoch == *epoch->as_u64()) {
        // The new expiry counts from now, not from the old one. A lease past its expiry revives if
        // nobody took it over, because a takeover raises the epoch and the old beats stop
        // matching.
        m->second.lease->expires = now() + kLeaseLifetime;
      }
      return {200, "{\"code\":\"SUCCESS\",\"data\":{\"accepted\":true}}"};
    }();
    res.status = answer.first;
    res.set_content(answer.second, "application/json");
  });
}

}  // namespace testkit
