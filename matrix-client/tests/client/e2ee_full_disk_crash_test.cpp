// A client process killed (SIGKILL) while its state store holds sync responses back on a full
// disk: once space is freed and the client starts again on the same store folder, every room key
// of those responses is there and every message decrypts. The homeserver drops a device's
// to-device messages once a sync's `since` shows it has them, so a token sent before its
// response is stored would lose them for good.
//
// The client is this test program run again in the child mode below; its disk is full as SQLite
// sees one (the store file may not grow by a page).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime/testing.hpp"
#include "base/sqlite/database.hpp"
#include "e2ee_helpers.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/state_store.hpp"
#include "testkit/child_process.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace {

using base::json::Value;

constexpr const char* kSpecEnv = "MXC_FULL_DISK_CHILD";
constexpr const char* kFdEnv = "MXC_FULL_DISK_FD";

// Whether the store file may grow: no (SQLite's own "database or disk is full" on the next page
// it needs), or yes again.
std::expected<void, Error> fill_disk(store::StateStore& store, bool full) {
  return store.with_connection([full](base::sqlite::Database& db,
                                      StoreCipherSession*) -> std::expected<void, Error> {
    if (auto r = db.exec(full ? "PRAGMA max_page_count = 1" : "PRAGMA max_page_count = 1073741823");
        !r) {
      return std::unexpected(Error::make(ErrorKind::Store, r.error().message));
    }
    return {};
  });
}

