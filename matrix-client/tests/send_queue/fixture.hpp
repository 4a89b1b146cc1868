// A homeserver on loopback, a signed-in client whose send queue runs on a virtual clock, and
// helpers to follow the queue's updates and read what reached the room. The members are defined
// once, in fixture.cpp.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace mxc::send_queue_test {

using base::json::Value;

inline const std::string kSendPath = "/_matrix/client/v3/rooms/.*/send/.*";

Value text(const std::string& body);
store::RawKey test_key(std::uint8_t seed);

// One event of the room as the sending device sees it.
struct RoomEvent {
  std::string event_id;
  std::string type;
  Value content;
  std::string transaction_id;  // empty when the event is not this device's
};

class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  SendQueueOptions options();

  // A client on the stored queue in dir_, signed in (a new device) or restoring `session`.
  std::shared_ptr<Client> open_client(std::optional<Session> session = {},
                                      std::function<void(SendQueue&)> before_start = {});

  // Signs in with the room's queue disabled, so that what a test queues waits.
  void start(bool room_enabled = true);

  // The same store and device after the process ended.
  void restart(bool room_enabled = true);

  SendQueue& queue() { return client_->send_queue(); }

  SendHandle send(const std::string& body);

  // The next update; fails the test after a generous real-time guard.
  std::expected<SendQueueUpdate, base::broadcast::RecvError> next();

  // Skips updates until one of type U comes (upload progress and retries pass by).
  template <class U>
  U next_of() {
    for (int i = 0; i < 200; ++i) {
      auto u = next();
      if (!u) return U{};
      if (auto* hit = std::get_if<U>(&u->update)) return *hit;
      EXPECT_TRUE(passes_by(*u)) << "unexpected update " << u->update.index();
    }
    ADD_FAILURE() << "the update never came";
    return U{};
  }

  // Waits (in real time, bounded) until the queue sleeps on the virtual clock; the delay asked.
  std::chrono::milliseconds wait_for_backoff();

  // Lets virtual time pass whenever the queue waits, until a request is sent; the waits it asked
  // for, and the SentEvent (none after a generous real-time guard).
  std::pair<std::vector<std::chrono::milliseconds>, std::optional<SentEvent>> drive_until_sent();

  // The room's events as this device sees them, oldest first.
  std::vector<RoomEvent> room_events();

  std::vector<std::string> bodies();

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::size_t capacity_ = 256;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser alice_;
  RoomId room_ = *RoomId::parse("!placeholder:localhost");
  std::filesystem::path dir_;
  std::shared_ptr<Client> client_;
  // The store under client_'s queue.
  std::shared_ptr<store::SendQueueStore> queue_store_;
  std::optional<base::broadcast::Receiver<SendQueueUpdate>> updates_;

 private:
  // Upload progress, retries and new local events, which next_of passes by.
  static bool passes_by(const SendQueueUpdate& u);
};

}  // namespace mxc::send_queue_test
