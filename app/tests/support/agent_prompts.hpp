#pragma once
// The agent of the GUI journeys in alice's room, and what it asks: a question to alice with two
// choices, and a card asking to ship a release.

#include <expected>
#include <string>

#include "base/json/value.hpp"
#include "support/room_client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

// "Where should the release notes go?" with the choices "Stable" and "Beta", for alice, whose
// answer the agent waits for.
inline base::json::Value question_content() {
  using base::json::Value;
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Which channel?"},
      {"tamsi.initial_human_sender", "@alice:localhost"},
      {"tamsi.ask_user",
       Value::object({
           {"questions", Value::array({Value::object({
                             {"type", "choice"},
                             {"id", "channel"},
                             {"header", "Channel"},
                             {"question", "Where should the release notes go?"},
                             {"options", Value::array({Value::object({{"label", "Stable"}}),
                                                       Value::object({{"label", "Beta"}})})},
                         })})},
           {"mode", "blocking"},
       })},
  });
}

// A card "Ship release 1.8?" with a markdown line, a field and two actions without input, "Ship"
// (`ship`) and "Hold" (`hold`).
inline base::json::Value card_content() {
  using base::json::Value;
  auto none = [] { return Value::object({{"type", "none"}}); };
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Ship release 1.8?"},
      {"tamsi.card",
       Value::object({
           {"title", "Ship release 1.8?"},
           {"blocks", Value::array({
                          Value::object({{"type", "markdown"},
                                         {"markdown", "**3** commits are ready to ship."}}),
                          Value::object({{"type", "fields"},
                                         {"fields", Value::array({Value::object(
                                                        {{"label", "Branch"},
                                                         {"value", "release"},
                                                         {"value_type", "badge"}})})}}),
                      })},
           {"actions",
            Value::array({
                Value::object({{"action_id", "ship"},
                               {"label", "Ship"},
                               {"style", "primary"},
                               {"input_schema", none()}}),
                Value::object({{"action_id", "hold"}, {"label", "Hold"}, {"input_schema", none()}}),
            })},
           {"idempotency_key", "release-1.8"},
       })},
  });
}

// Alice ("pw-a") and the agent @_agent_helper:localhost, both joined to alice's private room
// "Release".
struct AgentRoom {
  testkit::HomeserverUser agent;
  std::string room_id;
};
inline std::expected<AgentRoom, std::string> release_room_with_agent(testkit::Homeserver& hs) {
  const std::string alice = "@alice:localhost";
  if (auto a = hs.register_user("alice", "pw-a", "Alice"); !a) return std::unexpected(a.error());
  auto agent = hs.register_user("_agent_helper", "pw-h", "Helper");
  if (!agent) return std::unexpected(agent.error());
  auto room = hs.create_room(
      alice, base::json::Value::object({{"name", "Release"}, {"preset", "private_chat"}}));
  if (!room) return std::unexpected(room.error());
  if (auto r = hs.invite(alice, *room, agent->user_id); !r) return std::unexpected(r.error());
  if (auto r = hs.join_room(agent->user_id, *room); !r) return std::unexpected(r.error());
  return AgentRoom{std::move(*agent), std::move(*room)};
}

// The run of state changes after the room's creation that the timeline journeys read: alice
// invites Bob ("pw-b"), who joins, then sets the topic "Ship 1.8 this week". Bob's account.
inline std::expected<testkit::HomeserverUser, std::string> bob_joins_and_topic_is_set(testkit::Homeserver& hs,
                                                                                     const std::string& room) {
  const std::string alice = "@alice:localhost";
  auto alice_device = hs.login(alice);
  if (!alice_device) return std::unexpected(alice_device.error());
  auto bob = hs.register_user("bob", "pw-b", "Bob");
  if (!bob) return std::unexpected(bob.error());
  if (auto r = hs.invite(alice, room, bob->user_id); !r) return std::unexpected(r.error());
  if (auto r = hs.join_room(bob->user_id, room); !r) return std::unexpected(r.error());
  if (client_send(hs, alice_device->access_token, "PUT", room_path(room) + "/state/m.room.topic",
                  base::json::Value::object({{"topic", "Ship 1.8 this week"}})) != 200) {
    return std::unexpected("the topic was not set");
  }
  return std::move(*bob);
}

}  // namespace app::testing
