#include "mxc/store/state_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

class StoreDir : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "state.sqlite3"; }
  testkit::TempDir dir_{"mxc-store"};
};

StateChanges sample() {
  StateChanges ch;
  ch.sync_token = "s9";
  ch.room_infos["!secretroom:x"] = R"({"room_id":"!secretroom:x"})";
  ch.state[{"!secretroom:x", "m.room.member", "@bob:x"}] =
      R"({"type":"m.room.member","state_key":"@bob:x","content":{"membership":"join",
          "displayname":"Bobby Tables"}})";
  ch.global_account_data["m.direct"] = R"({"@bob:x":["!secretroom:x"]})";
  return ch;
}

TEST_F(StoreDir, ValuesAndKeysAreNotInTheClearAndComeBackWithTheKey) {
  for (StoreSecret secret : {StoreSecret{RawKey{{1, 2, 3}}}, StoreSecret{Passphrase{"pw"}}}) {
    std::filesystem::remove(file());
    {
      auto s = StateStore::open(file(), secret);
      ASSERT_TRUE(s) << s.error().full_message();
      ASSERT_TRUE((*s)->save(sample()));
    }
    std::ifstream in(file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("Bobby Tables"), std::string::npos);
    EXPECT_EQ(bytes.find("secretroom"), std::string::npos);

    auto s = StateStore::open(file(), secret);
    ASSERT_TRUE(s);
    EXPECT_EQ(*(*s)->sync_token(), "s9");
    EXPECT_EQ((*s)->members("!secretroom:x", {"join"})->size(), 1u);
    EXPECT_TRUE((*s)->members("!secretroom:x", {"leave"})->empty());
    EXPECT_TRUE(*(*s)->global_account_data("m.direct"));
  }
}

TEST_F(StoreDir, AWrongKeyIsRefused) {
  ASSERT_TRUE(StateStore::open(file(), Passphrase{"right"}));
  auto wrong = StateStore::open(file(), Passphrase{"wrong"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ErrorKind::Store);
  EXPECT_FALSE(StateStore::open(file(), RawKey{}));
}

TEST_F(StoreDir, AStoreInTheClearAndAnEncryptedOneAreNotMistakenForEachOther) {
  ASSERT_TRUE((*StateStore::open(file(), NoSecret{}))->save(sample()));
  EXPECT_FALSE(StateStore::open(file(), RawKey{{1}}));
  EXPECT_EQ(*(*StateStore::open(file(), NoSecret{}))->sync_token(), "s9");

  std::filesystem::remove(file());
  ASSERT_TRUE((*StateStore::open(file(), RawKey{{1}}))->save(sample()));
  EXPECT_FALSE(StateStore::open(file(), NoSecret{}));
}

// What the core does once per account: the cipher row is re-wrapped in place under a raw key
// derived elsewhere; the values, sealed under the unchanged store key, stay readable.
TEST_F(StoreDir, ARewrappedStoreOpensWithTheNewKeyOnlyAndKeepsItsData) {
  ASSERT_TRUE((*StateStore::open(file(), Passphrase{"old passphrase"}))->save(sample()));
  const RawKey new_key{{0x42, 0x17}};
  {
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db);
    auto wrapped = db->query_row<base::sqlite::Blob>("SELECT value FROM kv WHERE key = 'cipher'");
    ASSERT_TRUE(wrapped && *wrapped);
    auto cipher = StoreCipher::import_with_passphrase(**wrapped, "old passphrase");
    ASSERT_TRUE(cipher) << cipher.error().message;
    auto rewrapped = cipher->export_with_key(new_key.bytes);
    ASSERT_TRUE(rewrapped);
    ASSERT_TRUE(db->execute("UPDATE kv SET value = ?1 WHERE key = 'cipher'", *rewrapped));
    ASSERT_EQ(db->changes(), 1);
  }
  EXPECT_FALSE(StateStore::open(file(), Passphrase{"old passphrase"}));
  EXPECT_FALSE(StateStore::open(file(), RawKey{{0x42}}));
  auto s = StateStore::open(file(), new_key);
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_EQ(*(*s)->sync_token(), "s9");
  auto bob = (*s)->member("!secretroom:x", "@bob:x");
  ASSERT_TRUE(bob && *bob);
  EXPECT_NE((*bob)->find("Bobby Tables"), std::string::npos);
  EXPECT_EQ((*s)->room_infos()->size(), 1u);
  EXPECT_EQ(**(*s)->global_account_data("m.direct"), R"({"@bob:x":["!secretroom:x"]})");
}

TEST_F(StoreDir, PauseReleasesTheFileAndTheNextCallReopensIt) {
  auto s = StateStore::open(file(), RawKey{{9}});
  ASSERT_TRUE(s);
  ASSERT_TRUE((*s)->save(sample()));
  (*s)->pause();
  EXPECT_TRUE((*s)->is_paused());
  EXPECT_EQ(*(*s)->sync_token(), "s9");
  EXPECT_FALSE((*s)->is_paused());
}

