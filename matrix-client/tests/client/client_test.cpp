#include "client_fixture.hpp"

#include <algorithm>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/results.hpp"

namespace mxc {
namespace client_testing {

TEST_F(ClientTest, TwoUsersShareARoomAndSeeEachOtherInSync) {
  auto alice = login("alice", "pw-a");
  auto bob = login("bob", "pw-b");
  Value body = *base::json::parse(R"({"name":"Plans","initial_state":[
      {"type":"m.room.topic","state_key":"","content":{"topic":"Q3"}}]})");
  auto room = run(alice->create_room(body));
  ASSERT_TRUE(room) << room.error().full_message();
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(*bob->user_id()))));

  auto bs = run(bob->sync_once(quick()));
  ASSERT_TRUE(bs) << bs.error().full_message();
  ASSERT_EQ(bob->room(testkit::room_id(*room))->state, RoomState::Invited);
  EXPECT_EQ(bob->room(testkit::room_id(*room))->inviter, alice->user_id());
  EXPECT_EQ(bob->room(testkit::room_id(*room))->display_name.text, "Plans");

  ASSERT_TRUE(run(bob->join_room(*room)));
  auto sent = run(bob->send_raw(testkit::room_id(*room), "m.room.message",
                                Value::object({{"msgtype", "m.text"}, {"body", "hello"}})));
  ASSERT_TRUE(sent) << sent.error().full_message();
  ASSERT_TRUE(run(alice->send_state_event(testkit::room_id(*room), "m.room.topic",
                                          Value::object({{"topic", "Q4"}}))));

  auto as = run(alice->sync_once(quick()));
  ASSERT_TRUE(as) << as.error().full_message();
  const auto& timeline = as->response.rooms.join.at(*room).timeline.events;
  bool saw_message = false;
  for (const auto& e : timeline) saw_message |= e.event_id() == *sent;
  EXPECT_TRUE(saw_message);
  auto info = alice->room(testkit::room_id(*room));
  EXPECT_EQ(info->topic, "Q4");
  EXPECT_EQ(info->joined_members, 2u);

  auto topic = run(bob->get_state_event(testkit::room_id(*room), "m.room.topic"));
  ASSERT_TRUE(topic);
  EXPECT_EQ(*topic->find("topic")->as_string(), "Q4");
  auto members = run(alice->sync_members(testkit::room_id(*room)));
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 2u);
  EXPECT_TRUE(alice->room(testkit::room_id(*room))->members_synced);

  // Bad identifiers never reach the server: the client takes parsed ids only.
  static_assert(!std::is_convertible_v<std::string, RoomId>);
  static_assert(!std::is_convertible_v<const char*, RoomId>);
  EXPECT_FALSE(RoomId::parse("not-a-room"));
}

TEST_F(ClientTest, ASessionIsRestoredOnTheSameStoreAfterARestart) {
  std::optional<Session> session;
  std::string room;
  {
    auto alice = login("alice", "pw-a");
    session = alice->session();
    room = *run(alice->create_room(Value::object({{"name", "Kept"}})));
    ASSERT_TRUE(run(alice->sync_once(quick())));
  }
  auto again = build("alice");
  ASSERT_TRUE(run(again->restore_session(*session)));
  ASSERT_TRUE(again->room(testkit::room_id(room)));
  EXPECT_EQ(again->room(testkit::room_id(room))->display_name.text, "Kept");
  // The next sync continues from the stored token.
  hs_->clear_requests();
  ASSERT_TRUE(run(again->sync_once(quick())));
  auto syncs = hs_->requests_to("GET", "/_matrix/client/v3/sync");
  ASSERT_EQ(syncs.size(), 1u);
}

TEST_F(ClientTest, AnExpiredTokenIsRefreshedOnceAndAnnounced) {
  auto alice = login("alice", "pw-a");
  auto before = *alice->session();
  ASSERT_TRUE(before.refresh_token);
  auto changes = alice->subscribe_session_changes();
  std::optional<Session> saved;
  alice->set_session_hooks({nullptr, [&](const Session& s) -> std::expected<void, Error> {
                              saved = s;
                              return {};
                            }});
  ASSERT_GE(hs_->expire_access_tokens(*alice->user_id()), 1u);
  auto who = run(alice->whoami());
  ASSERT_TRUE(who) << who.error().full_message();
  EXPECT_EQ(who->user_id, before.user_id);
  EXPECT_EQ(who->device_id, before.device_id);
  EXPECT_NE(alice->session()->access_token, before.access_token);
  EXPECT_EQ(saved, alice->session());
  auto first = changes.try_recv();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<api::UnknownToken>(*first));
  EXPECT_TRUE(std::get<api::UnknownToken>(*first).soft_logout);
  auto second = changes.try_recv();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<api::TokensRefreshed>(*second));
}

