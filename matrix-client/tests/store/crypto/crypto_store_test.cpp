#include "mxc/store/crypto_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "base/sqlite/database.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

class CryptoStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<StateStore> open() {
    auto s = StateStore::open(dir_ / "state.sqlite3", Passphrase{"pw"});
    EXPECT_TRUE(s) << s.error().full_message();
    return std::shared_ptr<StateStore>(std::move(*s));
  }
  // The (kind, key) of every item in the file, as a connection of its own reads them.
  std::set<std::pair<std::string, std::string>> stored() {
    CryptoStore reader(open());
    auto items = reader.load_all();
    EXPECT_TRUE(items) << items.error().full_message();
    std::set<std::pair<std::string, std::string>> out;
    if (items) {
      for (const auto& i : *items) out.emplace(i.kind, i.key);
    }
    return out;
  }
  static crypto::StoreChanges record(int index) {
    crypto::StoreChanges ch;
    ch.items[{std::string(crypto::kReplayRecordKind), "S|" + std::to_string(index)}] =
        R"({"event_id":"$e)" + std::to_string(index) + "\"}";
    return ch;
  }
  static std::pair<std::string, std::string> record_key(int index) {
    return {std::string(crypto::kReplayRecordKind), "S|" + std::to_string(index)};
  }
  // A key, 20 replay records alone, a key with a record, then `alone` records alone, and the
  // process ends at once.
  [[noreturn]] void save_and_die(int alone) {
    CryptoStore store(open());
    crypto::StoreChanges key;
    key.items[{"inbound", "!r:hs|A"}] = R"({"pickle":"a"})";
    if (!store.save(key)) std::_Exit(1);
    for (int i = 0; i < 20; ++i) {
      if (!store.save(record(i))) std::_Exit(1);
    }
    crypto::StoreChanges with_key = record(20);
    with_key.items[{"inbound", "!r:hs|B"}] = R"({"pickle":"b"})";
    if (!store.save(with_key)) std::_Exit(1);
    for (int i = 100; i < 100 + alone; ++i) {
      if (!store.save(record(i))) std::_Exit(1);
    }
    std::_Exit(0);
  }
  testkit::TempDir dir_{"mxc-crypto-store"};
};

// Replay records saved alone are written after the save returns, and are in the file once the
// store is flushed, read by itself, or gone.
TEST_F(CryptoStoreTest, ReplayRecordsSavedAloneReachTheFile) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<CryptoStore>&)> settle;
  };
  const Case cases[] = {
      {"flushed", [](auto& store) { ASSERT_TRUE(store->flush()); }},
      {"read back", [](auto& store) { ASSERT_TRUE(store->load_all()); }},
      {"closed", [](auto& store) { store.reset(); }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_unique<CryptoStore>(open());
    const int first = index;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(store->save(record(index++)));
    c.settle(store);
    auto got = stored();
    for (int i = first; i < index; ++i) EXPECT_TRUE(got.contains(record_key(i))) << i;
  }
}

// A process that dies (no destructor runs, nothing is flushed) keeps every item its saves
// stored, the replay records a later save carried along included; of the records it saved
// alone it loses at most those not yet written, a bounded number.
TEST_F(CryptoStoreTest, ACrashLosesNothingButTheLatestWaitingReplayRecords) {
  constexpr int kAlone = 3000;
  EXPECT_EXIT(save_and_die(kAlone), ::testing::ExitedWithCode(0), "");
  auto got = stored();
  EXPECT_TRUE(got.contains({"inbound", "!r:hs|A"}));
  EXPECT_TRUE(got.contains({"inbound", "!r:hs|B"}));
  for (int i = 0; i <= 20; ++i) EXPECT_TRUE(got.contains(record_key(i))) << i;
  int alone = 0;
  for (int i = 100; i < 100 + kAlone; ++i) alone += got.contains(record_key(i)) ? 1 : 0;
  // Waiting, and one batch being written.
  EXPECT_GE(alone, kAlone - 2 * static_cast<int>(CryptoStore::kMaxWaitingRecords));
}

TEST_F(CryptoStoreTest, ItemsCommitWithTheSyncTokenOrNotAtAll) {
  {
    CryptoStore store(open());
    crypto::StoreChanges ch;
    ch.items[{"inbound", "!r:hs|S1"}] = R"({"pickle":"secret-pickle-text"})";
    ch.items[{"account", ""}] = R"({"pickle":"account-pickle"})";
    StateChanges state;
    state.sync_token = "s1";
    state.also = CryptoStore::writer(ch);
    ASSERT_TRUE(store.state()->save(state));

    // A write whose crypto part fails leaves the token where it was.
    StateChanges failing;
    failing.sync_token = "s2";
    failing.also = [](base::sqlite::Database&, StoreCipherSession*) -> std::expected<void, Error> {
      return std::unexpected(Error::make(ErrorKind::Store, "disk full"));
    };
    EXPECT_FALSE(store.state()->save(failing));
    EXPECT_EQ(store.state()->sync_token().value(), "s1");

    crypto::StoreChanges removal;
    removal.items[{"account", ""}] = std::nullopt;
    removal.items[{"olm", "K|S"}] = R"({"pickle":"o"})";
    ASSERT_TRUE(store.save(removal));
  }
  CryptoStore again(open());
  auto items = again.load_all();
  ASSERT_TRUE(items) << items.error().full_message();
  std::map<std::pair<std::string, std::string>, std::string> got;
  for (const auto& i : *items) got[{i.kind, i.key}] = i.value;
  EXPECT_EQ(got.size(), 2u);
  std::pair<std::string, std::string> inbound{"inbound", "!r:hs|S1"};
  EXPECT_EQ(got[inbound], R"({"pickle":"secret-pickle-text"})");
  EXPECT_TRUE(got.contains({"olm", "K|S"}));
  auto k1 = again.pickle_key();
  auto k2 = again.pickle_key();
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(*k1, *k2);
  EXPECT_EQ(k1->size(), 64u);
}

