// The schedule service's relay projections (see testkit/homeserver/schedule_service.hpp): for
// the events a client asks about, the projections the service holds for the room, each asked
// event at most once, in the order asked. Bodies are checked as strictly as the service does.

#include <set>

#include "routes.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace testkit {

using base::json::Value;

// Keeps at most one projection per eventId: an equal one is replaced where it stands, a new one
// goes to the end. A projection without an eventId matches nothing, so it is appended each time.
void ScheduleService::put_relay_projection(std::string_view room_id, Value projection) {
  std::lock_guard lock(mutex_);
  auto& list = rooms_[std::string(room_id)].relay_projections;
  const Value* id = projection.find("eventId");
  for (auto& p : list) {
    const Value* other = p.find("eventId");
    if (id && other && *id == *other) {
      // id points into projection, so it must not be read once the move has happened; returning at
      // once ensures that.
      p = std::move(projection);
      return;
    }
  }
  list.push_back(std::move(projection));
}

namespace hs {
namespace {

constexpr std::size_t kMaxEventIds = 100;

void reply_relay_error(httplib::Response& res, int status, std::string_view code,
                       std::string_view message) {
  reply(res, status,
        Value::object({{"error", Value::object({{"code", std::string(code)},
                                                {"message", std::string(message)}})}}));
}

}  // namespace

bool is_schedule_relay_projection_request(unsigned version, const std::vector<std::string>& rest,
                                          const std::string& method) {
  return version == 2 && rest.size() == 1 && rest[0] == "schedule-relay-projections" &&
         method == "POST";
}

void answer_schedule_relay_projections(ScheduleService& service, const std::string& room_id,
                                       const httplib::Request& req, httplib::Response& res) {
  if (!req.params.empty()) {
    reply_relay_error(res, 400, "invalid_query", "no query expected");
    return;
  }
  // A prefix test, so a header with parameters such as "application/json; charset=utf-8" passes
  // too.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    reply_relay_error(res, 415, "invalid_body", "expected application/json");
    return;
  }
  // Unparsable JSON, a non-object and an object with a second member beside eventIds all leave ids
  // null, and so end in the same 400 as a bad list.
  auto body = base::json::parse(req.body);
  const Value* ids = body && body->is_object() && body->as_object()->size() == 1
                         ? body->find("eventIds")
                         : nullptr;
  const auto* list = ids ? ids->as_array() : nullptr;
  if (!list || list->empty() || list->size() > kMaxEventIds ||
      !std::all_of(list->begin(), list->end(), [](const Value& v) { return v.is_string(); })) {
    reply_relay_error(res, 400, "invalid_body", "eventIds must hold 1 to 100 event IDs");
    return;
  }
  Value items = Value::array({});
  {
    // Matches are copied into items while the lock is held, so the reply can be built after it is
    // released.
    std::lock_guard lock(service.mutex());
    const auto& projections = service.room_locked(room_id).relay_projections;
    std::set<std::string> answered;
    for (const Value& id : *list) {
      // insert reports false for an ID seen before: asking for A, B, A answers A, then B. An ID
      // without a projection is skipped silently, so items may be shorter than the request or
      // empty.
      if (!answered.insert(*id.as_string()).second) continue;
      for (const auto& p : projections) {
        const Value* event_id = p.find("eventId");
        if (event_id && *event_id == id) {
          items.push_back(p);
          break;
        }
      }
    }
  }
  reply(res, 200, Value::object({{"items", std::move(items)}}));
}

}  // namespace hs
}  // namespace testkit
