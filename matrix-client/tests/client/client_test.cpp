#include "mxc/client/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <type_traits>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace {

using base::json::Value;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::HomeserverOptions opts;
    opts.access_token_lifetime = std::chrono::hours(1);
    auto hs = testkit::Homeserver::start(opts);
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
    ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::shared_ptr<Client> build(const std::string& name) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(dir_ / name, store::Passphrase{"secret " + name});
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      co_return c ? *c : nullptr;
    }());
  }
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw) {
    auto c = build(name);
    auto s = run(c->login_password(name, pw));
    EXPECT_TRUE(s) << s.error().full_message();
    return c;
  }
  static SyncSettings quick() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    return s;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-client"};
};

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

TEST_F(ClientTest, TheSyncLoopUploadsItsFilterOnceAndSyncsByItsId) {
  auto alice = login("alice", "pw-a");
  ASSERT_TRUE(run(alice->create_room(Value::object({{"name", "Plans"}}))));
  SyncSettings s = quick();
  s.filter = *base::json::parse(R"({"room":{"timeline":{"limit":1}}})");
  int responses = 0;
  auto callback = [&](const std::expected<SyncResult, Error>& r) -> base::Task<LoopControl> {
    EXPECT_TRUE(r) << r.error().full_message();
    co_return ++responses == 2 ? LoopControl::Stop : LoopControl::Continue;
  };
  for (int loop_run = 0; loop_run < 2; ++loop_run) {
    auto loop = base::spawn(rt_, alice->sync(s, callback));
    ASSERT_TRUE(base::testing::block_on(rt_, loop.join()));
    responses = 0;
  }
  auto uploads = hs_->requests_to("POST", "/_matrix/client/v3/user/.*/filter");
  ASSERT_EQ(uploads.size(), 1u);
  auto id = run(alice->upload_filter(*s.filter));
  ASSERT_TRUE(id);
  for (const auto& r : hs_->requests_to("GET", "/_matrix/client/v3/sync")) {
    EXPECT_EQ(r.params.find("filter")->second, *id);
  }
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/sync").size(), 4u);
  // A one-off sync sends its filter inline.
  ASSERT_TRUE(run(alice->sync_once(s)));
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/sync").back().params.find("filter")->second,
            s.filter->to_string());
}

TEST_F(ClientTest, OneMemberIsFoundWithoutASyncAndSyncedMembersAnswerFromTheStore) {
  auto alice = login("alice", "pw-a");
  auto bob = login("bob", "pw-b");
  auto room = run(alice->create_room(Value::object({{"name", "Plans"}})));
  ASSERT_TRUE(room);
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(*bob->user_id()))));
  ASSERT_TRUE(run(bob->join_room(*room)));
  const std::string state_path = "/_matrix/client/v3/rooms/.*/state/m.room.member/.*";

  EXPECT_FALSE(alice->members_synced(testkit::room_id(*room)));
  auto fetched = run(alice->member(testkit::room_id(*room), testkit::user_id(*bob->user_id())));
  ASSERT_TRUE(fetched) << fetched.error().full_message();
  ASSERT_TRUE(*fetched);
  EXPECT_EQ((*fetched)->content_str("membership"), "join");
  EXPECT_EQ((*fetched)->state_key(), *bob->user_id());
  EXPECT_EQ(hs_->requests_to("GET", state_path).size(), 1u);
  auto stranger =
      run(alice->member(testkit::room_id(*room), testkit::user_id("@nobody:localhost")));
  ASSERT_TRUE(stranger) << stranger.error().full_message();
  EXPECT_FALSE(*stranger);
  EXPECT_EQ(hs_->requests_to("GET", state_path).size(), 2u);

  ASSERT_TRUE(run(alice->sync_members(testkit::room_id(*room))));
  EXPECT_TRUE(alice->members_synced(testkit::room_id(*room)));
  EXPECT_TRUE(*run(alice->member(testkit::room_id(*room), testkit::user_id(*bob->user_id()))));
  EXPECT_FALSE(*run(alice->member(testkit::room_id(*room), testkit::user_id("@nobody:localhost"))));
  EXPECT_EQ(hs_->requests_to("GET", state_path).size(), 2u);
  static_assert(!std::is_convertible_v<std::string, UserId>);
  EXPECT_FALSE(UserId::parse("not a user id"));
}

