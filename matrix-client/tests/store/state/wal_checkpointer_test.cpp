#include "mxc/store/wal_checkpointer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "base/sqlite/sqlite.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

class WalCheckpointerTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "store.sqlite3"; }

  base::sqlite::Database open() {
    auto db = base::sqlite::Database::open(file());
    EXPECT_TRUE(db) << db.error().message;
    return std::move(*db);
  }

  // `rows` commits of one 4 KiB row each: about a page of the log per commit.
  static void write(base::sqlite::Database& db, int rows) {
    ASSERT_TRUE(db.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v BLOB)"));
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(db.execute("INSERT INTO t (v) VALUES (?1)", std::string(4000, 'x')));
    }
  }

  // `rows` commits through `checkpointer` on a connection that is closed after it quiesced.
  void write_and_close(WalCheckpointer& checkpointer, int rows) {
    auto db = open();
    checkpointer.attach(db);
    write(db, rows);
    checkpointer.quiesce();
  }

  std::int64_t rows(base::sqlite::Database& db) {
    auto count = db.query_row<std::int64_t>("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(count && *count);
    return count && *count ? **count : -1;
  }

  // The log's size and how much of it is in the file, as a passive checkpoint of nothing new
  // reports them.
  struct Log {
    int frames = 0;
    int copied = 0;
  };
  Log log(base::sqlite::Database& db) {
    Log l;
    sqlite3_wal_checkpoint_v2(db.native_handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &l.frames,
                              &l.copied);
    return l;
  }

  testkit::TempDir dir_{"mxc-wal-checkpointer"};
};

TEST_F(WalCheckpointerTest, ALogPastTheThresholdIsCopiedOutsideTheCommits) {
  WalCheckpointer checkpointer(file(), 50);
  auto db = open();
  checkpointer.attach(db);
  write(db, 200);
  checkpointer.wait_idle();
  EXPECT_GE(checkpointer.checkpoints(), 1u);
  // Everything committed is readable.
  EXPECT_EQ(rows(db), 200);
}

TEST_F(WalCheckpointerTest, TheCommitsNoLongerCopyTheLogThemselves) {
  // Without the checkpointer, SQLite's own checkpoints in the commits keep the log copied.
  WalCheckpointer checkpointer(file(), 1'000'000);
  auto db = open();
  checkpointer.attach(db);
  write(db, 1500);
  checkpointer.wait_idle();
  EXPECT_EQ(checkpointer.checkpoints(), 0u);
  auto reader = open();
  Log l = log(reader);
  EXPECT_GE(l.frames, 1500);
  // The reader's own passive checkpoint copies it all: nothing holds it back.
  EXPECT_EQ(l.copied, l.frames);
}

TEST_F(WalCheckpointerTest, ALogTheThreadDoesNotKeepUpWithIsCopiedByTheCommitsAndStartsOver) {
  // The thread's copies go to a file that is not there, so none of them copies anything: the
  // log is left to the commits, as when the thread falls behind a steady stream of them.
  WalCheckpointer checkpointer(dir_ / "elsewhere.sqlite3", 10);
  auto db = open();
  checkpointer.attach(db);
  write(db, 400);
  checkpointer.wait_idle();
  auto reader = open();
  Log l = log(reader);
  // A commit copied the log once it passed the catch-up size, and the log started over.
  EXPECT_LT(l.frames, 10 * WalCheckpointer::kCatchUp + 10);
  EXPECT_EQ(rows(db), 400);
}

TEST_F(WalCheckpointerTest, AStreamOfSmallCommitsWakesTheThreadOncePerPartOfTheThreshold) {
  constexpr int kThreshold = 80;
  WalCheckpointer checkpointer(file(), kThreshold);
  auto db = open();
  checkpointer.attach(db);
  write(db, 1);
  // A reader keeps its snapshot, so no copy gets the whole log and the log never starts over,
  // as under commits that come faster than the copies.
  auto reader = open();
  ASSERT_TRUE(reader.exec("BEGIN"));
  EXPECT_EQ(rows(reader), 1);
  for (int i = 0; i < 300; ++i) {
    write(db, 1);
    // Whatever the commit woke has run before the next one.
    checkpointer.wait_idle();
  }
  ASSERT_TRUE(reader.exec("COMMIT"));
  Log l = log(reader);
  ASSERT_GT(l.frames, kThreshold * WalCheckpointer::kCatchUp);
  EXPECT_GE(checkpointer.checkpoints(), 1u);
  const int step = kThreshold / WalCheckpointer::kWakeParts;
  EXPECT_LE(checkpointer.checkpoints(), std::uint64_t((l.frames - kThreshold) / step + 2));
  EXPECT_EQ(rows(db), 301);
}

TEST_F(WalCheckpointerTest, NothingIsLostWhenTheWriterClosesAfterQuiescing) {
  {
    WalCheckpointer checkpointer(file(), 10);
    write_and_close(checkpointer, 300);
  }
  auto db = open();
  EXPECT_EQ(rows(db), 300);
}

TEST_F(WalCheckpointerTest, QuiescingReleasesTheFileAndTheNextWriterIsServedAgain) {
  WalCheckpointer checkpointer(file(), 10);
  write_and_close(checkpointer, 100);
  auto copies = checkpointer.checkpoints();
  EXPECT_GE(copies, 1u);
  // The checkpointer's connection closed with the quiesce, so the writer's close was the last
  // one and took the log away with it.
  EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  // A writer that comes back has its log copied again.
  write_and_close(checkpointer, 100);
  EXPECT_GT(checkpointer.checkpoints(), copies);
  EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  auto db = open();
  EXPECT_EQ(rows(db), 200);
}

TEST_F(WalCheckpointerTest, ARemovedFileIsNotMadeAgain) {
  WalCheckpointer checkpointer(file(), 1);
  write_and_close(checkpointer, 3);
  std::filesystem::remove(file());
  auto other = base::sqlite::Database::open(dir_ / "other.sqlite3");
  ASSERT_TRUE(other);
  // A commit elsewhere wakes the checkpointer for a file that is gone.
  checkpointer.attach(*other);
  write(*other, 2);
  checkpointer.wait_idle();
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace mxc::store
