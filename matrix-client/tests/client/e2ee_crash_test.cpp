// Crash safety of the crypto store: a client process is killed (SIGKILL) while it uploads its
// keys, and while it receives room keys; after a restart from the same store every key is
// there and no one-time key id is given to a second key.
//
// The killed client is this test program run again (fork + exec) in the child mode below, so
// that it is a fresh process with threads of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2ee_helpers.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace {

using base::json::Value;

constexpr const char* kChildEnv = "MXC_E2EE_CRASH_CHILD";

using e2ee_test::open_client;

// The child: restores the session from the environment and syncs until it is killed.
TEST(E2eeCrashChild, Run) {
  const char* spec = std::getenv(kChildEnv);
  if (spec == nullptr) GTEST_SKIP() << "runs only as the child of a crash test";
  auto v = base::json::parse(spec);
  ASSERT_TRUE(v);
  auto get = [&](const char* k) { return v->find(k)->as_string()->str(); };
  base::Runtime rt;
  auto client = open_client(rt, get("url"), get("folder"));
  ASSERT_TRUE(client);
  api::Session session{get("user_id"), get("device_id"), get("access_token"), std::nullopt};
  auto restored = base::testing::block_on(rt, client->restore_session(session));
  ASSERT_TRUE(restored) << restored.error().full_message();
  for (;;) {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(200);
    (void)base::testing::block_on(rt, client->sync_once(s));
  }
}