TEST_F(ClientTest, AccountAnswersAreReadAsRecords) {
  auto alice = login("alice", "pw-a");
  auto who = run(alice->whoami());
  ASSERT_TRUE(who) << who.error().full_message();
  EXPECT_EQ(who->user_id, alice->session()->user_id);
  EXPECT_EQ(who->device_id, alice->session()->device_id);
  EXPECT_FALSE(who->is_guest);

  ASSERT_TRUE(run(alice->set_display_name("Alice A")));
  auto profile = run(alice->get_profile(testkit::user_id(*alice->user_id())));
  ASSERT_TRUE(profile) << profile.error().full_message();
  EXPECT_EQ(profile->displayname, "Alice A");
  EXPECT_FALSE(profile->avatar_url);

  auto devices = run(alice->devices());
  ASSERT_TRUE(devices) << devices.error().full_message();
  bool found = false;
  for (const auto& d : *devices) found = found || d.device_id == alice->session()->device_id;
  EXPECT_TRUE(found);

  auto uploaded = run(alice->upload("text/plain", "hello", "a.txt"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  EXPECT_TRUE(uploaded->content_uri.starts_with("mxc://"));

  auto room = run(alice->create_room(Value::object({{"room_alias_name", "plans"}})));
  ASSERT_TRUE(room);
  auto alias = run(alice->resolve_alias_servers("#plans:" + hs_->server_name()));
  ASSERT_TRUE(alias) << alias.error().full_message();
  EXPECT_EQ(alias->room_id, *room);

  // An answer without a field the client needs is an error, not an empty value.
  hs_->fail("POST", "/_matrix/client/v3/createRoom",
            testkit::Fault::respond(200, R"({"room":"!x:localhost"})"));
  auto bad = run(alice->create_room(Value::empty_object()));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Deserialization);
}

TEST_F(ClientTest, TheSyncLoopReportsARestartAndGoesOn) {
  auto alice = login("alice", "pw-a");
  ASSERT_TRUE(run(alice->sync_once(quick())));
  std::vector<bool> results;
  std::vector<std::string> errors;
  SyncSettings s;
  s.timeout = std::chrono::milliseconds(20'000);
  auto loop = base::spawn(
      rt_,
      alice->sync(s, [&](const std::expected<SyncResult, Error>& r) -> base::Task<LoopControl> {
        if (!r) errors.push_back(r.error().full_message());
        results.push_back(r.has_value());
        bool recovered = results.size() >= 2 && results.back();
        if (recovered || results.size() >= 100) co_return LoopControl::Stop;
        co_return LoopControl::Continue;
      }));
  // The long poll is in flight; restart the server under it.
  ASSERT_TRUE(
      hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 2, std::chrono::seconds(10)));
  ASSERT_TRUE(hs_->restart());
  // Something to wake the next long poll.
  std::string user = *alice->user_id();
  std::thread waker([&, user] {
    hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 3, std::chrono::seconds(10));
    (void)hs_->create_room(user, Value::object({{"name", "wake"}}));
  });
  auto joined = base::testing::block_on(rt_, loop.join());
  waker.join();
  ASSERT_TRUE(joined);
  ASSERT_GE(results.size(), 2u);
  EXPECT_FALSE(results[0]);
  // The cut long poll reaches the callback as an error, and the loop goes on to a successful
  // request once the server listens again.
  std::string all_errors;
  for (const auto& e : errors) all_errors += "[" + e + "] ";
  EXPECT_TRUE(results.back()) << all_errors;
}

}  // namespace
}  // namespace mxc