TEST_F(ClientTest, ARefusedRefreshIsAnInvalidSession) {
  auto alice = login("alice", "pw-a");
  hs_->expire_access_tokens(*alice->user_id());
  hs_->fail_with_error("POST", "/_matrix/client/v[13]/refresh", 401, "M_UNKNOWN_TOKEN",
                       "refresh token revoked");
  auto who = run(alice->whoami());
  ASSERT_FALSE(who);
  EXPECT_EQ(who.error().kind, ErrorKind::RefreshFailed);
  EXPECT_TRUE(who.error().is_refresh_refused());
}

TEST_F(ClientTest, AccountDataIsAbsentOnlyWhenTheServerSaysNotFound) {
  auto alice = login("alice", "pw-a");
  auto room = run(alice->create_room(Value::object({{"name", "Data"}})));
  ASSERT_TRUE(room) << room.error().full_message();
  const RoomId room_id = testkit::room_id(*room);
  // The server's own answer for a type never set.
  auto global_unset = run(alice->global_account_data("x.never_set"));
  ASSERT_TRUE(global_unset) << global_unset.error().full_message();
  EXPECT_FALSE(*global_unset);
  auto room_unset = run(alice->room_account_data(room_id, "x.never_set"));
  ASSERT_TRUE(room_unset) << room_unset.error().full_message();
  EXPECT_FALSE(*room_unset);

  struct Case {
    const char* what;
    testkit::Fault answer;
    bool absent;
  };
  const Case cases[] = {
      {"M_NOT_FOUND", testkit::Fault::respond(404, R"({"errcode":"M_NOT_FOUND","error":"no"})"),
       true},
      {"M_UNKNOWN with 404",
       testkit::Fault::respond(404, R"({"errcode":"M_UNKNOWN","error":"not found"})"), true},
      {"M_UNRECOGNIZED with 404",
       testkit::Fault::respond(404, R"({"errcode":"M_UNRECOGNIZED","error":"unknown endpoint"})"),
       false},
      {"a proxy's page with 404",
       testkit::Fault::respond(404, "<html><body>404 Not Found</body></html>", "text/html"), false},
  };
  const std::string path = "/_matrix/client/v3/user/.*/account_data/x.layout";
  for (const Case& c : cases) {
    hs_->fail("GET", path, c.answer);
    auto global = run(alice->global_account_data("x.layout"));
    hs_->fail("GET", path, c.answer);
    auto in_room = run(alice->room_account_data(room_id, "x.layout"));
    for (const auto* r : {&global, &in_room}) {
      if (c.absent) {
        ASSERT_TRUE(*r) << c.what << ": " << r->error().full_message();
        EXPECT_FALSE(**r) << c.what;
      } else {
        ASSERT_FALSE(*r) << c.what;
        EXPECT_EQ(r->error().kind, ErrorKind::Http) << c.what;
        EXPECT_EQ(r->error().status, 404) << c.what;
      }
    }
  }
}

TEST_F(ClientTest, AJoinedInvitationToADirectChatIsTheDirectChatWithTheInviter) {
  auto alice = login("alice", "pw-a");
  auto bob = login("bob", "pw-b");
  const std::string alice_id = *alice->user_id();
  // Bob's other device listed a chat with carol already.
  ASSERT_TRUE(run(bob->set_global_account_data(
      "m.direct", Value::object({{"@carol:localhost", Value::array({"!other:localhost"})}}))));
  auto invite = [&](bool direct) {
    auto room = run(alice->create_room(
        Value::object({{"preset", "trusted_private_chat"},
                       {"is_direct", direct},
                       {"invite", Value::array({*bob->user_id()})}})));
    EXPECT_TRUE(room) << room.error().full_message();
    return room.value_or("");
  };
  auto m_direct = [&] {
    auto read = run(bob->global_account_data("m.direct"));
    return read && *read ? (*read)->to_string() : std::string("<none>");
  };
  const std::string direct = invite(true), group = invite(false), refused = invite(true);
  ASSERT_TRUE(run(bob->sync_once(quick())));
  EXPECT_TRUE(bob->room(testkit::room_id(direct))->is_direct()) << "the invitation asks for it";
  EXPECT_FALSE(bob->room(testkit::room_id(group))->is_direct());

  ASSERT_TRUE(run(bob->join_room(direct)));
  ASSERT_TRUE(run(bob->join_room(group)));
  const std::string expected =
      Value::object({{"@carol:localhost", Value::array({"!other:localhost"})},
                     {alice_id, Value::array({direct})}})
          .to_string();
  EXPECT_EQ(m_direct(), expected);
  EXPECT_EQ(bob->room(testkit::room_id(direct))->direct_targets,
            std::vector<std::string>{alice_id});
  EXPECT_FALSE(bob->room(testkit::room_id(group))->is_direct());

  // A refused write of m.direct leaves the join as it went.
  hs_->fail_with_error("PUT", "/_matrix/client/v3/user/.*/account_data/m.direct", 500,
                       "M_UNKNOWN", "busy");
  auto joined = run(bob->join_room(refused));
  ASSERT_TRUE(joined) << joined.error().full_message();
  EXPECT_EQ(bob->room(testkit::room_id(refused))->state, RoomState::Joined);
  EXPECT_EQ(m_direct(), expected);
}

