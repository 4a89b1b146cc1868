// A homeserver on loopback, a signed-in client whose send queue runs on a virtual clock, and
// helpers to follow the queue's updates and read what reached the room.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace mxc::send_queue_test {

using base::json::Value;

inline const std::string kSendPath = "/_matrix/client/v3/rooms/.*/send/.*";

inline Value text(const std::string& body) {
  return Value::object({{"msgtype", "m.text"}, {"body", body}});
}

inline store::RawKey test_key(std::uint8_t seed) {
  store::RawKey k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}

// One event of the room as the sending device sees it.
struct RoomEvent {
  std::string event_id;
  std::string type;
  Value content;
  std::string transaction_id;  // empty when the event is not this device's
};

class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start({});
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    auto alice = hs_->register_user("alice", "pw-a");
    ASSERT_TRUE(alice) << alice.error();
    alice_ = *alice;
    auto room = hs_->create_room(alice_.user_id, Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *RoomId::parse(*room);
    dir_ = std::filesystem::temp_directory_path() /
           ("mxc-send-queue-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    client_.reset();
    std::filesystem::remove_all(dir_);
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  SendQueueOptions options() {
    SendQueueOptions o;
    o.clock = &clock_;
    o.broadcast_capacity = capacity_;
    return o;
  }

  // A client on the stored queue in dir_, signed in (a new device) or restoring `session`.
  std::shared_ptr<Client> open_client(std::optional<Session> session = {},
                                      std::function<void(SendQueue&)> before_start = {}) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(dir_ / "alice", test_key(7));
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      if (!c) co_return nullptr;
      auto queue = store::SendQueueStore::open(dir_ / "alice" / "queue.sqlite3", test_key(9));
      EXPECT_TRUE(queue) << queue.error().full_message();
      (*c)->use_send_queue_store(std::move(*queue), options());
      if (before_start) before_start((*c)->send_queue());
      if (session) {
        auto restoring = (*c)->restore_session(*session);
        auto r = co_await std::move(restoring);
        EXPECT_TRUE(r) << r.error().full_message();
      } else {
        auto logging_in = (*c)->login_password("alice", "pw-a");
        auto r = co_await std::move(logging_in);
        EXPECT_TRUE(r) << r.error().full_message();
      }
      co_return *c;
    }());
  }

  // Signs in with the room's queue disabled, so that what a test queues waits.
  void start(bool room_enabled = true) {
    client_ = open_client({}, [&](SendQueue& q) {
      if (!room_enabled) q.set_room_enabled(room_, false);
    });
    ASSERT_TRUE(client_);
    updates_.emplace(queue().subscribe());
  }

  // The same store and device after the process ended.
  void restart(bool room_enabled = true) {
    auto session = client_->session();
    ASSERT_TRUE(session);
    updates_.reset();
    client_.reset();
    client_ = open_client(*session, [&](SendQueue& q) {
      if (!room_enabled) q.set_room_enabled(room_, false);
      updates_.emplace(q.subscribe());
    });
    ASSERT_TRUE(client_);
  }

  SendQueue& queue() { return client_->send_queue(); }

  SendHandle send(const std::string& body) {
    auto h = run(queue().send(room_, "m.room.message", text(body)));
    EXPECT_TRUE(h) << h.error().full_message();
    return h ? *h : SendHandle{};
  }

  // The next update; fails the test after a generous real-time guard.
  std::expected<SendQueueUpdate, base::broadcast::RecvError> next() {
    auto r = run([&]() -> base::Task<std::expected<SendQueueUpdate, base::broadcast::RecvError>> {
      auto waiting = base::timeout(std::chrono::seconds(20), updates_->recv());
      auto got = co_await std::move(waiting);
      if (!got) co_return std::unexpected(base::broadcast::Closed{});
      co_return std::move(*got);
    }());
    EXPECT_TRUE(r.has_value()) << "no send queue update";
    return r;
  }

  // Skips updates until one of type U comes (upload progress and retries pass by).
  template <class U>
  U next_of() {
    for (int i = 0; i < 200; ++i) {
      auto u = next();
      if (!u) return U{};
      if (auto* hit = std::get_if<U>(&u->update)) return *hit;
      bool passing = std::holds_alternative<MediaUploadProgress>(u->update) ||
                     std::holds_alternative<RetryEvent>(u->update) ||
                     std::holds_alternative<NewLocalEvent>(u->update);
      EXPECT_TRUE(passing) << "unexpected update " << u->update.index();
    }
    ADD_FAILURE() << "the update never came";
    return U{};
  }

  // Waits (in real time, bounded) until the queue sleeps on the virtual clock; the delay asked.
  std::chrono::milliseconds wait_for_backoff() {
    for (int i = 0; i < 20'000 && clock_.sleepers() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(clock_.sleepers(), 0u) << "the queue never waited";
    auto deadline = clock_.next_deadline();
    if (!deadline) return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                 clock_.monotonic_now());
  }

  // Lets virtual time pass whenever the queue waits, until a request is sent; the waits it asked
  // for, and the SentEvent (none after a generous real-time guard).
  std::pair<std::vector<std::chrono::milliseconds>, std::optional<SentEvent>> drive_until_sent() {
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 20'000; ++i) {
      auto u = updates_->try_recv();
      if (u) {
        if (auto* sent = std::get_if<SentEvent>(&u->update)) return {waits, *sent};
        continue;
      }
      if (auto deadline = clock_.next_deadline()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                          clock_.monotonic_now());
        waits.push_back(wait);
        clock_.advance(wait);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "nothing was sent";
    return {waits, std::nullopt};
  }

  // The room's events as this device sees them, oldest first.
  std::vector<RoomEvent> room_events() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    s.since = "";
    s.filter = *base::json::parse(R"({"room":{"timeline":{"limit":1000}}})");
    auto r = run(client_->sync_once(s));
    EXPECT_TRUE(r) << r.error().full_message();
    std::vector<RoomEvent> out;
    if (!r) return out;
    auto it = r->response.rooms.join.find(room_.str());
    if (it == r->response.rooms.join.end()) return out;
    for (const Event& e : it->second.timeline.events) {
      if (e.is_state()) continue;
      RoomEvent ev{std::string(e.event_id().value_or("")), std::string(e.type()), e.content(), {}};
      if (const Value* u = e.unsigned_data()) {
        if (const Value* t = u->find("transaction_id"); t && t->as_string()) {
          ev.transaction_id = *t->as_string();
        }
      }
      out.push_back(std::move(ev));
    }
    return out;
  }

  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& e : room_events()) {
      const Value* b = e.content.find("body");
      out.push_back(b && b->as_string() ? *b->as_string() : "");
    }
    return out;
  }

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::size_t capacity_ = 256;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser alice_;
  RoomId room_ = *RoomId::parse("!placeholder:localhost");
  std::filesystem::path dir_;
  std::shared_ptr<Client> client_;
  std::optional<base::broadcast::Receiver<SendQueueUpdate>> updates_;
};

}  // namespace mxc::send_queue_test
