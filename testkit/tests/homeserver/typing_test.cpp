// Typing notices: PUT /typing as strict as the API, and the m.typing event that /sync delivers
// to the joined members while the notice lasts.

#include <chrono>
#include <future>

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// Checks typing notices from both ends: Bob sends them over HTTP, Alice reads them through sync,
// and the server's own typing_users is compared with both. The sync checks form a chain in which
// an answer's next_batch is the starting point of a later sync, so what an answer holds depends on
// the calls made between the two. Moving a request within a test therefore changes what the later
// checks see. The helpers build the path and the body, and reduce a sync answer to no event, an
// empty set or a list of users.
std::string typing_path(const std::string& room, const std::string& user) {
  return kC + "/rooms/" + encode(room) + "/typing/" + encode(user);
}

// The user ids of the room's m.typing event in a sync answer; null when it has none.
std::optional<std::vector<std::string>> typing_in(const Reply& sync, const std::string& room) {
  // A room absent from the answer's joined section gives the same result as a room without the
  // event.
  const Value* section = joined(sync, room);
  if (section == nullptr) return std::nullopt;
  for (const Value& e : *section->find("ephemeral")->find("events")->as_array()) {
    // to_string gives JSON text, so the quotes belong to the compared value.
    if (e.find("type")->to_string() != R"("m.typing")") continue;
    std::vector<std::string> ids;
    for (const Value& id : *e.find("content")->find("user_ids")->as_array()) {
      ids.push_back(id.as_string()->str());
    }
    // An event with an empty user_ids gives an empty vector, not null: somebody stopped, as
    // opposed to no news.
    return ids;
  }
  return std::nullopt;
}

// The timeout is in milliseconds: starts(300) asks for 0.3 seconds.
Value starts(std::uint64_t timeout_ms) {
  return Value::object({{"typing", true}, {"timeout", timeout_ms}});
}

TEST_F(HomeserverTest, TypingIsRefusedUnlessItIsTheCallersOwnInARoomTheyJoinedWithAWellFormedBody) {
  std::string room = shared_room();
  // Alice creates this room and Bob never joins it, which is what makes his request there a 403.
  std::string lonely = alice->post(kC + "/createRoom", Value::empty_object()).str("room_id");
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    const char* errcode;
  };
  const Case cases[] = {
      {"another user's typing", typing_path(room, alice_user.user_id),
       R"({"typing":true,"timeout":1000})", 403, "M_FORBIDDEN"},
      {"not a user id", typing_path(room, "bob"), R"({"typing":true,"timeout":1000})", 400,
       "M_INVALID_PARAM"},
      {"a room Bob is not in", typing_path(lonely, bob_user.user_id),
       R"({"typing":true,"timeout":1000})", 403, "M_FORBIDDEN"},
      {"an unknown room", typing_path("!nope:localhost", bob_user.user_id),
       R"({"typing":true,"timeout":1000})", 404, "M_NOT_FOUND"},
      {"no typing", typing_path(room, bob_user.user_id), R"({"timeout":1000})", 400,
       "M_MISSING_PARAM"},
      {"typing not a boolean", typing_path(room, bob_user.user_id),
       R"({"typing":"yes","timeout":1000})", 400, "M_BAD_JSON"},
      {"a start without timeout", typing_path(room, bob_user.user_id), R"({"typing":true})", 400,
       "M_MISSING_PARAM"},
      {"a negative timeout", typing_path(room, bob_user.user_id), R"({"typing":true,"timeout":-5})",
       400, "M_BAD_JSON"},
      {"a fractional timeout", typing_path(room, bob_user.user_id),
       R"({"typing":true,"timeout":1.5})", 400, "M_BAD_JSON"},
      {"not an object", typing_path(room, bob_user.user_id), "[true]", 400, "M_BAD_JSON"},
      {"not json", typing_path(room, bob_user.user_id), "{typing", 400, "M_NOT_JSON"},
  };
  for (const Case& c : cases) {
    // Sent as raw text because a body such as "{typing" cannot be built as a Value.
    Reply r = bob->raw("PUT", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.errcode(), c.errcode) << c.name << ": " << r.body;
  }
  // This client has no token, so even a well-formed path and body end in 401.
  Client stranger(server->port());
  EXPECT_EQ(stranger.put(typing_path(room, bob_user.user_id), starts(1000)).status, 401);
  EXPECT_TRUE(server->typing_users(room).empty()) << "no refused request set anything";

  // A stop needs no timeout.
  EXPECT_EQ(
      bob->put(typing_path(room, bob_user.user_id), Value::object({{"typing", false}})).status,
      200);
}

