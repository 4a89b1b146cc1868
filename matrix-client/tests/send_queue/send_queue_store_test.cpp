/*
 * Checks the persistent store of the send queue against real files, each test in a directory of
 * its own. Requests are inserted through one store object, that object is closed by leaving its
 * scope or by a reset, and the file is then searched, damaged or opened again with the same key,
 * another key or none. Closing first matters, because the tests look at and alter what is on disk.
 * Plain opening must refuse a wrong key, while recovering opening must also save what it can from
 * a damaged file and report the outcome.
 */
#include "mxc/store/send_queue_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/sqlite/sqlite.hpp"

namespace mxc::store {
namespace {

using base::json::Value;

// Equal seeds give equal keys, so reopening with the same seed is the right key and any other seed
// a wrong one.
RawKey key(std::uint8_t seed) {
  RawKey k;
  k.bytes.fill(seed);
  return k;
}

// Leaves the media and the parked error unset. A test that needs an attachment or a failed request
// fills them in on the returned value.
QueuedRequest request(std::string room, std::string txn, std::string body) {
  QueuedRequest r;
  r.room_id = std::move(room);
  r.transaction_id = std::move(txn);
  r.event_type = "m.room.message";
  r.content = Value::object({{"msgtype", "m.text"}, {"body", std::move(body)}});
  r.created_at = 1'700'000'000'000;
  return r;
}

// Reads every file in the directory, not just the database, so that clear text left in an SQLite
// side file would be found too.
std::string file_bytes(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class SendQueueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mxc-send-queue-store-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left. A parameterized test
    // has a slash in its name, so the path can be nested and create_directories has to make the
    // parents as well.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path file() const { return dir_ / "queue.sqlite3"; }

  std::filesystem::path dir_;
};

TEST_F(SendQueueStoreTest, RequestsKeepTheirOrderAndAreUnreadableWithoutTheKey) {
  {
    auto s = SendQueueStore::open(file(), key(1));
    ASSERT_TRUE(s) << s.error().full_message();
    ASSERT_TRUE((*s)->insert(request("!alpha:hs", "t1", "secret words one")));
    QueuedRequest photo = request("!beta:hs", "t2", "photo");
    photo.media = QueuedMedia{"image/png", "p.png", 6, std::nullopt};
    ASSERT_TRUE((*s)->insert(photo, std::string_view("PIXELS")));
    ASSERT_TRUE((*s)->insert(request("!alpha:hs", "t3", "secret words three")));
    // A change keeps the request's place; a second request with one transaction id is refused.
    QueuedRequest edited = request("!alpha:hs", "t1", "secret words, edited");
    edited.parked = QueuedError{"refused", 403, "M_FORBIDDEN", false};
    // The request is matched by room and transaction id. Its new content and parked error replace
    // the old ones, and an id that is not stored gives false rather than an error.
    ASSERT_EQ((*s)->update(edited), true);
    EXPECT_FALSE((*s)->insert(request("!alpha:hs", "t1", "again")));
    EXPECT_EQ((*s)->update(request("!alpha:hs", "missing", "x")), false);
  }
  // The store is closed by now, so this is what someone holding only the files could read. Room
  // ids and attachment bytes have to be hidden as well as message text.
  std::string raw = file_bytes(dir_);
  EXPECT_EQ(raw.find("secret words"), std::string::npos);
  EXPECT_EQ(raw.find("!alpha:hs"), std::string::npos);
  EXPECT_EQ(raw.find("PIXELS"), std::string::npos);

  EXPECT_FALSE(SendQueueStore::open(file(), key(2)));
  EXPECT_FALSE(SendQueueStore::open(file(), NoSecret{}));

  auto s = SendQueueStore::open(file(), key(1));
  ASSERT_TRUE(s) << s.error().full_message();
  auto all = (*s)->load();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].transaction_id, "t1");
  // The edited text also shows that the refused second insert of t1 did not overwrite the request.
  EXPECT_EQ(*(*all)[0].content.find("body"), Value("secret words, edited"));
  EXPECT_EQ((*all)[0].parked, (QueuedError{"refused", 403, "M_FORBIDDEN", false}));
  EXPECT_EQ((*all)[1].transaction_id, "t2");
  EXPECT_EQ((*all)[1].media->content_type, "image/png");
  EXPECT_EQ((*all)[2].transaction_id, "t3");
  EXPECT_EQ((*s)->media_bytes("!beta:hs", "t2").value(), std::optional<std::string>("PIXELS"));

