// A client process killed (SIGKILL) while its state store holds sync responses back on a full
// disk: once space is freed and the client starts again on the same store folder, every room key
// of those responses is there and every message decrypts. The homeserver drops a device's
// to-device messages once a sync's `since` shows it has them, so a token sent before its
// response is stored would lose them for good. A sender in the same plight sends nothing whose
// crypto state only its memory holds: after the restart no message index is used twice.
//
// The client is this test program run again in one of the child modes below; its disk is full
// as SQLite sees one (the store file may not grow by a page).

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
// it needs, the free pages it has left taken first), or yes again.
std::expected<void, Error> fill_disk(store::StateStore& store, bool full) {
  return store.with_connection(
      [full](base::sqlite::Database& db, StoreCipherSession*) -> std::expected<void, Error> {
        if (auto r = db.exec(full ? "CREATE TABLE IF NOT EXISTS test_disk_filler (b BLOB);"
                                    "PRAGMA max_page_count = 1"
                                  : "PRAGMA max_page_count = 1073741823");
            !r) {
          return std::unexpected(Error::make(ErrorKind::Store, r.error().message));
        }
        for (int i = 0; full && i < 100'000; ++i) {
          if (!db.exec("INSERT INTO test_disk_filler VALUES (zeroblob(1024))")) break;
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

// The child for a sender: restores the session on a full disk, syncs until a response is held
// back, then encrypts and sends one message; reports "sent <event id> <content>" or
// "refused <error>", and waits to be killed.
TEST(E2eeFullDiskChild, DISABLED_SendOnAFullDisk) {
  const char* spec = std::getenv(kSpecEnv);
  const char* fd_text = std::getenv(kFdEnv);
  ASSERT_TRUE(spec && fd_text);
  const int fd = std::atoi(fd_text);
  auto v = base::json::parse(spec);
  ASSERT_TRUE(v);
  auto get = [&](const char* k) { return v->find(k)->as_string()->str(); };
  base::Runtime rt;
  auto client = e2ee_test::open_client(rt, get("url"), get("folder"));
  ASSERT_TRUE(client);
  api::Session session{get("user_id"), get("device_id"), get("access_token"), std::nullopt};
  auto restored = base::testing::block_on(rt, client->restore_session(session));
  ASSERT_TRUE(restored) << restored.error().full_message();
  auto full = fill_disk(*client->state_store(), true);
  ASSERT_TRUE(full) << full.error().full_message();
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200) << "no response was held back";
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(100);
    auto r = base::testing::block_on(rt, client->sync_once(s));
    if (!r && r.error().find(ErrorKind::StoreFull)) break;
  }
  const auto room = testkit::room_id(get("room"));
  auto enc = base::testing::block_on(
      rt, client->encrypt_room_event(room, "m.room.message", Value::object({{"body", "held"}})));
  if (!enc) {
    testkit::report_to_parent(fd, "refused " + enc.error().full_message().substr(0, 200) + "\n");
  } else {
    auto id = base::testing::block_on(rt, client->send_raw(room, enc->type, enc->content));
    ASSERT_TRUE(id) << id.error().full_message();
    testkit::report_to_parent(fd, "sent " + *id + " " + enc->content.to_string() + "\n");
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

class E2eeFullDiskCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start();
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    auto alice = hs_->register_user("alice", "pw-a");
    ASSERT_TRUE(alice);
    alice_ = *alice;
    auto bob = hs_->register_user("bob", "pw-b");
    ASSERT_TRUE(bob);
    bob_ = *bob;
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  // The user's device in this process, from the store folder its children used.
  std::shared_ptr<Client> here(const testkit::HomeserverUser& user, const std::string& folder) {
    auto c = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / folder);
    api::Session s{user.user_id, user.device_id, user.access_token, std::nullopt};
    auto r = run(c->restore_session(s));
    EXPECT_TRUE(r) << r.error().full_message();
    return c;
  }
  std::shared_ptr<Client> bob_here() { return here(bob_, "bob"); }

  // The user's device in a child process running `mode` with `settings`.
  std::unique_ptr<testkit::ChildProcess> start_child(const std::string& mode,
                                                     const testkit::HomeserverUser& user,
                                                     const std::string& folder, Value settings,
                                                     int round) {
    Value spec = std::move(settings);
    spec.set("url", hs_->base_url());
    spec.set("folder", (dir_ / folder).string());
    spec.set("user_id", user.user_id);
    spec.set("device_id", user.device_id);
    spec.set("access_token", user.access_token);
    return std::make_unique<testkit::ChildProcess>(
        "E2eeFullDiskChild.DISABLED_" + mode,
        std::map<std::string, std::string>{{kSpecEnv, spec.to_string()}}, kFdEnv,
        dir_ / ("child-" + std::to_string(round) + ".log"));
  }

  static Event raw(const std::string& id, const std::string& sender, const std::string& room,
                   const Value& content) {
    return Event(Value::object({{"event_id", id},
                                {"sender", sender},
                                {"room_id", room},
                                {"type", "m.room.encrypted"},
                                {"origin_server_ts", 1},
                                {"content", content}}));
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser alice_, bob_;
  testkit::TempDir dir_{"mxc-e2ee-full-disk"};
};

TEST_F(E2eeFullDiskCrashTest, KilledWhileResponsesAreHeldByAFullDiskLosesNoRoomKey) {
  auto alice = here(alice_, "alice");
  ASSERT_TRUE(alice);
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
    auto child =
        start_child("SyncOnAFullDisk", bob_, "bob",
                    Value::object({{"free_after", std::to_string(rounds[round].free_after)}}),
                    static_cast<int>(round));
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
    auto d = run(bob->decrypt_room_event(testkit::room_id(*room),
                                         raw(s.id, *alice->user_id(), *room, s.content)));
    EXPECT_TRUE(d) << s.id << ": " << d.error().full_message();
    opened += d ? 1 : 0;
  }
  EXPECT_EQ(opened, sent.size());
}

// Alice's device gets a response it cannot store, then encrypts a message: it is not sent while
// the room session's new index lives only in memory, so that after a crash and a restart no index
// goes to a second message (which bob would refuse as a replay).
TEST_F(E2eeFullDiskCrashTest,
       AMessageEncryptedWhileResponsesAreHeldIsNotSentBeforeItsIndexIsStored) {
  struct Sent {
    std::string id;
    Value content;
  };
  std::vector<Sent> sent;
  std::string room;
  {
    auto alice = here(alice_, "alice");
    auto made = run(alice->create_room(Value::object(
        {{"name", "sender on a full disk"},
         {"invite", Value::array({bob_.user_id})},
         {"power_level_content_override", Value::object({{"state_default", 0}})},
         {"initial_state",
          Value::array({Value::object(
              {{"type", "m.room.encryption"},
               {"state_key", ""},
               {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}})));
    ASSERT_TRUE(made);
    room = *made;
    auto bob = bob_here();
    e2ee_test::sync_now(rt_, bob);
    ASSERT_TRUE(run(bob->join_room(room)));
    e2ee_test::sync_now(rt_, alice);
    // The room session is made and shared with bob, and its next index stored.
    auto first = run(alice->encrypt_room_event(testkit::room_id(room), "m.room.message",
                                               Value::object({{"body", "first"}})));
    ASSERT_TRUE(first) << first.error().full_message();
    auto first_id = run(alice->send_raw(testkit::room_id(room), first->type, first->content));
    ASSERT_TRUE(first_id);
    sent.push_back({*first_id, first->content});
    run(alice->pause());
    // A state event larger than any room alice's store file has left.
    auto note = run(bob->send_state_event(testkit::room_id(room), "org.example.notes",
                                          Value::object({{"text", std::string(48 * 1024, 'n')}})));
    ASSERT_TRUE(note) << note.error().full_message();
    run(bob->pause());
  }
  {
    auto child =
        start_child("SendOnAFullDisk", alice_, "alice", Value::object({{"room", room}}), 0);
    ASSERT_TRUE(child->started());
    auto line = child->line();
    ASSERT_TRUE(line) << "the child ended early; see " << (dir_ / "child-0.log");
    if (line->starts_with("sent ")) {
      const std::size_t space = line->find(' ', 5);
      auto content = base::json::parse(line->substr(space + 1));
      ASSERT_TRUE(content);
      sent.push_back({line->substr(5, space - 5), *content});
    } else {
      EXPECT_NE(line->find("database or disk is full"), std::string::npos) << *line;
    }
    child->kill();
    const int status = child->wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }
  // Space again, and a restart: alice sends on, bob reads every message she sent.
  auto alice = here(alice_, "alice");
  e2ee_test::sync_now(rt_, alice);
  for (const char* text : {"after 1", "after 2"}) {
    auto enc = run(alice->encrypt_room_event(testkit::room_id(room), "m.room.message",
                                             Value::object({{"body", text}})));
    ASSERT_TRUE(enc) << enc.error().full_message();
    auto id = run(alice->send_raw(testkit::room_id(room), enc->type, enc->content));
    ASSERT_TRUE(id);
    sent.push_back({*id, enc->content});
  }
  auto bob = bob_here();
  e2ee_test::sync_now(rt_, bob);
  for (const auto& s : sent) {
    auto d = run(bob->decrypt_room_event(testkit::room_id(room),
                                         raw(s.id, alice_.user_id, room, s.content)));
    EXPECT_TRUE(d) << s.id << ": " << d.error().full_message();
  }
}

}  // namespace
}  // namespace mxc
