// Sync listeners for one room: called only with the responses that carry their room, while the
// response is stored, those of different rooms side by side, and all of them before sync_once
// returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "client_events_fixture.hpp"

namespace mxc::client_events_testing {
namespace {

class RoomListenersTest : public ClientEventsTest {
 protected:
  void SetUp() override {
    ClientEventsTest::SetUp();
    if (HasFatalFailure()) return;
    auto other = run(alice_->create_room(Value::object({{"name", "Other"}})));
    ASSERT_TRUE(other) << other.error().full_message();
    other_ = *RoomId::parse(*other);
    sync(*alice_);
  }

  void send_to(const RoomId& room, const std::string& body) {
    auto id = run(alice_->send_raw(room, "m.room.message", text(body)));
    ASSERT_TRUE(id) << id.error().full_message();
  }

  RoomId other_;
};

TEST_F(RoomListenersTest, ARoomsListenersHearOnlyTheResponsesThatCarryItInTheOrderAdded) {
  std::mutex mu;
  std::vector<std::string> heard;
  auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    heard.push_back(std::move(what));
  };
  auto first = alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResponse& r) {
    note("first " + std::to_string(r.rooms.join.at(room_id_.str()).timeline.events.size()));
    // Heard while the response is stored: the room's topic in it is not the room's yet.
    note("topic " + alice_->room(room_id_)->topic.value_or("none"));
  });
  alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResponse&) { note("second"); });
  alice_->add_room_sync_listener(other_.str(), [&](const SyncResponse&) { note("other"); });

  ASSERT_TRUE(
      run(alice_->send_state_event(room_id_, "m.room.topic", Value::object({{"topic", "Plans"}}))));
  send(*alice_, text("one"));
  sync(*alice_);
  // Both ran, in the order they were added, before the sync returned; the other room's
  // listener heard nothing of a response without its room.
  EXPECT_EQ(heard, (Ids{"first 2", "topic none", "second"}));
  EXPECT_EQ(alice_->room(room_id_)->topic, "Plans");

  heard.clear();
  alice_->remove_sync_listener(first);
  // A listener added while a response is applied hears it after that: here, one added by a
  // listener of the same response.
  bool added = false;
  alice_->add_room_sync_listener(other_.str(), [&](const SyncResponse&) {
    if (added) return;
    added = true;
    alice_->add_room_sync_listener(other_.str(), [&](const SyncResponse&) { note("late"); });
  });
  send_to(other_, "two");
  send(*alice_, text("three"));
  sync(*alice_);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Ids{"late", "other", "second"}));
}

TEST_F(RoomListenersTest, TheListenersOfDifferentRoomsRunSideBySide) {
  // Each listener waits for the other's: one after the other, the first would wait in vain.
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool met = true;
  auto meet = [&](const SyncResponse&) {
    std::unique_lock lock(mu);
    ++inside;
    cv.notify_all();
    // Only a guard against a hang: a sequential call fails the test after it.
    met &= cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 2; });
  };
  alice_->add_room_sync_listener(room_id_.str(), meet);
  alice_->add_room_sync_listener(other_.str(), meet);
  send(*alice_, text("here"));
  send_to(other_, "there");
  sync(*alice_);
  EXPECT_EQ(inside, 2);
  EXPECT_TRUE(met);
}

// A listener that throws on its thread costs nothing but itself: the room's other listener and
// the other room's run, the response is stored, and the next sync goes on as usual.
TEST_F(RoomListenersTest, AListenerThatThrowsCostsNeitherTheResponseNorTheProcess) {
  std::atomic<int> heard_here{0}, heard_after{0}, heard_other{0};
  alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResponse&) {
    ++heard_here;
    throw std::runtime_error("listener failed");
  });
  alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResponse&) { ++heard_after; });
  alice_->add_room_sync_listener(other_.str(), [&](const SyncResponse&) { ++heard_other; });
  ASSERT_TRUE(
      run(alice_->send_state_event(room_id_, "m.room.topic", Value::object({{"topic", "Plans"}}))));
  send_to(other_, "two");
  sync(*alice_);
  EXPECT_EQ(heard_here, 1);
  EXPECT_EQ(heard_after, 1);
  EXPECT_EQ(heard_other, 1);
  EXPECT_EQ(alice_->room(room_id_)->topic, "Plans");

  send_to(other_, "three");
  sync(*alice_);
  EXPECT_EQ(heard_other, 2);
}

}  // namespace
}  // namespace mxc::client_events_testing
