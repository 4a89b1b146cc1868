// Rooms: creation, membership, state, sending, redaction, members, events, pagination and
// aliases, and the error answers of the API.

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// A room id contains "!" and ":", so it is encoded before it becomes one segment of the path.
std::string room_path(const std::string& room) {
  return kC + "/rooms/" + encode(room);
}

TEST_F(HomeserverTest, CreateRoomBuildsItsInitialState) {
  // One request sets everything, so the test can tell which state the server derives from the
  // options, such as the alias event from `room_alias_name`, and which it adds unasked, such as
  // the power levels.
  Reply created = alice->post(
      kC + "/createRoom",
      Value::object(
          {{"preset", "private_chat"},
           {"name", "Plans"},
           {"topic", "Lunch"},
           {"is_direct", true},
           {"invite", Value::array({bob_user.user_id})},
           {"room_alias_name", "plans"},
           {"initial_state",
            Value::array({Value::object(
                {{"type", "m.room.encryption"},
                 {"state_key", ""},
                 {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}}));
  ASSERT_EQ(created.status, 200) << created.body;
  std::string room = created.str("room_id");
  EXPECT_TRUE(room.starts_with("!") && room.ends_with(":localhost")) << room;

  Reply state = alice->get(room_path(room) + "/state");
  ASSERT_EQ(state.status, 200);
  std::vector<std::string> types;
  for (const Value& e : *state.json.as_array()) {
    types.push_back(*e.find("type")->as_string());
    EXPECT_TRUE(e.find("event_id")->as_string()->starts_with("$"));
  }
  // Only the presence of each type is checked. The order of the state list is left open, and
  // further events may appear in it.
  for (const char* t : {"m.room.create", "m.room.member", "m.room.power_levels",
                        "m.room.join_rules", "m.room.history_visibility", "m.room.name",
                        "m.room.topic", "m.room.encryption", "m.room.canonical_alias"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
  }
  // An empty state key may be written with or without the final slash: the name is read as
  // "m.room.name/" and the join rules as "m.room.join_rules". The rule "invite" follows from the
  // private_chat preset.
  EXPECT_EQ(alice->get(room_path(room) + "/state/m.room.name/").str("name"), "Plans");
  EXPECT_EQ(alice->get(room_path(room) + "/state/m.room.join_rules").str("join_rule"), "invite");
  Reply invite = alice->get(room_path(room) + "/state/m.room.member/" + encode(bob_user.user_id));
  EXPECT_EQ(invite.str("membership"), "invite");
  // The flag from the creation request has to reach the member event of the invited user.
  // Comparing the JSON text tells the boolean true from a string "true", which would carry quotes.
  EXPECT_EQ(invite.json.find("is_direct")->to_string(), "true");

  // Bob has only been invited and has not joined, yet he can resolve the alias. The local name
  // "plans" has become "#plans:localhost".
  Reply alias = bob->get(kC + "/directory/room/" + encode("#plans:localhost"));
  EXPECT_EQ(alias.str("room_id"), room);
}

// The steps build on each other: Bob is refused, invited, joined, kicked and refused again, so
// each answer depends on the membership that the step before it left behind.
TEST_F(HomeserverTest, MembershipFollowsJoinRulesAndPowerLevels) {
  Reply created = alice->post(kC + "/createRoom", Value::object({{"preset", "private_chat"}}));
  std::string room = created.str("room_id");
  Reply uninvited = bob->post(room_path(room) + "/join", Value::empty_object());
  EXPECT_EQ(uninvited.status, 403);
  EXPECT_EQ(uninvited.errcode(), "M_FORBIDDEN");

  ASSERT_EQ(alice->post(room_path(room) + "/invite", Value::object({{"user_id", bob_user.user_id}}))
                .status,
            200);
  // Joining works through two routes. The refused attempt above used /rooms/{id}/join, while this
  // one uses /join/{id}, which also takes an alias, as the public room further down shows.
  Reply join = bob->post(kC + "/join/" + encode(room), Value::empty_object());
  ASSERT_EQ(join.status, 200) << join.body;
  EXPECT_EQ(join.str("room_id"), room);

  Reply joined = bob->get(room_path(room) + "/joined_members");
  ASSERT_EQ(joined.status, 200);
  // The expected text includes the JSON quotes because to_string gives the serialised value, not
  // the bare name.
  EXPECT_EQ(joined.json.find("joined")->find(bob_user.user_id)->find("display_name")->to_string(),
            R"("Bob")");

  // Bob (level 0) may talk but not rename the room, nor kick its admin.
  Reply rename = bob->put(room_path(room) + "/state/m.room.name/", Value::object({{"name", "x"}}));
  EXPECT_EQ(rename.status, 403);
  Reply kick_admin =
      bob->post(room_path(room) + "/kick", Value::object({{"user_id", alice_user.user_id}}));
  EXPECT_EQ(kick_admin.status, 403);

  ASSERT_EQ(alice
                ->post(room_path(room) + "/kick",
                       Value::object({{"user_id", bob_user.user_id}, {"reason", "bye"}}))
                .status,
            200);
  // A kick is stored as the membership "leave" with the given reason. The member event stays in
  // the room state, which is how Alice can still read it after Bob is out.
  Reply member = alice->get(room_path(room) + "/state/m.room.member/" + encode(bob_user.user_id));
  EXPECT_EQ(member.str("membership"), "leave");
  EXPECT_EQ(member.str("reason"), "bye");
  EXPECT_EQ(
      bob->put(room_path(room) + "/send/m.room.message/t1", Value::object({{"body", "hi"}})).status,
      403);

  // A public room needs no invitation, by id or by alias.
  Reply pub = alice->post(kC + "/createRoom",
                          Value::object({{"preset", "public_chat"}, {"room_alias_name", "town"}}));
  Reply by_alias = bob->post(kC + "/join/" + encode("#town:localhost"), Value::empty_object());
  ASSERT_EQ(by_alias.status, 200) << by_alias.body;
  EXPECT_EQ(by_alias.str("room_id"), pub.str("room_id"));
  // Leaving ends Bob's access to the member list, even though the room is public and he could join
  // it again.
  ASSERT_EQ(bob->post(room_path(pub.str("room_id")) + "/leave", Value::empty_object()).status, 200);
  EXPECT_EQ(bob->get(room_path(pub.str("room_id")) + "/members").status, 403);
}

TEST_F(HomeserverTest, SendIsIdempotentPerDeviceAndTransaction) {
  std::string room = shared_room();
  // The server remembers a send by device, path and transaction id. The second call repeats all
  // three with another text and gets the first event id back, so the new text is not stored.
  // Changing any one of the three, as the later sends do, makes a new event.
  std::string first = send_text(*alice, room, "hello", "txn-1");
  EXPECT_TRUE(first.starts_with("$"));
  EXPECT_EQ(send_text(*alice, room, "hello again?", "txn-1"), first);
  EXPECT_NE(send_text(*bob, room, "from bob", "txn-1"), first);
  // The same transaction id on another path (another room, another event type) is distinct.
  std::string elsewhere = send_text(*alice, shared_room(), "hello", "txn-1");
  EXPECT_NE(elsewhere, first);
  Reply typed = alice->put(kC + "/rooms/" + encode(room) + "/send/m.custom/txn-1",
                           Value::object({{"body", "custom"}}));
  ASSERT_EQ(typed.status, 200) << typed.body;
  EXPECT_NE(typed.str("event_id"), first);

  // Another device of the same user has its own transaction ids.
  auto other = server->login(alice_user.user_id);
  ASSERT_TRUE(other);
  Client second(server->port(), other->access_token);
  EXPECT_NE(send_text(second, room, "second device", "txn-1"), first);

  // Read backwards, the sends in this room are "second device", "custom", "from bob" and "hello",
  // so a limit of ten reaches the first one. The count must be exactly one: the "hello" sent to
  // the other room has the same body and must not show up here.
  Reply messages = alice->get(room_path(room) + "/messages?dir=b&limit=10");
  std::size_t hellos = 0;
  for (const Value& e : *messages.json.find("chunk")->as_array()) {
    // State events such as memberships have no body, so its presence is tested before it is
    // compared.
    if (e.find("content")->find("body") && *e.find("content")->find("body") == Value("hello"))
      ++hellos;
  }
  EXPECT_EQ(hellos, 1u);

  Reply event = bob->get(room_path(room) + "/event/" + encode(first));
  ASSERT_EQ(event.status, 200);
  EXPECT_EQ(event.str("sender"), alice_user.user_id);
  EXPECT_EQ(event.str("room_id"), room);
  EXPECT_EQ(bob->get(room_path(room) + "/event/" + encode("$missing")).errcode(), "M_NOT_FOUND");
}

// Three cases are told apart: an event that does not exist gives M_NOT_FOUND, someone else's event
// gives 403 to a member without the power for it, and one's own event can be redacted.
TEST_F(HomeserverTest, RedactionPrunesTheEvent) {
  std::string room = shared_room();
  std::string id = send_text(*bob, room, "oops", "t1");
  EXPECT_EQ(bob->put(room_path(room) + "/redact/" + encode("$nope") + "/r0", Value::empty_object())
                .errcode(),
            "M_NOT_FOUND");
  std::string alices = send_text(*alice, room, "admin text", "t2");
  EXPECT_EQ(
      bob->put(room_path(room) + "/redact/" + encode(alices) + "/r1", Value::empty_object()).status,
      403);
  Reply redact = bob->put(room_path(room) + "/redact/" + encode(id) + "/r2",
                          Value::object({{"reason", "typo"}}));
  ASSERT_EQ(redact.status, 200) << redact.body;
  Reply event = alice->get(room_path(room) + "/event/" + encode(id));
  // The redacted event can still be fetched by its id, but its content is emptied. The redaction
  // itself is attached under `unsigned`, and its `redacts` field points back to the pruned event.
  EXPECT_EQ(event.json.find("content")->to_string(), "{}");
  const Value* because = event.json.find("unsigned")->find("redacted_because");
  ASSERT_NE(because, nullptr);
  EXPECT_EQ(*because->find("redacts"), Value(id));
  EXPECT_EQ(*because->find("content")->find("reason"), Value("typo"));
}

TEST_F(HomeserverTest, MessagesPaginateBothWays) {
  std::string room = shared_room();
  // Each message needs its own transaction id. With a repeated one, the server would answer with
  // the earlier event and the room would hold fewer than five messages.
  for (int i = 0; i < 5; ++i)
    send_text(*alice, room, "m" + std::to_string(i), "t" + std::to_string(i));
  // The filter leaves out the state events from the creation of the room. The `bodies` helper
  // depends on that, since it dereferences the body of each event without a check.
  Value filter = Value::object({{"types", Value::array({"m.room.message"})}});
  std::string path =
      room_path(room) + "/messages?dir=b&limit=3&filter=" + encode(filter.to_string());
  Reply page1 = bob->get(path);
  ASSERT_EQ(page1.status, 200) << page1.body;
  auto bodies = [](const Reply& r) {
    std::vector<std::string> out;
    for (const Value& e : *r.json.find("chunk")->as_array()) {
      out.push_back(*e.find("content")->find("body")->as_string());
    }
    return out;
  };
  // Five messages and a limit of three make two pages backwards: m4, m3, m2 and then, from the
  // `end` token of the first page, m1 and m0. No message is repeated or skipped at the border.
  EXPECT_EQ(bodies(page1), (std::vector<std::string>{"m4", "m3", "m2"}));
  std::string end = page1.str("end");
  ASSERT_FALSE(end.empty());
  Reply page2 = bob->get(path + "&from=" + encode(end));
  EXPECT_EQ(bodies(page2), (std::vector<std::string>{"m1", "m0"}));

  // The last backward page may come without an `end` token, as there is nothing older. The walk
  // forward then begins at "s0" instead. A limit of 100 is far more than the five messages, so one
  // page reaches m4.
  Reply forward = bob->get(room_path(room) + "/messages?dir=f&limit=100&from=" +
                           encode(page2.str("end").empty() ? "s0" : page2.str("end")) +
                           "&filter=" + encode(filter.to_string()));
  EXPECT_EQ(bodies(forward).back(), "m4");
  EXPECT_EQ(forward.json.find("end"), nullptr);  // nothing further
  EXPECT_EQ(bob->get(room_path(room) + "/messages?dir=x").errcode(), "M_INVALID_PARAM");
}

TEST_F(HomeserverTest, DirectoryAliasesResolveAndOnlyTheirOwnerDeletes) {
  std::string room = shared_room();
  std::string alias = kC + "/directory/room/" + encode("#team:localhost");
  EXPECT_EQ(alice->get(alias).errcode(), "M_NOT_FOUND");
  ASSERT_EQ(alice->put(alias, Value::object({{"room_id", room}})).status, 200);
  // The alias is already taken, so a second claim conflicts even though it names the same room.
  EXPECT_EQ(bob->put(alias, Value::object({{"room_id", room}})).status, 409);
  Reply resolved = bob->get(alias);
  EXPECT_EQ(resolved.str("room_id"), room);
  EXPECT_EQ(resolved.json.find("servers")->to_string(), R"(["localhost"])");
  // Bob's attempt has to come before Alice's deletion: once the alias is gone, he could no longer
  // be refused as someone who does not own it.
  EXPECT_EQ(bob->del(alias).status, 403);
  EXPECT_EQ(alice->del(alias).status, 200);
  EXPECT_EQ(bob->get(alias).status, 404);
}

TEST_F(HomeserverTest, ProfileChangesReachTheRooms) {
  // The shared room exists before the profile changes, so the test sees an existing membership
  // being updated and not one that was created with the new name.
  std::string room = shared_room();
  std::string path = kC + "/profile/" + encode(bob_user.user_id);
  EXPECT_EQ(alice->put(path + "/displayname", Value::object({{"displayname", "Evil"}})).status,
            403);
  ASSERT_EQ(bob->put(path + "/displayname", Value::object({{"displayname", "Robert"}})).status,
            200);
  ASSERT_EQ(
      bob->put(path + "/avatar_url", Value::object({{"avatar_url", "mxc://localhost/a"}})).status,
      200);
  Reply profile = alice->get(path);
  EXPECT_EQ(profile.str("displayname"), "Robert");
  EXPECT_EQ(profile.str("avatar_url"), "mxc://localhost/a");
  // The route for a single field returns that field alone. The avatar set just before must not
  // appear, which the comparison of the whole JSON text makes sure of.
  EXPECT_EQ(alice->get(path + "/displayname").json.to_string(), R"({"displayname":"Robert"})");
  // The new name is written into Bob's member event in the room, and his membership must still be
  // "join" afterwards.
  Reply member = alice->get(room_path(room) + "/state/m.room.member/" + encode(bob_user.user_id));
  EXPECT_EQ(member.str("displayname"), "Robert");
  EXPECT_EQ(member.str("membership"), "join");
  EXPECT_EQ(alice->get(kC + "/profile/" + encode("@ghost:localhost")).errcode(), "M_NOT_FOUND");
}

// One request and the error it must produce. `path` owns its text because it is put together at
// run time from room and user ids, while the other strings are literals.
struct ErrorCase {
  const char* name;
  const char* method;
  std::string path;
  const char* body;
  int status;
  const char* errcode;
};

TEST_F(HomeserverTest, ErrorsUseTheMatrixErrorBody) {
  std::string room = shared_room();
  // The two body errors differ in where they arise: "{nope" does not parse at all, whereas "[1]"
  // is valid JSON but not the object that the endpoint needs. The receipt cases name "$x", an
  // event that this test never sent, and still expect 400 for the bad parameter, not 404.
  const ErrorCase cases[] = {
      {"unknown endpoint", "GET", kC + "/no/such/thing", "", 404, "M_UNRECOGNIZED"},
      {"wrong method", "DELETE", kC + "/createRoom", "", 405, "M_UNRECOGNIZED"},
      {"not json", "POST", kC + "/createRoom", "{nope", 400, "M_NOT_JSON"},
      {"not an object", "POST", kC + "/createRoom", "[1]", 400, "M_BAD_JSON"},
      {"unknown room", "GET", kC + "/rooms/" + encode("!nope:localhost") + "/state", "", 404,
       "M_NOT_FOUND"},
      {"missing state", "GET", room_path(room) + "/state/m.room.tombstone/", "", 404,
       "M_NOT_FOUND"},
      {"others' account data", "PUT", kC + "/user/" + encode(bob_user.user_id) + "/account_data/x",
       "{}", 403, "M_FORBIDDEN"},
      {"server-owned account data", "PUT",
       kC + "/user/" + encode(alice_user.user_id) + "/account_data/m.push_rules", "{}", 405,
       "M_BAD_JSON"},
      {"bad receipt type", "POST", room_path(room) + "/receipt/m.nope/" + encode("$x"), "{}", 400,
       "M_INVALID_PARAM"},
      {"receipt thread not a string", "POST", room_path(room) + "/receipt/m.read/" + encode("$x"),
       R"({"thread_id":1})", 400, "M_INVALID_PARAM"},
      {"invite without user", "POST", room_path(room) + "/invite", "{}", 400, "M_MISSING_PARAM"},
  };
  for (const ErrorCase& c : cases) {
    // The body goes out as raw text, since a Value could not express malformed JSON. EXPECT
    // instead of ASSERT lets the remaining cases run after a mismatch, and the case name in the
    // message tells which one failed.
    Reply r = alice->raw(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.errcode(), c.errcode) << c.name << ": " << r.body;
    // The wording of the error is left free, but it must not be empty.
    EXPECT_FALSE(r.str("error").empty()) << c.name;
  }
}

}  // namespace
}  // namespace testkit::hs_test
