// A stored session whose stores were lost or damaged between two starts: the device never
// publishes new identity keys under its old id, a damaged store is set aside (kept) instead of
// failing every start the same way, and a session that cannot go on as it was ends in nothing
// restored, with its warning only.

#include <algorithm>
#include <fstream>

#include "accounts/accounts_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "base/json/value.hpp"
#include "base/sqlite/sqlite.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts::testing {
namespace {

constexpr std::string_view kStateStore = "matrix-sdk-state.sqlite3";
constexpr std::string_view kSendQueue = "matrix-sdk-send-queue.sqlite3";
constexpr std::string_view kKeysUpload = "/_matrix/client/v3/keys/upload";
constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";

class StoreRecoveryTest : public AccountsFixture {
 protected:
  // Alice signed in (her device keys published), then the app closed.
  void sign_in_and_close() {
    auto state = sign_in("alice", "pw-a", false);
    ASSERT_TRUE(state) << state.error().display();
    ASSERT_TRUE(synced());
    account_ = id_of("@alice:localhost");
    device_ = stored_device();
    ASSERT_FALSE(device_.empty());
    ASSERT_FALSE(uploads_of(device_).empty());
    close_app();
  }

  void close_app() {
    core_.reset();
    rt_.reset();
  }

  std::filesystem::path store_dir() { return account_dir(account_) / session::kStoreDirName; }

  std::string stored_device() {
    auto loaded = session::load_session(account_dir(id_of("@alice:localhost")));
    if (!loaded || !*loaded) return {};
    return previous_login(**loaded).device_id.value_or("");
  }

  // The /keys/upload requests that published device keys of `device`.
  std::vector<testkit::RecordedRequest> uploads_of(const std::string& device) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : hs_->requests_to("POST", std::string(kKeysUpload))) {
      auto body = base::json::parse(r.body);
      const auto* keys = body ? body->find("device_keys") : nullptr;
      const auto* id = keys ? keys->find("device_id") : nullptr;
      if (id && id->as_string() && *id->as_string() == device) out.push_back(std::move(r));
    }
    return out;
  }

  // The files a damaged store was moved to.
  std::vector<std::filesystem::path> set_aside(std::string_view name) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(store_dir())) {
      auto file = entry.path().filename().string();
      if (file.starts_with(std::string(name) + ".corrupt-") && !file.ends_with("-wal")) {
        out.push_back(entry.path());
      }
    }
    return out;
  }

  CoreResult<LoginStateDto> start_app() {
    open_core();
    hs_->clear_requests();
    return run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  }

  std::string account_;
  std::string device_;
};

// How the crypto state goes missing.
struct LostCrypto {
  std::string_view name;
  void (*lose)(const std::filesystem::path& store_dir);
};

class LostCryptoStateTest : public StoreRecoveryTest,
                            public ::testing::WithParamInterface<LostCrypto> {};

TEST_P(LostCryptoStateTest, TheDeviceKeepsItsKeysAndSignsInAgainAsANewDevice) {
  sign_in_and_close();
  GetParam().lose(store_dir());

  ::matrix_core::testing::LogCapture log("off,matrix_core=trace");
  auto restored = start_app();
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_FALSE(restored->has_session);
  // Nothing restored, with the refusal's warning and no word of its own to the front end.
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  EXPECT_EQ(log.count("WARN matrix_core::client::session_restore: Matrix SDK rejected stored "
                      "native session error="),
            1u);
  EXPECT_EQ(log.count("must sign in again"), 0u);
  // No new identity keys and no reused one-time key ids under the old device id.
  EXPECT_TRUE(hs_->requests_to("POST", std::string(kKeysUpload)).empty());
  // Nothing of the account was deleted.
  EXPECT_TRUE(has_session_file(account_));
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);

  // The next start says the same, and fails no other way.
  auto again = start_app();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(again->has_session);
  EXPECT_TRUE(hs_->requests_to("POST", std::string(kKeysUpload)).empty());

  // Signing in again makes a new device with keys of its own.
  auto signed_in = sign_in("alice", "pw-a", false);
  ASSERT_TRUE(signed_in) << signed_in.error().display();
  EXPECT_TRUE(signed_in->has_session);
  const std::string fresh = stored_device();
  EXPECT_NE(fresh, device_);
  EXPECT_TRUE(uploads_of(device_).empty());
  EXPECT_FALSE(uploads_of(fresh).empty());
}

