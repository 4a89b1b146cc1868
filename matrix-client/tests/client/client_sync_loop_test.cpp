#include "client_fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/results.hpp"

namespace mxc {
namespace client_testing {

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
  std::atomic<int> failed{0};
  SyncSettings s;
  s.timeout = std::chrono::milliseconds(20'000);
  auto loop = base::spawn(
      rt_,
      alice->sync(s, [&](const std::expected<SyncResult, Error>& r) -> base::Task<LoopControl> {
        if (!r) {
          errors.push_back(r.error().full_message());
          ++failed;
        }
        results.push_back(r.has_value());
        bool recovered = results.size() >= 2 && results.back();
        if (recovered || results.size() >= 400) co_return LoopControl::Stop;
        // The loop itself retries at once; a caller paces its retries, and so does this one, so
        // that a slow restart on a loaded machine is waited out rather than counted out.
        if (!r) co_await base::sleep(std::chrono::milliseconds(50));
        co_return LoopControl::Continue;
      }));
  // The long poll is in flight; the server goes under it and stays down until the loop has seen
  // the request fail. Were it back at once, the HTTP layer could send the cut request again on a
  // new connection, and nothing would fail.
  ASSERT_TRUE(
      hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 2, std::chrono::seconds(10)));
  hs_->stop();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (failed.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(failed.load(), 0) << "the cut long poll never reached the callback";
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

}  // namespace client_testing
}  // namespace mxc
