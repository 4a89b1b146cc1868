#pragma once
// What the other users' clients read over the client-server API of the test homeserver.

#include <httplib.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

// The JSON answer of a GET as the user of `token`; none unless it answered 200.
inline std::optional<base::json::Value> client_get(const testkit::Homeserver& hs,
                                                   const std::string& token,
                                                   const std::string& path) {
  httplib::Client http("127.0.0.1", hs.port());
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  auto res = http.Get(path, headers);
  if (!res || res->status != 200) return std::nullopt;
  auto body = base::json::parse(res->body);
  if (!body) return std::nullopt;
  return std::move(*body);
}

// The room's latest `limit` events, newest first, as the user of `token` reads them; empty when
// the room cannot be read.
inline base::json::Array latest_events(const testkit::Homeserver& hs, const std::string& token,
                                       const std::string& room_id, int limit = 20) {
  auto body = client_get(hs, token,
                         "/_matrix/client/v3/rooms/" +
                             base::url::percent_encode(room_id, base::url::kComponentSet) +
                             "/messages?dir=b&limit=" + std::to_string(limit));
  const base::json::Value* chunk = body ? body->find("chunk") : nullptr;
  if (!chunk || !chunk->as_array()) return {};
  return *chunk->as_array();
}

// The test homeserver with Alice, and Bob in Alice's private room "Planning".
struct PlanningRoom {
  std::unique_ptr<testkit::Homeserver> hs;
  testkit::HomeserverUser bob;
  std::string room_id;
};

inline std::expected<PlanningRoom, std::string> planning_room() {
  auto hs = testkit::Homeserver::start();
  if (!hs) return std::unexpected(hs.error());
  if (auto alice = (*hs)->register_user("alice", "pw-a", "Alice"); !alice)
    return std::unexpected(alice.error());
  auto bob = (*hs)->register_user("bob", "pw-b", "Bob");
  if (!bob) return std::unexpected(bob.error());
  auto room = (*hs)->create_room(
      "@alice:localhost",
      base::json::Value::object({{"name", "Planning"}, {"preset", "private_chat"}}));
  if (!room) return std::unexpected(room.error());
  if (auto invited = (*hs)->invite("@alice:localhost", *room, "@bob:localhost"); !invited)
    return std::unexpected(invited.error());
  if (auto joined = (*hs)->join_room("@bob:localhost", *room); !joined)
    return std::unexpected(joined.error());
  return PlanningRoom{std::move(*hs), std::move(*bob), std::move(*room)};
}

}  // namespace app::testing