  // The upload is done: its address is kept, its bytes are not.
  QueuedRequest uploaded = (*all)[1];
  uploaded.media->source = Value::object({{"url", "mxc://hs/abc"}});
  ASSERT_EQ((*s)->finish_upload(uploaded), true);
  EXPECT_EQ((*s)->media_bytes("!beta:hs", "t2").value(), std::nullopt);
  EXPECT_EQ((*s)->load()->at(1).media->source, Value::object({{"url", "mxc://hs/abc"}}));

  EXPECT_EQ((*s)->remove("!alpha:hs", "t1"), true);
  EXPECT_EQ((*s)->remove("!alpha:hs", "t1"), false);
  // Transaction ids are per room.
  EXPECT_EQ((*s)->remove("!beta:hs", "t3"), false);
  // Only t1 was removed, which leaves t2 and t3.
  EXPECT_EQ((*s)->load()->size(), 2u);
}

TEST_F(SendQueueStoreTest, AStoreKeptInTheClearIsNotTakenForAnEncryptedOne) {
  {
    auto s = SendQueueStore::open(file(), NoSecret{});
    ASSERT_TRUE(s);
    ASSERT_TRUE((*s)->insert(request("!alpha:hs", "t1", "hello")));
  }
  EXPECT_FALSE(SendQueueStore::open(file(), key(1)));
  // The refused attempt with a key must leave the clear file usable, with its request still in it.
  auto s = SendQueueStore::open(file(), NoSecret{});
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->load()->size(), 1u);
}

// A queue file damaged between two starts: it is kept as it was beside the store, every request
// that can still be read goes on in a new file, and what could not be read is counted.
struct QueueDamage {
  std::string_view name;
  void (*damage)(const std::filesystem::path& file);
  std::vector<std::string> recovered;  // transaction ids, in order
  // Empty when the damage leaves no way to tell how many requests there were, which is different
  // from zero lost.
  std::optional<std::size_t> lost;
};

// Rows are numbered from 1 in the order of insertion, so seq 2 is t2. The row stays but its value
// can no longer be decrypted, and the check on changes() makes sure that the damage hit exactly
// one row.
void garble_second_request(const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("UPDATE request SET value = ?1 WHERE seq = 2",
                          base::sqlite::Blob{'t', 'o', 'r', 'n'}));
  ASSERT_EQ(db->changes(), 1);
}

// Does two kinds of harm at once: t3 loses its attachment bytes while its own row stays intact,
// and t1 gets an unreadable value. Only t2 is left whole.
void drop_the_photos_bytes(const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("DELETE FROM media"));
  ASSERT_TRUE(db->execute("UPDATE request SET value = ?1 WHERE seq = 1",
                          base::sqlite::Blob{'x'}));
}

// The side files go first, so that SQLite has no log from which to bring back old pages. The 8192
// bytes of Z then leave no valid header and no row to count.
void not_a_database(const std::filesystem::path& file) {
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'Z');
}

// A file cut short (a copy interrupted, a disk that filled): the requests on the pages that
// remain go on, and how many were lost is told.
TEST_F(SendQueueStoreTest, AFileCutInHalfKeepsTheRequestsOnItsRemainingPagesAndCountsTheRest) {
  constexpr int kRequests = 60;
  {
    auto s = SendQueueStore::open(file(), key(3));
    ASSERT_TRUE(s) << s.error().full_message();
    for (int i = 0; i < kRequests; ++i) {
      ASSERT_TRUE((*s)->insert(
          request("!r:hs", "t" + std::to_string(i), std::string(600, 'a' + i % 26))));
    }
  }
  // Everything must be in the main file before it is cut. Requests still in a write-ahead log
  // would survive the cut and spoil the test.
  ASSERT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  std::filesystem::resize_file(file(), std::filesystem::file_size(file()) / 2);

  auto s = SendQueueStore::open_recovering(file(), key(3));
  ASSERT_TRUE(s) << s.error().full_message();
  ASSERT_TRUE((*s)->recovery());
  const auto& recovery = *(*s)->recovery();
  EXPECT_GT(recovery.recovered, 0u);
  ASSERT_TRUE(recovery.lost) << "the count of lost requests is known";
  EXPECT_GT(*recovery.lost, 0u);
  // How many requests survive depends on the page layout, so only the sum is fixed: recovered and
  // lost together must make 60.
  EXPECT_EQ(recovery.recovered + *recovery.lost, static_cast<std::size_t>(kRequests));
  auto loaded = (*s)->load();
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  ASSERT_EQ(loaded->size(), recovery.recovered);
  // What is kept keeps its order.
  for (std::size_t i = 1; i < loaded->size(); ++i) {
    // Compares the numbers after the "t", since as text "t10" would sort before "t9".
    EXPECT_LT(std::stoi((*loaded)[i - 1].transaction_id.substr(1)),
              std::stoi((*loaded)[i].transaction_id.substr(1)));
  }
}