// The child: restores the session on a full disk and syncs, as the sync loop does (a pause after
// a failure), reporting "full <n>" for its n-th sync that failed on the full disk. With
// "free_after" it frees space after that many such failures and reports "synced" for each sync
// that succeeds after. Ends when killed, or after a bound (a disk that never filled).
TEST(E2eeFullDiskChild, DISABLED_SyncOnAFullDisk) {
  const char* spec = std::getenv(kSpecEnv);
  const char* fd_text = std::getenv(kFdEnv);
  ASSERT_TRUE(spec && fd_text);
  const int fd = std::atoi(fd_text);
  auto v = base::json::parse(spec);
  ASSERT_TRUE(v);
  auto get = [&](const char* k) { return v->find(k)->as_string()->str(); };
  const int free_after = std::atoi(get("free_after").c_str());
  base::Runtime rt;
  auto client = e2ee_test::open_client(rt, get("url"), get("folder"));
  ASSERT_TRUE(client);
  api::Session session{get("user_id"), get("device_id"), get("access_token"), std::nullopt};
  auto restored = base::testing::block_on(rt, client->restore_session(session));
  ASSERT_TRUE(restored) << restored.error().full_message();
  auto full = fill_disk(*client->state_store(), true);
  ASSERT_TRUE(full) << full.error().full_message();
  int failures = 0;
  for (int i = 0; i < 200; ++i) {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(100);
    auto r = base::testing::block_on(rt, client->sync_once(s));
    if (r) {
      if (free_after > 0 && failures >= free_after) testkit::report_to_parent(fd, "synced\n");
      continue;
    }
    std::cout << "sync failed: " << r.error().full_message() << std::endl;
    if (r.error().find(ErrorKind::StoreFull)) {
      ++failures;
      testkit::report_to_parent(fd, "full " + std::to_string(failures) + "\n");
      if (failures == free_after) {
        auto room = fill_disk(*client->state_store(), false);
        ASSERT_TRUE(room) << room.error().full_message();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class E2eeFullDiskCrashTest : public ::testing::Test {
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

  // Bob's client in this process, from the store folder the children used.
  std::shared_ptr<Client> bob_here() {
    auto c = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "bob");
    api::Session s{bob_.user_id, bob_.device_id, bob_.access_token, std::nullopt};
    auto r = run(c->restore_session(s));
    EXPECT_TRUE(r) << r.error().full_message();
    return c;
  }

  std::unique_ptr<testkit::ChildProcess> start_child(int free_after, int round) {
    Value spec = Value::object({{"url", hs_->base_url()},
                                {"folder", (dir_ / "bob").string()},
                                {"user_id", bob_.user_id},
                                {"device_id", bob_.device_id},
                                {"access_token", bob_.access_token},
                                {"free_after", std::to_string(free_after)}});
    return std::make_unique<testkit::ChildProcess>(
        "E2eeFullDiskChild.DISABLED_SyncOnAFullDisk",
        std::map<std::string, std::string>{{kSpecEnv, spec.to_string()}}, kFdEnv,
        dir_ / ("child-" + std::to_string(round) + ".log"));
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser bob_;
  testkit::TempDir dir_{"mxc-e2ee-full-disk"};
};

TEST_F(E2eeFullDiskCrashTest, KilledWhileResponsesAreHeldByAFullDiskLosesNoRoomKey) {
  auto alice = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "alice");
  ASSERT_TRUE(alice);
  ASSERT_TRUE(run(alice->login_password("alice", "pw-a")));
  // A new session every second message: two room keys a round.
  Value body = Value::object(
      {{"name", "full disk"},
       {"invite", Value::array({bob_.user_id})},
       {"initial_state", Value::array({Value::object(
                             {{"type", "m.room.encryption"},
                              {"state_key", ""},
                              {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                                                         {"rotation_period_msgs", 2}})}})})}});
  auto room = run(alice->create_room(body));
  ASSERT_TRUE(room);
  {
    auto bob = bob_here();
    e2ee_test::sync_now(rt_, bob);
    ASSERT_TRUE(run(bob->join_room(*room)));
    e2ee_test::sync_now(rt_, bob);
    run(bob->pause());
  }
  e2ee_test::sync_now(rt_, alice);

  struct Sent {
    std::string id;
    Value content;
  };
  std::vector<Sent> sent;
  // Each round: alice sends 4 messages and a state event larger than any room the store file has
  // left, so that the response bringing them cannot be stored; bob's process syncs on the full
  // disk and is killed after `kill_after` failed syncs, or, with `free_after`, once space was
  // freed in it after that many and it synced again.
  struct Round {
    int kill_after;
    int free_after;
  };
  const std::vector<Round> rounds = {{1, 0}, {3, 0}, {0, 2}, {1, 0}, {2, 0}};
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto note = run(alice->send_state_event(
        testkit::room_id(*room), "org.example.notes",
        Value::object({{"text", std::string(48 * 1024, char('a' + round))}}),
        "round " + std::to_string(round)));
    ASSERT_TRUE(note) << note.error().full_message();
    for (int i = 0; i < 4; ++i) {
      auto enc = run(
          alice->encrypt_room_event(testkit::room_id(*room), "m.room.message",
                                    Value::object({{"body", "m" + std::to_string(sent.size())}})));
      ASSERT_TRUE(enc) << enc.error().full_message();
      auto id = run(alice->send_raw(testkit::room_id(*room), enc->type, enc->content));
      ASSERT_TRUE(id);
      sent.push_back({*id, enc->content});
    }
    auto child = start_child(rounds[round].free_after, static_cast<int>(round));
    ASSERT_TRUE(child->started());
    const std::string until = rounds[round].free_after > 0
                                  ? std::string("synced")
                                  : "full " + std::to_string(rounds[round].kill_after);
    for (;;) {
      auto line = child->line();
      ASSERT_TRUE(line) << "the child ended early; see "
                        << (dir_ / ("child-" + std::to_string(round) + ".log"));
      if (*line == until) break;
    }
    child->kill();
    const int status = child->wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }

  // Space again, and a restart: every message of every round decrypts.
  auto bob = bob_here();
  for (int i = 0; i < 3; ++i) e2ee_test::sync_now(rt_, bob);
  std::size_t opened = 0;
  for (const auto& s : sent) {
    Event e(Value::object({{"event_id", s.id},
                           {"sender", *alice->user_id()},
                           {"room_id", *room},
                           {"type", "m.room.encrypted"},
                           {"origin_server_ts", 1},
                           {"content", s.content}}));
    auto d = run(bob->decrypt_room_event(testkit::room_id(*room), e));
    EXPECT_TRUE(d) << s.id << ": " << d.error().full_message();
    opened += d ? 1 : 0;
  }
  EXPECT_EQ(opened, sent.size());
}

}  // namespace
}  // namespace mxc