// A write that fails half-way leaves nothing behind, and the statements it had used (kept for
// the life of the connection) serve the next write and the reads afterwards.
TEST_F(StoreDir, AFailedWriteRollsBackWholeAndTheStoreKeepsWorking) {
  auto s = StateStore::open(file(), RawKey{{5}});
  ASSERT_TRUE(s);
  StateChanges first;
  first.sync_token = "s1";
  first.room_infos["!a:x"] = R"({"room_id":"!a:x"})";
  ASSERT_TRUE((*s)->save(first));

  {
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("CREATE TRIGGER refuse_receipts BEFORE INSERT ON receipt BEGIN "
                 "SELECT RAISE(ABORT, 'receipts refused'); END"));
  }
  // Receipts are written after room infos, state and members, before the token.
  StateChanges failing = sample();
  failing.sync_token = "s2";
  failing.receipts[{"!secretroom:x", "m.read", "", "@bob:x"}] = R"({"event_id":"$e","ts":1})";
  auto failed = (*s)->save(failing);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().full_message().find("receipts refused"), std::string::npos);
  EXPECT_EQ(*(*s)->sync_token(), "s1");
  EXPECT_EQ((*s)->room_infos()->size(), 1u);
  EXPECT_FALSE(*(*s)->member("!secretroom:x", "@bob:x"));
  EXPECT_FALSE(*(*s)->global_account_data("m.direct"));

  {
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP TRIGGER refuse_receipts"));
  }
  ASSERT_TRUE((*s)->save(failing));
  EXPECT_EQ(*(*s)->sync_token(), "s2");
  EXPECT_EQ((*s)->room_infos()->size(), 2u);
  EXPECT_TRUE(*(*s)->member("!secretroom:x", "@bob:x"));
  EXPECT_TRUE(*(*s)->receipt({"!secretroom:x", "m.read", "", "@bob:x"}));

  // Many rows of one kind in one write: the cached statements are reset and bound again.
  StateChanges many;
  for (int i = 0; i < 50; ++i) {
    std::string user = "@u" + std::to_string(i) + ":x";
    many.state[{"!a:x", "m.room.member", user}] =
        R"({"type":"m.room.member","state_key":")" + user + R"(","content":{"membership":"join"}})";
  }
  ASSERT_TRUE((*s)->save(many));
  (*s)->pause();
  EXPECT_EQ((*s)->members("!a:x", {"join"})->size(), 50u);
  EXPECT_EQ((*s)->state_events("!a:x", "m.room.member")->size(), 50u);
}

// A large write has its values sealed on a thread of its own while the statements run, and
// writes several rows to a statement: each row still gets its own value, a failure part way
// still takes back the whole write, and the store keeps working, for a write of a few rows as
// for one of many, for one whose values of a megabyte and more each fill a block of the
// sealer (so that the rows of one statement would lie in several blocks), and for one whose
// state and member rows are hashed on threads of their own.
TEST_F(StoreDir, EveryRowOfAWriteGetsItsOwnValueWhateverTheWritesSize) {
  struct Case {
    int rows;
    std::size_t pad;
    int huge_every;  // every this many rows, a value of more than a megabyte; 0: none
  };
  for (Case c : {Case{3, 10, 0}, Case{700, 3000, 0}, Case{300, 100, 37}, Case{2500, 10, 0}}) {
    const int rows = c.rows;
    SCOPED_TRACE(rows);
    std::filesystem::remove(file());
    auto s = StateStore::open(file(), RawKey{{7}});
    ASSERT_TRUE(s);
    StateChanges ch;
    ch.sync_token = "s1";
    auto user = [](int i) { return "@u" + std::to_string(i) + ":x"; };
    // Large enough, in the large write, to fill several of the sealer's blocks.
    const std::string pad(c.pad, 'p');
    const std::string huge((1 << 20) + 1000, 'h');
    auto member = [&](int i) {
      const bool big = c.huge_every > 0 && i % c.huge_every == 1;
      return R"({"type":"m.room.member","state_key":")" + user(i) +
             R"(","content":{"membership":")" + (i % 3 ? "join" : "leave") + R"(","n":)" +
             std::to_string(i) + R"(,"pad":")" + (big ? huge : pad) + "\"}}";
    };
    for (int i = 0; i < rows; ++i) {
      std::string room = "!r" + std::to_string(i % 5) + ":x";
      ch.room_infos[room] = R"({"room_id":")" + room + R"("})";
      ch.state[{room, "m.room.member", user(i)}] = member(i);
      ch.receipts[{room, "m.read", "", user(i)}] =
          R"({"event_id":"$e)" + std::to_string(i) + R"("})";
    }
    {
      auto db = base::sqlite::Database::open(file());
      ASSERT_TRUE(db);
      ASSERT_TRUE(
          db->exec("CREATE TRIGGER refuse_receipts BEFORE INSERT ON receipt BEGIN "
                   "SELECT RAISE(ABORT, 'receipts refused'); END"));
    }
    // Receipts are written after room infos, state and members, before the token.
    ASSERT_FALSE((*s)->save(ch));
    EXPECT_FALSE(*(*s)->sync_token());
    EXPECT_TRUE((*s)->room_infos()->empty());
    EXPECT_FALSE(*(*s)->member("!r0:x", user(0)));
    {
      auto db = base::sqlite::Database::open(file());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("DROP TRIGGER refuse_receipts"));
    }
    ASSERT_TRUE((*s)->save(ch));
    (*s)->pause();
    EXPECT_EQ(*(*s)->sync_token(), "s1");
    EXPECT_EQ((*s)->room_infos()->size(), std::min(rows, 5) + 0u);
    std::size_t joined = 0;
    for (int i = 0; i < rows; ++i) {
      std::string room = "!r" + std::to_string(i % 5) + ":x";
      EXPECT_EQ(*(*s)->state_event(room, "m.room.member", user(i)), member(i));
      EXPECT_EQ(*(*s)->member(room, user(i)), member(i));
      EXPECT_EQ(*(*s)->receipt({room, "m.read", "", user(i)}),
                R"({"event_id":"$e)" + std::to_string(i) + R"("})");
    }
    for (int r = 0; r < std::min(rows, 5); ++r) {
      joined += (*s)->members("!r" + std::to_string(r) + ":x", {"join"})->size();
    }
    EXPECT_EQ(joined, static_cast<std::size_t>(rows - (rows + 2) / 3));
  }
}

