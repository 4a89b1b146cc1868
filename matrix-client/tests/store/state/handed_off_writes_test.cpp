// Batches handed to the state store's writer thread: the store's other calls wait for them,
// they are written in order, a failed one takes the later ones down with it (and says so), the
// store's destruction writes what is still waiting, and a process killed while it hands batches
// over leaves a store whose token comes with every batch up to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mxc/store/state_store.hpp"
#include "testkit/child_process.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

std::string room(int i) {
  return "!r" + std::to_string(i) + ":x";
}
std::string info(int i) {
  return R"({"room_id":")" + room(i) + R"("})";
}
std::string topic(int i) {
  return R"({"type":"m.room.topic","state_key":"","content":{"topic":"t)" + std::to_string(i) +
         R"("}})";
}

// The batch of sync response `i`: its token "s<i>", a room of its own with a state event.
StateChanges response(int i) {
  StateChanges ch;
  ch.sync_token = "s" + std::to_string(i);
  ch.room_infos[room(i)] = info(i);
  ch.state[{room(i), "m.room.topic", ""}] = topic(i);
  return ch;
}

// Holds a batch's write (inside its transaction) until released; says when it got there.
struct Gate {
  std::promise<void> entered, released;
  std::shared_future<void> release = released.get_future().share();

  ConnectionAccess hold(std::expected<void, Error> result = {}) {
    return [this, result](base::sqlite::Database&, StoreCipherSession*) {
      entered.set_value();
      release.wait();
      return result;
    };
  }
};

class HandedOffWrites : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "state.sqlite3"; }
  std::unique_ptr<StateStore> open() {
    auto s = StateStore::open(file(), RawKey{{7, 7}});
    EXPECT_TRUE(s) << s.error().full_message();
    return s ? std::move(*s) : nullptr;
  }
  testkit::TempDir dir_{"mxc-handed-off"};
};

TEST_F(HandedOffWrites, EveryCallWaitsForTheBatchesHandedOverBeforeIt) {
  auto store = open();
  ASSERT_TRUE(store);
  Gate gate;
  StateChanges first = response(1);
  first.also = gate.hold();
  ASSERT_TRUE(store->save_later(std::move(first)));
  gate.entered.get_future().wait();
  // Waiting behind the first, which cannot commit yet.
  ASSERT_TRUE(store->save_later(response(2)));
  ASSERT_TRUE(store->save_later(response(3)));
  std::promise<std::optional<std::string>> token;
  std::promise<std::size_t> infos;
  std::thread reader([&] {
    token.set_value(*store->sync_token());
    infos.set_value(store->room_infos()->size());
  });
  gate.released.set_value();
  reader.join();
  EXPECT_EQ(token.get_future().get(), "s3");
  EXPECT_EQ(infos.get_future().get(), 3u);
  // A write of the caller's own goes after them too.
  ASSERT_TRUE(store->save_later(response(4)));
  StateChanges own;
  own.room_infos[room(4)] = R"({"room_id":"!r4:x","name":"mine"})";
  ASSERT_TRUE(store->save(own));
  auto infos_now = store->room_infos();
  ASSERT_TRUE(infos_now);
  EXPECT_NE(std::find(infos_now->begin(), infos_now->end(), R"({"room_id":"!r4:x","name":"mine"})"),
            infos_now->end());
  EXPECT_EQ(std::find(infos_now->begin(), infos_now->end(), info(4)), infos_now->end());
  EXPECT_TRUE(store->flush());
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(*store->state_event(room(i), "m.room.topic", ""), topic(i));
}

