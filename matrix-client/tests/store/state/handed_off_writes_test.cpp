// Batches handed to the state store's writer thread: the store's other calls wait for them,
// they are written in order, a failed one holds the later ones back with it (and says so) until
// it can be written again, the store's destruction writes what is still waiting, and a process
// killed while it hands batches over leaves a store whose token comes with every batch up to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/sqlite/database.hpp"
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
  // No store file (with its log) from an earlier case.
  void remove_files() const {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(dir_ / (std::string("state.sqlite3") + suffix));
    }
  }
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

// A disk with no room for the file to grow (SQLite's own "database or disk is full"), or room
// again; false when the store could not be reached.
bool fill_disk(StateStore& store, bool full) {
  return store
      .with_connection([full](base::sqlite::Database& db,
                              StoreCipherSession*) -> std::expected<void, Error> {
        if (auto r = db.exec(full ? "PRAGMA max_page_count = 1"
                                  : "PRAGMA max_page_count = 1073741823");
            !r) {
          return std::unexpected(Error::make(ErrorKind::Store, r.error().message));
        }
        return {};
      })
      .has_value();
}

// The batch of response `i` with a state event larger than any free room the file has left.
StateChanges large_response(int i) {
  StateChanges ch = response(i);
  ch.state[{room(i), "m.room.large", ""}] =
      R"({"type":"m.room.large","content":{"text":")" + std::string(256 * 1024, 'x') + R"("}})";
  return ch;
}

// A batch fails on a full disk: it and the batch handed over behind it are held back (and the
// store says writes are pending), the store refuses to store anything after them while the disk
// stays full, and once there is room again the next call that writes stores them first, in their
// order, and the store goes on.
TEST_F(HandedOffWrites, AFailedBatchAndTheOnesBehindItAreWrittenAgainOnceThereIsRoom) {
  struct Case {
    const char* name;
    // What the client does once the disk has room again; true when it says the write went.
    std::function<bool(StateStore&)> goes_on;
  };
  const Case cases[] = {
      {"a flush", [](StateStore& s) { return s.flush().has_value(); }},
      {"a write of its own", [](StateStore& s) { return s.save(response(4)).has_value(); }},
      {"the crypto store's work on the connection",
       [](StateStore& s) {
         return s.with_connection([](base::sqlite::Database&, StoreCipherSession*) {
                   return std::expected<void, Error>{};
                 }).has_value() &&
                s.flush().has_value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_files();
    std::mutex mu;
    std::vector<std::string> reported;
    auto store = open();
    ASSERT_TRUE(store);
    store->set_write_failure_handler([&](const Error& e) {
      std::lock_guard lock(mu);
      reported.push_back(e.full_message());
    });
    ASSERT_TRUE(store->save_later(response(1)));
    ASSERT_TRUE(store->flush());
    EXPECT_FALSE(store->writes_pending());
    ASSERT_TRUE(fill_disk(*store, true));
    // The writer is held in a batch that writes nothing, so that the failing batch and the one
    // after it are both handed over before the failure.
    Gate gate;
    StateChanges holding;
    holding.also = gate.hold();
    ASSERT_TRUE(store->save_later(std::move(holding)));
    gate.entered.get_future().wait();
    // Handed over and not written yet: a token of theirs must not reach the server.
    EXPECT_TRUE(store->writes_pending());
    ASSERT_TRUE(store->save_later(large_response(2)));
    ASSERT_TRUE(store->save_later(response(3)));
    gate.released.set_value();

    auto flushed = store->flush();
    ASSERT_FALSE(flushed);
    EXPECT_TRUE(flushed.error().find(ErrorKind::StoreFull)) << flushed.error().full_message();
    {
      std::lock_guard lock(mu);
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_NE(reported[0].find("database or disk is full"), std::string::npos) << reported[0];
      EXPECT_NE(reported[0].find("1 later state store writes wait behind it"), std::string::npos)
          << reported[0];
    }
    // While the disk stays full nothing is stored after them, handed over or not; reads go on.
    EXPECT_FALSE(store->save_later(response(4)));
    EXPECT_FALSE(store->save(response(4)));
    EXPECT_FALSE(store->flush());
    EXPECT_TRUE(store->writes_pending());
    EXPECT_EQ(*store->sync_token(), "s1");
    for (int i = 2; i <= 4; ++i) EXPECT_FALSE(*store->state_event(room(i), "m.room.topic", ""));

    ASSERT_TRUE(fill_disk(*store, false));
    ASSERT_TRUE(c.goes_on(*store));
    EXPECT_FALSE(store->writes_pending());
    for (int i = 2; i <= 3; ++i) {
      EXPECT_EQ(*store->state_event(room(i), "m.room.topic", ""), topic(i)) << i;
    }
    EXPECT_TRUE(*store->state_event(room(2), "m.room.large", ""));
    // Taken again from here on, and written after them.
    ASSERT_TRUE(store->save_later(response(5)));
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(*store->sync_token(), "s5");
    std::lock_guard lock(mu);
    EXPECT_EQ(reported.size(), 1u);
  }
}

// Closed while they are held back, the store tries them once more: with room again they are
// stored; with the disk still full the file holds what it held, its token with it, and takes
// writes again when opened.
TEST_F(HandedOffWrites, ClosingTheStoreTriesTheHeldBackBatchesOnceMore) {
  for (bool room_again : {true, false}) {
    SCOPED_TRACE(room_again ? "room again" : "still full");
    remove_files();
    {
      auto store = open();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->save(response(1)));
      ASSERT_TRUE(fill_disk(*store, true));
      ASSERT_TRUE(store->save_later(large_response(2)));
      ASSERT_FALSE(store->flush());
      if (room_again) {
        // Lifted on the connection alone, without writing them.
        ASSERT_TRUE(store->with_connection(
            [](base::sqlite::Database& db, StoreCipherSession*) -> std::expected<void, Error> {
              (void)db.exec("PRAGMA max_page_count = 1073741823");
              return {};
            }));
      }
    }
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->sync_token(), room_again ? "s2" : "s1");
    EXPECT_EQ(again->room_infos()->size(), room_again ? 2u : 1u);
    EXPECT_TRUE(again->save(response(3)));
  }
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