class E2eeCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start();
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
    auto bob = hs_->register_user("bob", "pw-b");
    ASSERT_TRUE(bob);
    bob_ = *bob;
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  pid_t start_child() {
    Value spec = Value::object({{"url", hs_->base_url()},
                                {"folder", (dir_ / "bob").string()},
                                {"user_id", bob_.user_id},
                                {"device_id", bob_.device_id},
                                {"access_token", bob_.access_token}});
    std::string env = spec.to_string();
    pid_t pid = fork();
    if (pid == 0) {
      setenv(kChildEnv, env.c_str(), 1);
      execl("/proc/self/exe", "e2ee-crash-child", "--gtest_filter=E2eeCrashChild.Run",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void kill_child(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }

  // Bob's client in this process, from the store the child used.
  std::shared_ptr<Client> bob_here() {
    auto c = open_client(rt_, hs_->base_url(), dir_ / "bob");
    api::Session s{bob_.user_id, bob_.device_id, bob_.access_token, std::nullopt};
    auto r = run(c->restore_session(s));
    EXPECT_TRUE(r) << r.error().full_message();
    return c;
  }
  SyncResult sync(const std::shared_ptr<Client>& c) { return e2ee_test::sync_now(rt_, c); }
  std::shared_ptr<Client> alice() {
    auto c = open_client(rt_, hs_->base_url(), dir_ / "alice");
    auto s = run(c->login_password("alice", "pw-a"));
    EXPECT_TRUE(s) << s.error().full_message();
    return c;
  }

  // The one-time keys of each upload body: id -> key.
  std::map<std::string, std::string> uploaded_keys(std::vector<std::string>& clashes) {
    std::map<std::string, std::string> keys;
    for (const auto& req : hs_->requests_to("POST", "/_matrix/client/v3/keys/upload")) {
      auto body = base::json::parse(req.body);
      if (!body || !body->find("one_time_keys")) continue;
      for (const auto& k : *body->find("one_time_keys")->as_object()) {
        std::string key = k.value.find("key") ? *k.value.find("key")->as_string() : "";
        auto [it, fresh] = keys.emplace(k.key, key);
        if (!fresh && it->second != key) clashes.push_back(k.key);
      }
    }
    return keys;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser bob_;
  testkit::TempDir dir_{"mxc-e2ee-crash"};
};

TEST_F(E2eeCrashTest, KilledDuringKeyUploadReusesNoOneTimeKey) {
  // The upload reaches the server, which holds it; the client dies waiting for the answer.
  hs_->delay("POST", "/_matrix/client/v3/keys/upload", std::chrono::milliseconds(1500));
  std::uint64_t before = hs_->stream_position();
  pid_t child = start_child();
  ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/keys/upload", 1,
                                     std::chrono::seconds(60)));
  kill_child(child);
  // The held upload is applied after all (the device keys move the stream on).
  ASSERT_TRUE(hs_->wait_for_stream_position(before, std::chrono::seconds(10)));
  hs_->clear_faults();

  auto bob = bob_here();
  std::vector<std::string> clashes;
  auto keys = uploaded_keys(clashes);
  EXPECT_TRUE(clashes.empty()) << clashes.front();
  EXPECT_GE(keys.size(), 50u);
  EXPECT_GE(hs_->requests_to("POST", "/_matrix/client/v3/keys/upload").size(), 2u);

  // The keys on the server are the restarted device's own: Alice reaches it over Olm.
  auto a = alice();
  auto devices = run(a->user_devices(testkit::user_id(bob_.user_id)));
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].curve25519, bob->identity_keys()->first);
  Value body = Value::object(
      {{"name", "after crash"},
       {"invite", Value::array({bob_.user_id})},
       {"initial_state",
        Value::array({Value::object(
            {{"type", "m.room.encryption"},
             {"state_key", ""},
             {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}});
  auto room = run(a->create_room(body));
  ASSERT_TRUE(room);
  sync(bob);
  ASSERT_TRUE(run(bob->join_room(*room)));
  sync(a);
  auto enc = run(a->encrypt_room_event(testkit::room_id(*room), "m.room.message",
                                       Value::object({{"body", "ok?"}})));
  ASSERT_TRUE(enc) << enc.error().full_message();
  auto id = run(a->send_raw(testkit::room_id(*room), enc->type, enc->content));
  ASSERT_TRUE(id);
  SyncResult r = sync(bob);
  bool read = false;
  for (const auto& e : r.response.rooms.join[*room].timeline.events) {
    read = read || (e.event_id() == *id && e.content_str("body") == "ok?");
  }
  EXPECT_TRUE(read);
}

TEST_F(E2eeCrashTest, KilledWhileReceivingRoomKeysLosesNone) {
  auto a = alice();
  // Every message gets a session of its own, so that every message brings a room key.
  Value body = Value::object(
      {{"name", "keys"},
       {"invite", Value::array({bob_.user_id})},
       {"initial_state", Value::array({Value::object(
                             {{"type", "m.room.encryption"},
                              {"state_key", ""},
                              {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                                                         {"rotation_period_msgs", 1}})}})})}});
  auto room = run(a->create_room(body));
  ASSERT_TRUE(room);
  {
    auto bob = bob_here();
    sync(bob);
    ASSERT_TRUE(run(bob->join_room(*room)));
    sync(bob);
    run(bob->pause());
  }
  sync(a);

  struct Sent {
    std::string id;
    Value content;
  };
  std::vector<Sent> sent;
  auto send_some = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto enc =
          run(a->encrypt_room_event(testkit::room_id(*room), "m.room.message",
                                    Value::object({{"body", "m" + std::to_string(sent.size())}})));
      ASSERT_TRUE(enc) << enc.error().full_message();
      auto id = run(a->send_raw(testkit::room_id(*room), enc->type, enc->content));
      ASSERT_TRUE(id);
      sent.push_back({*id, enc->content});
    }
  };
  // Kills at different points of the child's work on its syncs.
  for (int delay_ms : {0, 3, 10, 30, 80}) {
    send_some(4);
    hs_->clear_requests();
    pid_t child = start_child();
    ASSERT_TRUE(
        hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill_child(child);
  }

  auto bob = bob_here();
  for (int i = 0; i < 3; ++i) sync(bob);
  for (const auto& s : sent) {
    Event e(Value::object({{"event_id", s.id},
                           {"sender", *a->user_id()},
                           {"room_id", *room},
                           {"type", "m.room.encrypted"},
                           {"origin_server_ts", 1},
                           {"content", s.content}}));
    auto d = run(bob->decrypt_room_event(testkit::room_id(*room), e));
    ASSERT_TRUE(d) << s.id << ": " << d.error().full_message();
  }
  std::vector<std::string> clashes;
  uploaded_keys(clashes);
  EXPECT_TRUE(clashes.empty());
}

}  // namespace
}  // namespace mxc