// A write puts each table's rows in the order of their stored (hashed) keys, so that its
// indexes fill page after page: with the rows' row ids in that order, under a key as in the
// clear, whatever order the rooms, users and types have before hashing, and for a write large
// enough that its state and member rows are hashed on threads of their own.
TEST_F(StoreDir, AWritesRowsGoInTheOrderOfTheirStoredKeys) {
  for (auto [keyed, rooms] : {std::pair{true, 40}, std::pair{false, 40}, std::pair{true, 180}}) {
    SCOPED_TRACE(testing::Message() << keyed << " " << rooms);
    std::filesystem::remove(file());
    auto s = keyed ? StateStore::open(file(), RawKey{{9}}) : StateStore::open(file(), NoSecret{});
    ASSERT_TRUE(s);
    StateChanges ch;
    for (int r = 0; r < rooms; ++r) {
      const std::string room = "!" + std::to_string(r * 7919 % rooms) + ":x";
      ch.room_infos[room] = R"({"room_id":")" + room + R"("})";
      for (int u = 0; u < 6; ++u) {
        const std::string user = "@" + std::to_string((u * 31 + r) % 11) + ":x";
        StateValue member = R"({"content":{"membership":"join"}})";
        if (u % 2) member.membership = "join";
        ch.state[{room, "m.room.member", user}] = member;
        ch.state[{room, "m.room.t" + std::to_string(u), ""}] = "{}";
        ch.receipts[{room, u % 2 ? "m.read" : "m.read.private", "", user}] = "{}";
      }
    }
    ASSERT_TRUE((*s)->save(ch));
    (*s)->pause();
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db);
    for (std::string_view keys : {"room", "room, type, state_key", "room, user, membership",
                                  "room, receipt_type, thread, user"}) {
      SCOPED_TRACE(keys);
      const std::string table = keys == "room"                     ? "room_info"
                                : keys == "room, type, state_key"  ? "state_event"
                                : keys == "room, user, membership" ? "member"
                                                                   : "receipt";
      auto by_rowid = db->query_all<std::int64_t>("SELECT rowid FROM " + table + " ORDER BY rowid");
      auto by_key = db->query_all<std::int64_t>("SELECT rowid FROM " + table + " ORDER BY " +
                                                std::string(keys));
      ASSERT_TRUE(by_rowid && by_key);
      EXPECT_GT(by_rowid->size(), 30u);
      EXPECT_EQ(*by_rowid, *by_key);
    }
  }
}

TEST_F(StoreDir, RemovedRoomsLoseEverything) {
  auto s = StateStore::open(file(), NoSecret{});
  ASSERT_TRUE((*s)->save(sample()));
  StateChanges gone;
  gone.removed_rooms.insert("!secretroom:x");
  ASSERT_TRUE((*s)->save(gone));
  EXPECT_TRUE((*s)->room_infos()->empty());
  EXPECT_FALSE(*(*s)->member("!secretroom:x", "@bob:x"));
}

}  // namespace
}  // namespace mxc::store