// A room made as a direct chat is listed in m.direct as the chat with its invitee, beside what
// other devices listed; a group is not, and a refused write leaves the made room the answer.
TEST_F(ClientTest, ACreatedDirectChatIsTheDirectChatWithItsInvitee) {
  auto alice = login("alice", "pw-a");
  const std::string bob_id = "@bob:localhost";
  ASSERT_TRUE(run(alice->set_global_account_data(
      "m.direct", Value::object({{"@carol:localhost", Value::array({"!other:localhost"})}}))));
  auto create = [&](bool direct) {
    auto room = run(alice->create_room(Value::object({{"preset", "trusted_private_chat"},
                                                      {"is_direct", direct},
                                                      {"invite", Value::array({bob_id})}})));
    EXPECT_TRUE(room) << room.error().full_message();
    return room.value_or("");
  };
  auto m_direct = [&] {
    auto read = run(alice->global_account_data("m.direct"));
    return read && *read ? (*read)->to_string() : std::string("<none>");
  };
  const std::string direct = create(true);
  create(false);
  const std::string expected =
      Value::object({{"@carol:localhost", Value::array({"!other:localhost"})},
                     {bob_id, Value::array({direct})}})
          .to_string();
  EXPECT_EQ(m_direct(), expected);

  hs_->fail_with_error("PUT", "/_matrix/client/v3/user/.*/account_data/m.direct", 500,
                       "M_UNKNOWN", "busy");
  EXPECT_FALSE(create(true).empty());
  EXPECT_EQ(m_direct(), expected);
}

TEST_F(ClientTest, TheNotificationHandlerSeesAResponsesNotificationsBeforeTheCallback) {
  auto alice = login("alice", "pw-a");
  auto bob = login("bob", "pw-b");
  auto room = run(alice->create_room(Value::object({{"preset", "private_chat"}})));
  ASSERT_TRUE(room);
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(*bob->user_id()))));
  ASSERT_TRUE(run(bob->join_room(*room)));
  ASSERT_TRUE(run(alice->sync_once(quick())));
  ASSERT_TRUE(hs_->send_text(*bob->user_id(), *room, "hello there"));
  ASSERT_TRUE(hs_->send_text(*alice->user_id(), *room, "my own words"));

  std::vector<std::string> seen;  // "n:<body>" per notification, "cb" per callback
  alice->set_notification_handler([&](Notification n) -> base::Task<void> {
    seen.push_back("n:" + std::string(n.event.content_str("body").value_or("")) + ":" +
                   n.actions.rule_id + ":" + n.room_id);
    co_return;
  });
  SyncSettings s = quick();
  auto loop = base::spawn(
      rt_,
      alice->sync(s, [&](const std::expected<SyncResult, Error>& r) -> base::Task<LoopControl> {
        seen.push_back("cb");
        EXPECT_TRUE(r);
        co_return LoopControl::Stop;
      }));
  ASSERT_TRUE(base::testing::block_on(rt_, loop.join()));
  // Two members: the one-to-one rule of the default rules; the own message raises nothing.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"n:hello there:.m.rule.room_one_to_one:" + *room, "cb"}));
}