void delete_crypto_rows(const std::filesystem::path& dir) {
  auto db = base::sqlite::Database::open(dir / kStateStore);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("DELETE FROM crypto_item"));
  ASSERT_GT(db->changes(), 0);
}

void delete_state_store(const std::filesystem::path& dir) {
  for (std::string suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(dir / (std::string(kStateStore) + suffix));
  }
}

INSTANTIATE_TEST_SUITE_P(Losses, LostCryptoStateTest,
                         ::testing::Values(LostCrypto{"CryptoRowsDeleted", delete_crypto_rows},
                                           LostCrypto{"StateStoreDeleted", delete_state_store}),
                         [](const auto& info) { return std::string(info.param.name); });

// How a store file is damaged, and whether the session goes on.
struct Damage {
  std::string_view name;
  std::string_view file;
  void (*damage)(const std::filesystem::path& file);
  bool session_goes_on;
  // What the user hears of the queue's lost messages ("" for nothing).
  std::string_view told = "";
};

class DamagedStoreTest : public StoreRecoveryTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreTest, IsSetAsideAndTheNextStartDoesNotFailTheSameWay) {
  const Damage& d = GetParam();
  sign_in_and_close();
  const auto file = store_dir() / d.file;
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  d.damage(file);
  const auto damaged_bytes = *base::fs::read_file(file);

  auto restored = start_app();
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(restored->has_session, d.session_goes_on);
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  // Of a queue too damaged to count its messages the user hears that some may be lost; of one
  // whose count survived, how many were.
  EXPECT_EQ(sink_->count_prefix("send_queue_recovered"), d.told.empty() ? 0u : 1u);
  if (!d.told.empty()) {
    EXPECT_EQ(sink_->count("send_queue_recovered " + std::string(d.told)), 1u);
  }
  // The damaged file is kept, as it was, beside the store.
  auto kept = set_aside(d.file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*base::fs::read_file(kept[0]), damaged_bytes);
  EXPECT_TRUE(hs_->requests_to("POST", std::string(kKeysUpload)).empty());
  close_app();

  // The next start meets no damaged file.
  auto again = start_app();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(set_aside(d.file).size(), 1u);
  EXPECT_EQ(sink_->count("session_cleared store_damaged"), 0u);
  EXPECT_EQ(sink_->count_prefix("send_queue_recovered"), 0u);
  if (!again->has_session) {
    auto signed_in = sign_in("alice", "pw-a", false);
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    EXPECT_TRUE(signed_in->has_session);
  }
  EXPECT_TRUE(uploads_of(device_).empty());
}

void garbage(const std::filesystem::path& file) {
  std::string text;
  for (int i = 0; i < 512; ++i) text += "not a database. ";
  ASSERT_TRUE(base::fs::write_atomic(file, text));
}

void first_page_only(const std::filesystem::path& file) {
  std::filesystem::resize_file(file, 4096);
}