// The writes run from statements the connection keeps: a write after one that was rolled back
// half-way, and a write on the connection opened again after a pause, store exactly their own.
TEST_F(CryptoStoreTest, WritesAfterAFailedWriteAndAcrossAPauseStoreTheirOwnItems) {
  auto items_of = [](CryptoStore& store) {
    std::map<std::pair<std::string, std::string>, std::string> got;
    auto items = store.load_all();
    EXPECT_TRUE(items) << items.error().full_message();
    if (items) {
      for (const auto& i : *items) got[{i.kind, i.key}] = i.value;
    }
    return got;
  };
  using Items = std::map<std::pair<std::string, std::string>, std::string>;
  {
    CryptoStore store(open());
    crypto::StoreChanges first;
    first.items[{"olm", "A"}] = "1";
    ASSERT_TRUE(store.save(first));

    crypto::StoreChanges lost;
    lost.items[{"olm", "B"}] = "lost";
    lost.items[{"olm", "A"}] = std::nullopt;
    StateChanges failing;
    failing.also = [write = CryptoStore::writer(lost)](
                       base::sqlite::Database& db,
                       StoreCipherSession* session) -> std::expected<void, Error> {
      if (auto w = write(db, session); !w) return w;
      return std::unexpected(Error::make(ErrorKind::Store, "disk full"));
    };
    EXPECT_FALSE(store.state()->save(failing));

    crypto::StoreChanges second;
    second.items[{"olm", "C"}] = "3";
    ASSERT_TRUE(store.save(second));
    EXPECT_EQ(items_of(store), (Items{{{"olm", "A"}, "1"}, {{"olm", "C"}, "3"}}));

    store.state()->pause();
    crypto::StoreChanges after_pause;
    after_pause.items[{"olm", "A"}] = std::nullopt;
    after_pause.items[{"olm", "D"}] = "4";
    ASSERT_TRUE(store.save(after_pause));
  }
  CryptoStore again(open());
  EXPECT_EQ(items_of(again), (Items{{{"olm", "C"}, "3"}, {{"olm", "D"}, "4"}}));
}

// A full disk holds a sync response's writes back, its crypto items with them; a crypto save
// made meanwhile (an Olm account that moved on) is stored after them once there is room, so the
// older items of the response never overwrite it.
TEST_F(CryptoStoreTest, ASaveWhileASyncsWritesAreHeldBackIsStoredAfterThem) {
  using Items = std::map<std::pair<std::string, std::string>, std::string>;
  auto disk = [](StateStore& state, const char* pages) {
    return state
        .with_connection([pages](base::sqlite::Database& db, StoreCipherSession*) -> std::expected<void, Error> {
          if (auto r = db.exec(std::string("PRAGMA max_page_count = ") + pages); !r) {
            return std::unexpected(Error::make(ErrorKind::Store, r.error().message));
          }
          return {};
        })
        .has_value();
  };
  {
    CryptoStore store(open());
    crypto::StoreChanges first;
    first.items[{"account", ""}] = "v0";
    ASSERT_TRUE(store.save(first));
    ASSERT_TRUE(disk(*store.state(), "1"));

    crypto::StoreChanges in_sync;
    in_sync.items[{"account", ""}] = "v1";
    in_sync.items[{"inbound", "!r:hs|K1"}] = "room key";
    StateChanges response;
    response.sync_token = "s2";
    response.state[{"!r:hs", "m.room.large", ""}] =
        R"({"type":"m.room.large","content":{"text":")" + std::string(256 * 1024, 'x') + R"("}})";
    response.also = CryptoStore::writer(in_sync);
    ASSERT_TRUE(store.state()->save_later(std::move(response)));
    ASSERT_FALSE(store.state()->flush());

    crypto::StoreChanges later;
    later.items[{"account", ""}] = "v2";
    EXPECT_TRUE(store.save(later));

    ASSERT_TRUE(disk(*store.state(), "1073741823"));
    ASSERT_TRUE(store.state()->flush());
  }
  CryptoStore again(open());
  auto items = again.load_all();
  ASSERT_TRUE(items) << items.error().full_message();
  Items got;
  for (const auto& i : *items) got[{i.kind, i.key}] = i.value;
  EXPECT_EQ(got, (Items{{{"account", ""}, "v2"}, {{"inbound", "!r:hs|K1"}, "room key"}}));
  EXPECT_EQ(again.state()->sync_token().value(), "s2");
}

TEST_F(CryptoStoreTest, NothingIsReadableInTheFile) {
  {
    CryptoStore store(open());
    crypto::StoreChanges ch;
    ch.items[{"inbound", "!room:hs|SESSIONID"}] = R"({"pickle":"PICKLETEXT"})";
    ASSERT_TRUE(store.save(ch));
    store.state()->pause();
  }
  for (const char* name : {"state.sqlite3", "state.sqlite3-wal"}) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("PICKLETEXT"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("SESSIONID"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace mxc::store
