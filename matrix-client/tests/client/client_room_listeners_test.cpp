// Sync listeners for one room: called only with the responses that carry their room, those of
// different rooms side by side, and all of them before sync_once returns.
#include <chrono>
#include <condition_variable>
#include <mutex>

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
  auto first = alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResult& r) {
    note("first " + std::to_string(r.response.rooms.join.at(room_id_.str()).timeline.events.size()));
  });
  alice_->add_room_sync_listener(room_id_.str(), [&](const SyncResult&) { note("second"); });
  alice_->add_room_sync_listener(other_.str(), [&](const SyncResult&) { note("other"); });

  send(*alice_, text("one"));
  sync(*alice_);
  // Both ran, in the order they were added, before the sync returned; the other room's
  // listener heard nothing of a response without its room.
  EXPECT_EQ(heard, (Ids{"first 1", "second"}));

  heard.clear();
  alice_->remove_sync_listener(first);
  send_to(other_, "two");
  send(*alice_, text("three"));
  sync(*alice_);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Ids{"other", "second"}));
}

TEST_F(RoomListenersTest, TheListenersOfDifferentRoomsRunSideBySide) {
  // Each listener waits for the other's: one after the other, the first would wait in vain.
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool met = true;
  auto meet = [&](const SyncResult&) {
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

}  // namespace
}  // namespace mxc::client_events_testing