void cut_in_half(const std::filesystem::path& file) {
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

// Only the page of one table is overwritten: the file opens, and fails once that table is read.
void table_page_overwritten(const std::filesystem::path& file, std::string_view table) {
  std::int64_t page = 0, size = 0;
  {
    auto db = base::sqlite::Database::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto root =
        db->query_row<std::int64_t>("SELECT rootpage FROM sqlite_master WHERE name = ?1", table);
    auto page_size = db->query_row<std::int64_t>("PRAGMA page_size");
    ASSERT_TRUE(root && *root && page_size && *page_size);
    page = **root;
    size = **page_size;
  }
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp((page - 1) * size);
  out << std::string(static_cast<std::size_t>(size), 'Z');
  ASSERT_TRUE(out.good());
}

void room_table_overwritten(const std::filesystem::path& file) {
  table_page_overwritten(file, "room_info");
}

void request_table_overwritten(const std::filesystem::path& file) {
  table_page_overwritten(file, "request");
}

// An event cache of the schema before the index of encrypted events whose tables this program
// cannot bring up to date: it opens as SQLite sees it, and cannot be used.
void event_cache_of_another_shape(const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("DROP TABLE event; CREATE TABLE event (note TEXT)"));
  ASSERT_TRUE(db->set_user_version(1));
}

// An event cache a newer version of the app wrote.
void event_cache_of_a_newer_schema(const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->set_user_version(99));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedStoreTest,
    ::testing::Values(
        Damage{"EventCacheGarbage", kEventCacheFileName, garbage, true},
        Damage{"EventCacheOfAnotherShape", kEventCacheFileName, event_cache_of_another_shape, true},
        Damage{"EventCacheOfANewerSchema", kEventCacheFileName, event_cache_of_a_newer_schema,
               true},
        Damage{"StateStoreFirstPageOnly", kStateStore, first_page_only, false},
        Damage{"StateStoreCutInHalf", kStateStore, cut_in_half, false},
        Damage{"StateStoreRoomTableOverwritten", kStateStore, room_table_overwritten, false},
        Damage{"SendQueueGarbage", kSendQueue, garbage, true, "unknown"},
        Damage{"SendQueueRequestTableOverwritten", kSendQueue, request_table_overwritten, true,
               "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Messages typed while the homeserver was away wait in the queue when the app closes; one of
// their entries is torn before the next start. The session goes on, the damaged file is kept,
// the other messages go out, and the user hears that one could not be recovered.
TEST_F(StoreRecoveryTest, ATornQueueEntryCostsOnlyItsMessage) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(synced());
  account_ = id_of("@alice:localhost");
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Log"}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(matrix_core::testing::eventually([&] {
    auto active = run(core_->active_client());
    auto id = mxc::RoomId::parse(*room);
    return active && id && active->client->room(*id).has_value();
  }));
  hs_->stop();
  for (std::string body : {"one", "two", "three"}) {
    TextMessageContentDto content;
    content.body = body;
    auto queued = run(client::send_text_message(*core_, *room, content));
    ASSERT_TRUE(queued) << queued.error().display();
  }
  close_app();
  {
    auto db = base::sqlite::Database::open(store_dir() / kSendQueue);
    ASSERT_TRUE(db) << db.error().message;
    auto second =
        db->query_row<std::int64_t>("SELECT seq FROM request ORDER BY seq LIMIT 1 OFFSET 1");
    ASSERT_TRUE(second && *second);
    ASSERT_TRUE(db->execute("UPDATE request SET value = ?1 WHERE seq = ?2",
                            base::sqlite::Blob{'t', 'o', 'r', 'n'}, **second));
  }

  ASSERT_TRUE(hs_->restart());
  auto restored = start_app();
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(restored->has_session);
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  EXPECT_EQ(sink_->count("send_queue_recovered 1"), 1u);
  EXPECT_EQ(set_aside(kSendQueue).size(), 1u);
  ASSERT_TRUE(hs_->wait_for_requests("PUT", kSendPath, 2, std::chrono::seconds(20)));
  std::vector<std::string> bodies;
  for (const auto& put : hs_->requests_to("PUT", kSendPath)) {
    auto body = base::json::parse(put.body);
    const auto* text = body ? body->find("body") : nullptr;
    if (!text || !text->as_string()) continue;
    std::string seen(*text->as_string());
    if (std::ranges::find(bodies, seen) == bodies.end()) bodies.push_back(seen);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "three"}));
}

}  // namespace
}  // namespace matrix_core::accounts::testing