TEST_F(HandedOffWrites, AFailedBatchStopsTheWritesAfterItAndIsReported) {
  std::mutex mu;
  std::vector<std::string> reported;
  {
    auto store = open();
    ASSERT_TRUE(store);
    store->set_write_failure_handler([&](const Error& e) {
      std::lock_guard lock(mu);
      reported.push_back(e.full_message());
    });
    ASSERT_TRUE(store->save_later(response(1)));
    Gate gate;
    StateChanges failing = response(2);
    failing.also = gate.hold(std::unexpected(Error::make(ErrorKind::Store, "the disk is full")));
    ASSERT_TRUE(store->save_later(std::move(failing)));
    gate.entered.get_future().wait();
    // Handed over while the second is being written: its token must not stand for the
    // second's data, which the store will not hold.
    ASSERT_TRUE(store->save_later(response(3)));
    gate.released.set_value();

    auto flushed = store->flush();
    ASSERT_FALSE(flushed);
    EXPECT_NE(flushed.error().full_message().find("the disk is full"), std::string::npos);
    {
      std::lock_guard lock(mu);
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_NE(reported[0].find("the disk is full"), std::string::npos);
      EXPECT_NE(reported[0].find("1 later state store writes were dropped"), std::string::npos);
    }
    // From then on the store takes no writes, handed over or not; it still answers reads.
    EXPECT_FALSE(store->save_later(response(4)));
    EXPECT_FALSE(store->save(response(4)));
    EXPECT_EQ(*store->sync_token(), "s1");
    for (int i = 2; i <= 4; ++i) EXPECT_FALSE(*store->state_event(room(i), "m.room.topic", ""));
  }
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->sync_token(), "s1");
  EXPECT_EQ(again->room_infos()->size(), 1u);
  // Opened afresh, the store takes writes again.
  EXPECT_TRUE(again->save(response(2)));
}

TEST_F(HandedOffWrites, ClosingTheStoreWritesWhatIsStillHandedOver) {
  constexpr int kBatches = 40;
  {
    auto store = open();
    ASSERT_TRUE(store);
    for (int i = 1; i <= kBatches; ++i) ASSERT_TRUE(store->save_later(response(i)));
  }
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->sync_token(), "s" + std::to_string(kBatches));
  EXPECT_EQ(again->room_infos()->size(), static_cast<std::size_t>(kBatches));
  for (int i = 1; i <= kBatches; ++i) {
    EXPECT_EQ(*again->state_event(room(i), "m.room.topic", ""), topic(i));
  }
}

// The child: hands batches over, reporting each as handed over, until it is killed (or, should
// the parent be gone, after a bound).
TEST(HandedOffWritesChild, DISABLED_HandOverUntilKilled) {
  const char* file = std::getenv("TOVRA_HW_FILE");
  const char* fd = std::getenv("TOVRA_HW_FD");
  ASSERT_TRUE(file && fd);
  auto store = StateStore::open(file, RawKey{{7, 7}});
  ASSERT_TRUE(store);
  for (int i = 1; i <= 5000; ++i) {
    ASSERT_TRUE((*store)->save_later(response(i)));
    testkit::report_to_parent(std::atoi(fd), std::to_string(i) + "\n");
  }
}

TEST_F(HandedOffWrites, AKilledProcessLeavesATokenWithEveryBatchUpToIt) {
  {
    testkit::ChildProcess child("HandedOffWritesChild.DISABLED_HandOverUntilKilled",
                                {{"TOVRA_HW_FILE", file().string()}}, "TOVRA_HW_FD",
                                dir_ / "child.log");
    ASSERT_TRUE(child.started());
    // Killed once it has handed over a few hundred batches, most of them still waiting.
    for (int handed = 0; handed < 300;) {
      auto line = child.line();
      ASSERT_TRUE(line) << "the child ended early; see " << (dir_ / "child.log");
      handed = std::atoi(line->c_str());
    }
    child.kill();
    child.wait();
  }
  auto store = open();
  ASSERT_TRUE(store);
  auto token = store->sync_token();
  ASSERT_TRUE(token);
  if (!*token) return;  // killed before the first commit: nothing stored, nothing claimed
  const int last = std::atoi(token->value().c_str() + 1);
  ASSERT_GE(last, 1);
  EXPECT_EQ(store->room_infos()->size(), static_cast<std::size_t>(last));
  for (int i = 1; i <= last; ++i) {
    EXPECT_EQ(*store->state_event(room(i), "m.room.topic", ""), topic(i)) << i;
  }
}

}  // namespace
}  // namespace mxc::store