// The connection dies after the homeserver read a request and acted on it, before the answer:
// a room is not created twice by the library resending its request; a key query, which only
// reads, is asked again and answered.
TEST_F(ClientTest, ARequestTheServerActedOnIsNotSentAgainWhenItsAnswerIsLost) {
  auto alice = login("alice", "pw-a");
  ASSERT_TRUE(run(alice->create_room(Value::object({{"name", "Warm"}}))));
  hs_->clear_requests();

  hs_->fail("POST", ".*/createRoom", testkit::Fault::drop_answer());
  auto room = run(alice->create_room(Value::object({{"name", "Once"}})));
  ASSERT_FALSE(room);
  EXPECT_NE(room.error().full_message().find("not sent again"), std::string::npos)
      << room.error().full_message();
  EXPECT_EQ(hs_->requests_to("POST", ".*/createRoom").size(), 1u);

  // That connection is gone: another request opens one that stays open for the query.
  ASSERT_TRUE(run(alice->create_room(Value::object({{"name", "Warm again"}}))));
  hs_->fail("POST", ".*/keys/query", testkit::Fault::drop_answer());
  api::RequestOptions read_only;
  read_only.idempotent = true;
  Value query = Value::object(
      {{"device_keys", Value::object({{testkit::user_id(*alice->user_id()), Value::array({})}})}});
  auto keys = run(alice->api().json("POST", "/_matrix/client/v3/keys/query", query, read_only));
  ASSERT_TRUE(keys) << keys.error().full_message();
  EXPECT_EQ(hs_->requests_to("POST", ".*/keys/query").size(), 2u);
}

// The requests the homeserver received on the connection of the last one. The test homeserver
// closes a connection after its fifth request: one with fewer stays open for the next request.
std::size_t requests_on_last_connection(const testkit::Homeserver& hs) {
  auto all = hs.requests();
  if (all.empty()) return 0;
  const int port = all.back().remote_port;
  return static_cast<std::size_t>(
      std::ranges::count_if(all, [port](const auto& r) { return r.remote_port == port; }));
}

// The sync loop uploads its filter before the first sync. The upload's connection dies after the
// homeserver read it: an upload only names a filter, so it goes again, and the loop syncs with the
// id of the second.
TEST_F(ClientTest, TheSyncLoopsFilterUploadGoesAgainWhenItsAnswerIsLost) {
  auto alice = login("alice", "pw-a");
  // A sync leaves its connection open for the upload.
  for (int i = 0; i < 3 && (i == 0 || requests_on_last_connection(*hs_) > 4); ++i) {
    ASSERT_TRUE(run(alice->sync_once(quick())));
  }
  ASSERT_LE(requests_on_last_connection(*hs_), 4u);
  hs_->clear_requests();
  hs_->fail("POST", ".*/user/.*/filter", testkit::Fault::drop_answer());
  SyncSettings s = quick();
  s.filter =
      Value::object({{"room", Value::object({{"timeline", Value::object({{"limit", 5}})}})}});
  std::optional<std::expected<SyncResult, Error>> first;
  auto loop = base::spawn(
      rt_,
      alice->sync(s, [&](const std::expected<SyncResult, Error>& r) -> base::Task<LoopControl> {
        first = r;
        co_return LoopControl::Stop;
      }));
  ASSERT_TRUE(base::testing::block_on(rt_, loop.join()));
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first) << first->error().full_message();
  EXPECT_EQ(hs_->requests_to("POST", ".*/user/.*/filter").size(), 2u);
  auto syncs = hs_->requests_to("GET", ".*/sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_NE(syncs[0].query.find("filter="), std::string::npos) << syncs[0].query;
}

// The homeserver goes away (restarts) after it read a request and acted on it, before the answer.
// The attempt to send the request again finds its port closed: the request is told as one that
// may have reached the server, not as a failure to connect, after which a person would create
// the room a second time. Once the server is back, the room shows, once.
TEST_F(ClientTest, ARequestCutByAHomeserverThatWentAwayMayHaveReachedIt) {
  auto alice = login("alice", "pw-a");
  // A sync leaves its connection open for the request.
  for (int i = 0; i < 3 && (i == 0 || requests_on_last_connection(*hs_) > 4); ++i) {
    ASSERT_TRUE(run(alice->sync_once(quick())));
  }
  ASSERT_LE(requests_on_last_connection(*hs_), 4u);
  hs_->clear_requests();
  hs_->fail("POST", ".*/createRoom", testkit::Fault::vanish());
  auto room = run(alice->create_room(Value::object({{"name", "Once"}})));
  ASSERT_FALSE(room);
  EXPECT_FALSE(room.error().is_connect_failure()) << room.error().full_message();
  EXPECT_NE(room.error().full_message().find("may have reached the server"), std::string::npos)
      << room.error().full_message();
  EXPECT_EQ(room.error().full_message().find("could not connect"), std::string::npos)
      << room.error().full_message();
  EXPECT_EQ(hs_->requests_to("POST", ".*/createRoom").size(), 1u);

  auto restarted = hs_->restart();
  ASSERT_TRUE(restarted) << restarted.error();
  ASSERT_TRUE(run(alice->sync_once(quick())));
  std::size_t named = 0;
  for (const auto& info : alice->rooms()) named += info.display_name.text == "Once" ? 1 : 0;
  EXPECT_EQ(named, 1u);
}

}  // namespace client_testing
}  // namespace mxc