TEST_F(HomeserverTest, TypingReachesTheMembersThroughSyncAndEndsWithItsTimeoutAStopOrALeave) {
  std::string room = shared_room();
  // Taken before Bob starts, so its next_batch marks a point at which the typing is still to come.
  Reply before = sync(*alice);
  EXPECT_FALSE(typing_in(before, room)) << "nobody types yet";

  ASSERT_EQ(bob->put(typing_path(room, bob_user.user_id), starts(30'000)).status, 200);
  Reply typing = sync(*alice, before.str("next_batch"));
  EXPECT_EQ(typing_in(typing, room), std::vector<std::string>{bob_user.user_id}) << typing.body;
  // An initial sync holds who types now; a repeated start is no news.
  EXPECT_EQ(typing_in(sync(*alice), room), std::vector<std::string>{bob_user.user_id});
  ASSERT_EQ(bob->put(typing_path(room, bob_user.user_id), starts(30'000)).status, 200);
  // Syncing from the token that already covered the first start shows that the second one, with
  // the same set of users, made no event.
  EXPECT_FALSE(typing_in(sync(*alice, typing.str("next_batch")), room));

  // A stop sends the set without Bob.
  ASSERT_EQ(
      bob->put(typing_path(room, bob_user.user_id), Value::object({{"typing", false}})).status,
      200);
  // Starts from the same token as the sync above; only the stop lies between the two answers.
  Reply stopped = sync(*alice, typing.str("next_batch"));
  EXPECT_EQ(typing_in(stopped, room), std::vector<std::string>{}) << stopped.body;

  // A short notice runs out while Alice's long poll waits, which wakes it.
  ASSERT_EQ(bob->put(typing_path(room, bob_user.user_id), starts(300)).status, 200);
  Reply started = sync(*alice, stopped.str("next_batch"));
  // Alice must sync within the 300 ms, and the poll below means nothing unless she saw the start.
  ASSERT_EQ(typing_in(started, room), std::vector<std::string>{bob_user.user_id});
  auto t0 = std::chrono::steady_clock::now();
  Reply expired = sync(*alice, started.str("next_batch"), 20'000);
  // The poll may wait 20 seconds, so an answer in under 10 shows that the expiry woke it and not
  // its own time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(typing_in(expired, room), std::vector<std::string>{}) << expired.body;
  EXPECT_TRUE(server->typing_users(room).empty());

  // A timeout past the bound lasts only as long as the bound; leaving ends the typing at once.
  ASSERT_EQ(bob->put(typing_path(room, bob_user.user_id), starts(1ull << 40)).status, 200);
  EXPECT_EQ(server->typing_users(room), std::vector<std::string>{bob_user.user_id});
  ASSERT_EQ(bob->post(kC + "/rooms/" + encode(room) + "/leave", Value::empty_object()).status, 200);
  EXPECT_TRUE(server->typing_users(room).empty());
  // Bob's start and his leave both fall after this token, and the answer carries just the final,
  // empty set.
  Reply left = sync(*alice, expired.str("next_batch"));
  EXPECT_EQ(typing_in(left, room), std::vector<std::string>{}) << left.body;
}

TEST_F(HomeserverTest, TheEphemeralFilterKeepsTypingAndReceiptsOut) {
  std::string room = shared_room();
  std::string event = send_text(*alice, room, "hi", "t1");
  ASSERT_EQ(bob->put(typing_path(room, bob_user.user_id), starts(30'000)).status, 200);
  ASSERT_EQ(bob->post(kC + "/rooms/" + encode(room) + "/receipt/m.read/" + encode(event),
                      Value::empty_object())
                .status,
            200);
  // An initial sync would hold both the typing and the receipt, so the missing m.typing is the
  // filter's work and the present m.receipt shows that it drops nothing more.
  Reply only_receipts = sync(*alice, {}, 0, R"({"room":{"ephemeral":{"not_types":["m.typing"]}}})");
  std::string ephemeral = joined(only_receipts, room)->find("ephemeral")->to_string();
  EXPECT_EQ(ephemeral.find("m.typing"), std::string::npos) << ephemeral;
  EXPECT_NE(ephemeral.find("m.receipt"), std::string::npos) << ephemeral;
  // types has to be a list; a bare string is refused instead of being read as a list of one.
  Reply bad = sync(*alice, {}, 0, R"({"room":{"ephemeral":{"types":"m.typing"}}})");
  EXPECT_EQ(bad.status, 400) << bad.body;
}

}  // namespace
}  // namespace testkit::hs_test