class SendQueueDamageTest : public SendQueueStoreTest,
                            public ::testing::WithParamInterface<QueueDamage> {};

TEST_P(SendQueueDamageTest, TheFileIsKeptAndTheReadableRequestsGoOn) {
  const QueueDamage& d = GetParam();
  {
    auto s = SendQueueStore::open(file(), key(3));
    ASSERT_TRUE(s) << s.error().full_message();
    ASSERT_TRUE((*s)->insert(request("!r:hs", "t1", "one")));
    ASSERT_TRUE((*s)->insert(request("!r:hs", "t2", "two")));
    QueuedRequest photo = request("!r:hs", "t3", "photo");
    photo.media = QueuedMedia{"image/png", "p.png", 4, std::nullopt};
    ASSERT_TRUE((*s)->insert(photo, std::string_view("\x89PNG")));
  }
  d.damage(file());
  // The damaged bytes are copied before recovery, which puts a new file in this place. The copy is
  // later compared with the file that was set aside.
  std::string damaged;
  {
    std::ifstream in(file(), std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), {});
  }

  auto s = SendQueueStore::open_recovering(file(), key(3));
  ASSERT_TRUE(s) << s.error().full_message();
  ASSERT_TRUE((*s)->recovery());
  const auto& recovery = *(*s)->recovery();
  EXPECT_EQ(recovery.recovered, d.recovered.size());
  EXPECT_EQ(recovery.lost, d.lost);
  // Kept beside the store, as it was.
  EXPECT_EQ(recovery.kept_as.parent_path(), dir_);
  std::ifstream in(recovery.kept_as, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
  auto loaded = (*s)->load();
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  std::vector<std::string> txns;
  for (const auto& r : *loaded) txns.push_back(r.transaction_id);
  EXPECT_EQ(txns, d.recovered);
  // An attachment counts as recovered only if its bytes came along, so they are checked whenever
  // t3 is expected to survive.
  if (std::ranges::find(d.recovered, "t3") != d.recovered.end()) {
    auto bytes = (*s)->media_bytes("!r:hs", "t3");
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ(**bytes, "\x89PNG");
  }
  s->reset();

  // The next open meets a sound file.
  auto again = SendQueueStore::open_recovering(file(), key(3));
  ASSERT_TRUE(again) << again.error().full_message();
  // No recovery is reported this time: the first one left a file that opens normally and holds the
  // same number of requests.
  EXPECT_FALSE((*again)->recovery());
  auto reloaded = (*again)->load();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->size(), d.recovered.size());
}

// Three requests go in each time. Garbling t2 leaves t1 and t3, with 1 lost. Garbling t1 and
// deleting the media leaves t2, with 2 lost, because a photo without its bytes cannot be sent. The
// overwritten file gives back nothing and no count.
INSTANTIATE_TEST_SUITE_P(
    Damages, SendQueueDamageTest,
    ::testing::Values(
        QueueDamage{"AGarbledRequestAmongGoodOnes", garble_second_request, {"t1", "t3"}, 1},
        QueueDamage{"AnAttachmentWithoutItsBytes", drop_the_photos_bytes, {"t2"}, 2},
        QueueDamage{"NotADatabase", not_a_database, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendQueueStoreTest, ASoundFileIsOpenedAsItIs) {
  {
    auto s = SendQueueStore::open(file(), key(4));
    ASSERT_TRUE(s);
    ASSERT_TRUE((*s)->insert(request("!r:hs", "t1", "one")));
  }
  auto s = SendQueueStore::open_recovering(file(), key(4));
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_FALSE((*s)->recovery());
  EXPECT_EQ((*s)->load()->size(), 1u);
  // A wrong key is not damage: nothing is set aside.
  s->reset();
  // Recovering here would replace a good queue with an empty one merely because the key was wrong,
  // so the open has to fail and leave the file alone.
  EXPECT_FALSE(SendQueueStore::open_recovering(file(), key(5)));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Adds 1 for each name containing ".corrupt-", the mark of a file that was set aside.
    files += entry.path().filename().string().find(".corrupt-") != std::string::npos;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace mxc::store
