/*
 * Checks how a media download gets its name, key and place on disk, and how an SQLite index keeps
 * track of it. A request turns the sender's name and MIME type into a clean file name and a media
 * key; reserve then claims a free path with a pending row, the caller puts the file there, and
 * complete marks the row ready so that cached_path can return it. Failures and cancellations must
 * release both the key and the name, which several tests prove by reserving again. The index tests
 * work in a folder of their own and often open a second connection to the same database, to plant
 * rows or to look at what the index left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "base/fs/fs.hpp"
#include "base/sqlite/sqlite.hpp"
#include "matrix_core/media/load_or_store.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/media/media_store.hpp"

namespace matrix_core::media_downloads {
namespace {

using media_store::MediaFormat;
using media_store::MediaStore;
using media_store::ThumbnailSettings;

// The address and the timestamp 0 are fixed, so keys differ only through name and type, and every
// reserved path falls under 1970/01/01.
DownloadRequest request(std::optional<std::string> name, std::optional<std::string> mime = {}) {
  return DownloadRequest::create("mxc://hs/abc", MediaFormat::file(), 0, mime, name);
}

// Only the last path part survives, with either kind of slash as separator. If nothing is left
// after trimming dots and blanks, the name becomes "file" with an extension from the MIME type, or
// "bin". The colon, the question mark and the right-to-left override each become one underscore.
// Windows device names are matched without regard to case on the part before the first dot:
// Com1.tar.gz gets a prefix, COM10 and console do not. An e with a combining accent is composed
// into one character.
TEST(DownloadRequestTest, SanitisedNames) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> mime;
    std::string expected;
  } cases[] = {
      {{}, {}, "file.bin"},
      {{}, "image/jpeg", "file.jpg"},
      {"../../x/y/report.pdf", {}, "report.pdf"},
      {"..\\..\\x\\report.pdf", {}, "report.pdf"},
      {" . . .. ", "image/png", "file.png"},
      {"   ", {}, "file.bin"},
      {"a:b?c\u202Ed.txt", {}, "a_b_c_d.txt"},
      {"con.txt", {}, "_con.txt"},
      {"Com1.tar.gz", {}, "_Com1.tar.gz"},
      {"COM10.txt", {}, "COM10.txt"},
      {"console.txt", {}, "console.txt"},
      {"Cafe\u0301.txt", {}, "Caf\u00e9.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(c.name, c.mime).file_name, c.expected) << c.name.value_or("(none)");
  }
}

TEST(DownloadRequestTest, DangerFlags) {
  // The extension is matched without regard to case, yet the name keeps the sender's spelling.
  auto exe = request("setup.EXE");
  EXPECT_TRUE(exe.safety_applied);
  EXPECT_TRUE(exe.needs_bin_suffix);
  EXPECT_EQ(file_name_with_suffix(exe.file_name, 0, exe.needs_bin_suffix), "setup.EXE.bin");
  // Here the MIME type raises the flag, once its parameters are cut off. The name already ends in
  // .bin, so no second suffix is needed.
  auto bin = request("tool.bin", "application/x-msdownload; charset=x");
  EXPECT_TRUE(bin.safety_applied);
  EXPECT_FALSE(bin.needs_bin_suffix);
  EXPECT_EQ(bin.mime_type, "application/x-msdownload");
  // A leading dot starts a hidden name, not an extension, so .bashrc is flagged only when its type
  // says so.
  EXPECT_FALSE(request(".bashrc").safety_applied);
  EXPECT_TRUE(request(".bashrc", "application/x-sh").safety_applied);
  EXPECT_FALSE(request("photo.jpg", "image/jpeg").safety_applied);
}

TEST(DownloadRequestTest, MediaKeyDependsOnNameAndType) {
  auto a = request("a.pdf", "application/pdf");
  EXPECT_EQ(a.media_key.size(), 64u);
  // The type is lower-cased before it enters the key, so spelling does not split the cache. A
  // missing type is a different input from a given one and yields another key.
  EXPECT_EQ(a.media_key, request("a.pdf", "Application/PDF").media_key);
  EXPECT_NE(a.media_key, request("b.pdf", "application/pdf").media_key);
  EXPECT_NE(a.media_key, request("a.pdf").media_key);
}

// A download's part file is named with the UUID's hyphenated lower-case form.
TEST(DownloadPartFileTest, NamedWithTheHyphenatedUuid) {
  auto uuid = base::crypto::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
  ASSERT_TRUE(uuid);
  // The .download- prefix and the .part ending are also what the clean-up of stale partial files
  // goes by, so the two must stay in step.
  EXPECT_EQ(download_part_file_name(*uuid), ".download-67e55044-10b1-426f-9247-bb680e5fe0c8.part");
}

TEST(FileNameWithSuffixTest, CountersAndLength) {
  // The counter goes before the extension, and a counter of 0 adds nothing.
  EXPECT_EQ(file_name_with_suffix("report.pdf", 2, false), "report (2).pdf");
  auto long_name = std::string(296, 'x') + ".pdf";
  auto cut = file_name_with_suffix(long_name, 0, false);
  // The whole name may take 180 bytes: 4 go to ".pdf", which leaves 176 for the stem.
  EXPECT_EQ(cut, std::string(176, 'x') + ".pdf");
  std::string multibyte;
  for (int i = 0; i < 100; ++i) multibyte += "\u00e9";  // 2 bytes each
  auto cut_mb = file_name_with_suffix(multibyte + ".txt", 0, false);
  EXPECT_LE(cut_mb.size(), 180u);
  // The limit counts bytes, not characters: 176 bytes hold 88 whole two-byte letters, so none is
  // cut in half.
  EXPECT_EQ(cut_mb, multibyte.substr(0, 176) + ".txt");
  // A 40-byte "extension" is no extension: the name is cut from its end.
  auto long_ext = std::string(300, 'n') + "." + std::string(40, 'e');
  auto cut_ext = file_name_with_suffix(long_ext, 1, false);
  // The counter " (1)" takes 4 of the 180 bytes and so shortens the stem to 176.
  EXPECT_EQ(cut_ext, std::string(176, 'n') + " (1)");
}

TEST(MediaStoreLayoutTest, DatesKeysAndExtensions) {
  using media_store::date_path_segments;
  EXPECT_EQ(date_path_segments(0), (std::array<std::string, 3>{"1970", "01", "01"}));
  // One millisecond before the epoch belongs to the previous day, so the division must round down,
  // not towards zero.
  EXPECT_EQ(date_path_segments(-1), (std::array<std::string, 3>{"1969", "12", "31"}));
  // This is the first millisecond of the year 10000, and the next value is the last one before
  // year 0. Neither fits a four-digit year, so both fall back to the epoch's date.
  EXPECT_EQ(date_path_segments(253402300800000), (std::array<std::string, 3>{"1970", "01", "01"}));
  EXPECT_EQ(date_path_segments(-62167219200001), (std::array<std::string, 3>{"1970", "01", "01"}));
  EXPECT_EQ(date_path_segments(1709654400000), (std::array<std::string, 3>{"2024", "03", "05"}));

  auto thumb = MediaFormat::thumbnail_of({"crop", 320, 240, false});
  EXPECT_EQ(media_store::format_label(thumb), "thumbnail:crop:320x240:false");
  // The format is part of the key, so a thumbnail and the full file of one address never share an
  // object.
  EXPECT_NE(media_store::object_key("message-media", "mxc://a/b", thumb),
            media_store::object_key("message-media", "mxc://a/b", MediaFormat::file()));

  using media_store::thumbnail_extension;
  EXPECT_EQ(thumbnail_extension("image/jpeg; q=1"), "jpg");
  EXPECT_EQ(thumbnail_extension("IMAGE/JPEG"), "jpg");
  EXPECT_EQ(thumbnail_extension(std::nullopt), "bin");
  EXPECT_EQ(thumbnail_extension("   "), "bin");
  EXPECT_EQ(thumbnail_extension("application/gzip"), "gz");
  EXPECT_EQ(thumbnail_extension("application/x-unknown"), "bin");

  MediaStore store("/m");
  // The sender's file name never chooses a thumbnail's extension.
  auto path = store.message_media_path_for("mxc://a/b", thumb, 0, "image/png", "evil.desktop");
  EXPECT_EQ(path.extension(), ".png");
  EXPECT_EQ(path.parent_path(), "/m/objects/message-media/1970/01/01");
  // Avatars lie in one flat folder, whereas message media is split by date.
  EXPECT_EQ(store.avatar_path_for("mxc://a/b", MediaFormat::file()).parent_path(),
            "/m/objects/avatar");
  EXPECT_EQ(store.message_media_path_for("mxc://a/b", MediaFormat::file(), 0, {}, "x/r.pdf"),
            "/m/objects/message-media/1970/01/01/r.pdf");
  // The byte 0xFF cannot occur in UTF-8, so it becomes the replacement character, three bytes
  // long.
  EXPECT_EQ(media_store::path_to_string(std::string("/a/\xff")), "/a/\xEF\xBF\xBD");
}

// Gives each test its own root folder, which it does not create: the index has to make it on first
// use.
class DownloadIndexTest : public ::testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart; the removal clears what a crashed
  // run with the same id may have left.
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("download_index_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void put(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::fs::write_atomic(path, bytes));
  }
  // Opens a second connection next to the index's own. The result is unwrapped unchecked, so root_
  // must already exist when this is called.
  base::sqlite::Database raw_db() {
    return std::move(*base::sqlite::Database::open(root_ / "index.sqlite3"));
  }
  std::filesystem::path root_;
};

TEST_F(DownloadIndexTest, ReserveCompleteAndFind) {
  DownloadIndex index(root_);
  auto req = request("Report.pdf", "application/pdf");
  // The star unwraps the result of the lookup; what remains is an optional path. A miss is
  // therefore an empty optional, not an error.
  EXPECT_EQ(*index.cached_path(req), std::nullopt);
  auto r = index.reserve(req);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->relative_path, "objects/message-media/1970/01/01/Report.pdf");
  EXPECT_EQ(*index.cached_path(req), std::nullopt);  // pending, no file yet
  put(r->path, "12345");
  // The 5 is the byte count of the file just written; a later lookup compares the stored size with
  // the file.
  ASSERT_TRUE(index.complete(*r, 5));
  EXPECT_EQ(*index.cached_path(req), r->path);
  // Same day, same name in another case: another file.
  auto other = index.reserve(request("report.pdf", "application/pdf"));
  ASSERT_TRUE(other);
  // Names are compared without regard to case, so Report.pdf already holds this one and the
  // counter goes to 1. On a file system that ignores case the two would otherwise be the same
  // file.
  EXPECT_EQ(other->relative_path, "objects/message-media/1970/01/01/report (1).pdf");
}

TEST_F(DownloadIndexTest, OneDownloadPerMediaKeyAtATime) {
  DownloadIndex index(root_);
  auto req = request("a.txt");
  auto first = index.reserve(req);
  ASSERT_TRUE(first);
  auto second = index.reserve(req);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), CoreError::storage("media download is already in progress"));
  // Cancelling removes the row, which is why completing the same reservation afterwards finds
  // nothing to update.
  ASSERT_TRUE(index.cancel(*first));
  EXPECT_EQ(index.complete(*first, 1).error(),
            CoreError::storage("media download reservation disappeared before completion"));
  auto again = index.reserve(req);
  ASSERT_TRUE(again);
  // The cancelled name is free again, so no counter is added.
  EXPECT_EQ(again->relative_path, first->relative_path);
}

TEST_F(DownloadIndexTest, AFailedCompleteAndCancelStillEndTheDownload) {
  DownloadIndex index(root_);
  auto req = request("a.txt");
  auto first = index.reserve(req);
  ASSERT_TRUE(first);
  // The index cannot be opened any more: a folder stands where its database was.
  for (const char* name : {"index.sqlite3", "index.sqlite3-wal", "index.sqlite3-shm"}) {
    // The -wal and -shm companions go too, since they belong to the old database. Removing a file
    // that is not there is no error.
    std::filesystem::remove(root_ / name);
  }
  std::filesystem::create_directory(root_ / "index.sqlite3");
  // Both calls fail, yet they must still drop the mark that this key is being downloaded.
  // Otherwise the reserve below would be refused as already in progress, although the database is
  // usable again.
  EXPECT_FALSE(index.complete(*first, 1));
  EXPECT_FALSE(index.cancel(*first));
  std::filesystem::remove(root_ / "index.sqlite3");
  auto again = index.reserve(req);
  ASSERT_TRUE(again) << again.error().display();
}

// The index file every connection of this process finds on a full disk while a test names it:
// a row written into it takes a megabyte the file's size has no room for, and SQLite fails the
// write as it does when the disk is full.
std::string g_index_on_full_disk;

// SQLite calls this for each connection opened while it is registered. Databases other than the
// named one are left as they are, and so is every one while the name is empty.
int open_index_on_full_disk(sqlite3* db, char** message, const sqlite3_api_routines*) {
  const char* file = sqlite3_db_filename(db, "main");
  if (g_index_on_full_disk.empty() || !file || g_index_on_full_disk != file) return SQLITE_OK;
  // SQLite never sets max_page_count below the current size, so asking for 1 freezes the file at
  // the pages it has. The megabyte written by the trigger then cannot fit. The trigger is
  // temporary and vanishes with its connection, leaving nothing in the file.
  return sqlite3_exec(db,
                      "CREATE TEMP TRIGGER test_disk_full BEFORE INSERT ON media_downloads"
                      " BEGIN INSERT INTO test_disk_filler VALUES (zeroblob(1048576)); END;"
                      "PRAGMA max_page_count = 1;",
                      nullptr, nullptr, message);
}

// A download that finds the disk full is a storage failure naming the step and the database's own
// text, and holds nothing back: once there is room the same download goes ahead.
TEST_F(DownloadIndexTest, AFullDiskIsAStorageFailureAndHoldsNothingBack) {
  DownloadIndex index(root_);
  // Both tables must exist before the hook is armed: the trigger is created on media_downloads and
  // writes into test_disk_filler, and with the file frozen neither could be added.
  ASSERT_TRUE(index.open());
  ASSERT_TRUE(raw_db().exec("CREATE TABLE test_disk_filler (b BLOB)"));
  g_index_on_full_disk = (root_ / "index.sqlite3").string();
  using Entry = void (*)();
  // SQLite declares the parameter as a function without arguments but calls it with three, hence
  // the cast.
  ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<Entry>(&open_index_on_full_disk)), SQLITE_OK);
  // A destructor, because a failed ASSERT returns from the test at once; without it the hook would
  // stay registered for the tests that follow.
  struct Disarm {
    ~Disarm() {
      g_index_on_full_disk.clear();
      sqlite3_cancel_auto_extension(reinterpret_cast<Entry>(&open_index_on_full_disk));
    }
  } disarm;
  auto req = request("photo.jpg", "image/jpeg");
  // The hook acts only when a connection is opened, so this relies on reserve opening one after
  // the arming.
  auto refused = index.reserve(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Storage) << refused.error().display();
  const std::string text = refused.error().display();
  EXPECT_TRUE(text.starts_with("storage error: reserve media download filename: ")) << text;
  EXPECT_TRUE(text.ends_with(": database or disk is full")) << text;

  g_index_on_full_disk.clear();
  auto reserved = index.reserve(req);
  ASSERT_TRUE(reserved) << reserved.error().display();
  // The name has no counter, which shows that the refused attempt left no row behind to claim it.
  EXPECT_EQ(reserved->relative_path, "objects/message-media/1970/01/01/photo.jpg");
}

TEST_F(DownloadIndexTest, FilesWithoutRowsBlockTheirNames) {
  DownloadIndex index(root_);
  // Only the file exists, with no row for it, so a free name must be checked against the disk as
  // well as the index.
  put(root_ / "objects/message-media/1970/01/01/a.txt", "x");
  auto r = index.reserve(request("a.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->relative_path, "objects/message-media/1970/01/01/a (1).txt");
}

TEST_F(DownloadIndexTest, InterruptedDownloadAndWrongSizes) {
  DownloadIndex index(root_);
  auto req = request("b.txt");
  auto r = index.reserve(req);
  ASSERT_TRUE(r);
  put(r->path, "abc");  // moved into place, never completed
  // The file at its final place counts as proof that the download finished: the lookup adopts it
  // and turns the pending row into a ready one.
  EXPECT_EQ(*index.cached_path(req), r->path);
  auto db = raw_db();
  EXPECT_EQ(**db.query_row<std::string>("SELECT state FROM media_downloads"), "ready");
  // The file holds 3 bytes, so a recorded 99 no longer matches. The lookup then reports a miss and
  // deletes the row, so that the media can be fetched anew.
  ASSERT_TRUE(db.execute("UPDATE media_downloads SET size_bytes = 99"));
  EXPECT_EQ(*index.cached_path(req), std::nullopt);
  EXPECT_EQ(**db.query_row<std::int64_t>("SELECT COUNT(*) FROM media_downloads"), 0);
}

TEST_F(DownloadIndexTest, UnusableStoredPathsAreNeverUsed) {
  EXPECT_FALSE(is_usable_relative_path("/etc/passwd"));
  EXPECT_FALSE(is_usable_relative_path("objects/../../x"));
  EXPECT_FALSE(is_usable_relative_path("./objects/x"));
  // Doubled slashes and inner dots do not lead out of the folder, so they are accepted; a leading
  // dot is not.
  EXPECT_TRUE(is_usable_relative_path("objects//./x"));
  DownloadIndex index(root_);
  auto req = request("c.txt");
  // Creates the table that the raw insert below needs.
  ASSERT_TRUE(index.open());
  put(root_.parent_path() / "outside.txt", "x");
  auto db = raw_db();
  // The row is ready, carries the right key and gives the true size of 1 byte for a file that does
  // exist. Only its path, which climbs out of the root, can be the reason for the miss.
  ASSERT_TRUE(db.execute(
      "INSERT INTO media_downloads VALUES (?1, '../outside.txt', 'k', 'c.txt', 'c.txt', NULL, 0, "
      "'ready', 1, 0, 0)",
      req.media_key));
  EXPECT_EQ(*index.cached_path(req), std::nullopt);
  // The file lies beside root_, so TearDown would not remove it.
  std::filesystem::remove(root_.parent_path() / "outside.txt");
}

TEST_F(DownloadIndexTest, FirstOpenCleansStaleReservationsAndPartialFiles) {
  // Rows of an earlier run, written before this process first opens the index of root_.
  ASSERT_TRUE(std::filesystem::create_directories(root_));
  auto db = raw_db();
  // The table is written by hand because opening the index would run the very clean-up this test
  // wants to watch.
  ASSERT_TRUE(db.exec(
      "CREATE TABLE media_downloads (media_key TEXT PRIMARY KEY NOT NULL, relative_path TEXT NOT "
      "NULL UNIQUE, path_key TEXT NOT NULL UNIQUE, original_name TEXT NOT NULL, stored_name TEXT "
      "NOT NULL, mime_type TEXT, safety_applied INTEGER NOT NULL, state TEXT NOT NULL CHECK (state "
      "IN ('pending', 'ready')), size_bytes INTEGER, created_at_ms INTEGER NOT NULL, updated_at_ms "
      "INTEGER NOT NULL)"));
  std::int64_t now = now_ms();
  std::int64_t h = 3'600'000;
  auto insert = [&](const char* key, const char* path, std::int64_t updated) {
    // The path is bound twice, as relative_path and as path_key; both are unique, so each row
    // needs its own.
    ASSERT_TRUE(
        db.execute("INSERT INTO media_downloads VALUES (?1, ?2, ?2, 'n', 'n', NULL, 0, "
                   "'pending', NULL, 0, ?3)",
                   key, path, updated));
  };
  // Ages of 25 and 23 hours lie on either side of the cut-off. Without a file, the old row is
  // dropped and the young one stays pending, as its download may still be running; the old row
  // whose file exists becomes ready.
  insert("old-missing", "objects/message-media/1970/01/01/gone.txt", now - 25 * h);
  insert("young-missing", "objects/message-media/1970/01/01/young.txt", now - 23 * h);
  insert("old-present", "objects/message-media/1970/01/01/here.txt", now - 25 * h);
  put(root_ / "objects/message-media/1970/01/01/here.txt", "1234");
  auto deep = root_ / "objects/message-media/2020/01/02/.download-1.part";
  auto fresh = root_ / "objects/message-media/2020/01/02/.download-2.part";
  auto other = root_ / "objects/message-media/2020/01/02/.download-x.tmp";
  put(deep, "p");
  put(fresh, "p");
  put(other, "p");
  for (const auto& p : {deep, other}) {
    // Sets access and modification time alike, 25 hours back and in seconds, unlike the rows'
    // milliseconds.
    struct timespec times[2] = {{::time(nullptr) - 25 * 3600, 0}, {::time(nullptr) - 25 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(DownloadIndex(root_).open());
  auto rows = *db.query_all<std::string, std::string>(
      "SELECT media_key, state FROM media_downloads ORDER BY media_key");
  EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string>>{
                      {"old-present", "ready"}, {"young-missing", "pending"}}));
  // Both conditions must hold for removal: the .part ending and the age. The fresh file fails on
  // age and the .tmp file on its name.
  EXPECT_FALSE(std::filesystem::exists(deep));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(DownloadIndexTest, TenThousandTakenNamesExhaustTheDay) {
  DownloadIndex index(root_);
  auto day = root_ / "objects/message-media/1970/01/01";
  std::filesystem::create_directories(day);
  // Counter 0 gives z.txt and 9999 gives "z (9999).txt", so these 10,000 empty files use up each
  // name that reserve may try.
  for (std::uint32_t n = 0; n <= 9999; ++n) {
    auto fd = ::creat((day / file_name_with_suffix("z.txt", n, false)).c_str(), 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto r = index.reserve(request("z.txt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::storage("could not find an available media download filename"));
  auto db = raw_db();
  EXPECT_EQ(**db.query_row<std::int64_t>("SELECT COUNT(*) FROM media_downloads"), 0);
  // The day is still full, so this fails again, but not because of the first attempt: that one
  // released its key.
  EXPECT_TRUE(index.reserve(request("z.txt")).error().text() !=
              "media download is already in progress");
}

TEST_F(DownloadIndexTest, CachedPathThroughTheStoreLogsAndHidesIndexFailures) {
  // root_ itself becomes a plain file, so no database can be opened beneath it.
  put(root_, "not a folder");
  MediaStore store(root_);
  // The store returns a bare optional, so a broken index looks like a miss and the caller can go
  // on to download.
  EXPECT_EQ(store.cached_message_media_path("mxc://a/b", MediaFormat::file(), 0, {}, "x.txt"),
            std::nullopt);
}

}  // namespace
}  // namespace matrix_core::media_downloads
