#pragma once
// The rooms the chat window tests start from, with the other users of the test homeserver.
// What those users' clients read comes from support/room_client.hpp.

#include <httplib.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
#include "support/room_client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

// The test homeserver with Alice, and Bob in Alice's private room "Planning" (created with the
// members of `more` too, e.g. a topic).
struct PlanningRoom {
  std::unique_ptr<testkit::Homeserver> hs;
  testkit::HomeserverUser bob;
  std::string room_id;
};

inline std::expected<PlanningRoom, std::string> planning_room(
    const base::json::Value& more = base::json::Value::empty_object(),
    testkit::HomeserverOptions options = {}) {
  auto hs = testkit::Homeserver::start(std::move(options));
  if (!hs) return std::unexpected(hs.error());
  if (auto alice = (*hs)->register_user("alice", "pw-a", "Alice"); !alice)
    return std::unexpected(alice.error());
  auto bob = (*hs)->register_user("bob", "pw-b", "Bob");
  if (!bob) return std::unexpected(bob.error());
  auto body = base::json::Value::object({{"name", "Planning"}, {"preset", "private_chat"}});
  if (const auto* members = more.as_object()) {
    for (const auto& m : *members) body.set(m.key, m.value);
  }
  auto room = (*hs)->create_room("@alice:localhost", body);
  if (!room) return std::unexpected(room.error());
  if (auto invited = (*hs)->invite("@alice:localhost", *room, "@bob:localhost"); !invited)
    return std::unexpected(invited.error());
  if (auto joined = (*hs)->join_room("@bob:localhost", *room); !joined)
    return std::unexpected(joined.error());
  return PlanningRoom{std::move(*hs), std::move(*bob), std::move(*room)};
}

// `bytes` uploaded by the user of `token` and sent into `room_id` as a file message named
// `name`: the event's identifier, or empty.
inline std::string send_file_as(const testkit::Homeserver& hs, const std::string& token,
                                const std::string& room_id, const std::string& txn,
                                const std::string& name, const std::string& mimetype,
                                const std::string& bytes) {
  httplib::Client c(hs.base_url());
  auto r = c.Post("/_matrix/media/v3/upload", {{"Authorization", "Bearer " + token}}, bytes, mimetype);
  if (!r || r->status != 200) return {};
  auto v = base::json::parse(r->body);
  const base::json::Value* uri = v ? v->find("content_uri") : nullptr;
  if (!uri || !uri->as_string()) return {};
  using base::json::Value;
  return send_message_as(
      hs, token, room_id, txn,
      Value::object({{"msgtype", "m.file"},
                     {"body", name},
                     {"url", std::string(*uri->as_string())},
                     {"info", Value::object({{"mimetype", mimetype},
                                             {"size", std::uint64_t{bytes.size()}}})}}));
}

}  // namespace app::testing
