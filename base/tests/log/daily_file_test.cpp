/*
 * Tests log files named by day: the name format, the removal of old files and the appender that
 * moves to a new file when the date changes. The appender gets its date from a callback, so a test
 * moves the clock by assigning a local variable between writes. A change of date opens the other
 * day's file and then scans the folder for expired ones. The failure tests block one step at a
 * time, the open, the write or the scan, and check what becomes of the line and of later ones.
 */
#include "base/log/daily_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <vector>

#include "base/fs/fs.hpp"
#include "log/test_dir.hpp"

namespace base::log {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

Date ymd(int y, unsigned m, unsigned d) {
  return Date{year{y}, month{m}, day{d}};
}

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted to compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

void touch(const stdfs::path& path) {
  ASSERT_TRUE(base::fs::write_atomic(path, "old\n"));
}

TEST(DailyFileTest, NamesAndTheirDates) {
  EXPECT_EQ(log_file_name_for_date(ymd(2026, 3, 5)), "messenger.2026-03-05");
  EXPECT_EQ(log_file_name_for_date(ymd(2026, 12, 31)), "messenger.2026-12-31");

  EXPECT_EQ(date_of_log_file_name("messenger.2026-03-05"), ymd(2026, 3, 5));
  // Parsing accepts just the exact form: two-digit month and day, dashes, a date that exists, and
  // nothing before or after. The removal of old files relies on this to leave other names alone.
  for (std::string_view name :
       {"messenger.2026-3-05", "messenger.2026-03-5", "messenger.2026-03-05.gz",
        "messenger.2026-02-30", "messenger.2026-13-01", "Messenger.2026-03-05", "messenger.",
        "messenger.2026_03_05", "x.messenger.2026-03-05", "messenger.+026-03-05"}) {
    EXPECT_EQ(date_of_log_file_name(name), std::nullopt) << name;
  }
}

TEST(DailyFileTest, RetentionKeepsTodayAndTheSixDaysBeforeAndOnlyTouchesDailyFiles) {
  const auto dir = test::fresh_test_dir();
  for (const char* name : {"messenger.2026-03-12", "messenger.2026-03-06", "messenger.2026-03-05",
                           "messenger.2025-12-31", "messenger.2026-3-01", "messenger.2026-03-01.gz",
                           "messenger.2026-02-30", "notes.txt", "messenger.2026-03-20"}) {
    touch(dir / name);
  }
  stdfs::create_directory(dir / "messenger.2026-03-01");
  stdfs::create_symlink(dir / "notes.txt", dir / "messenger.2026-03-02");

  // With the 12th as today, the 6th is the oldest day kept, so the files of the 5th and of
  // 2025-12-31 go. The file dated the 20th stays although it lies in the future. The folder and
  // the symbolic link have expired dates in their names but stay, since they are not regular
  // files.
  auto report = remove_expired_log_files(dir, ymd(2026, 3, 12));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->removed, 2u);
  EXPECT_TRUE(report->failures.empty());
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"messenger.2026-02-30", "messenger.2026-03-01",
                                      "messenger.2026-03-01.gz", "messenger.2026-03-02",
                                      "messenger.2026-03-06", "messenger.2026-03-12",
                                      "messenger.2026-03-20", "messenger.2026-3-01", "notes.txt"}));
  stdfs::remove_all(dir);

  // The folder is gone by now, and a folder that cannot be scanned is an error of the whole call,
  // not an entry in the report's failures.
  auto missing = remove_expired_log_files(dir, ymd(2026, 3, 12));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().error.empty());
}

// Every entry's type is read first: one whose type cannot be read is reported, whatever its
// name, and the scan goes on with the next. Here the entry's full path is longer than the system
// takes, while the folder's own path is not.
TEST(DailyFileTest, AnEntryWhoseTypeCannotBeReadIsReportedWhateverItsName) {
  const auto top = test::fresh_test_dir();
  stdfs::path dir = top;
  while (dir.native().size() < PATH_MAX - 250) dir /= std::string(200, 'd');
  stdfs::create_directories(dir);
  touch(dir / "messenger.2026-03-01");
  const std::string long_name = "notes-" + std::string(244, 'n');
  {
    auto folder = base::fs::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    // Created relative to the open folder, because the full path would be refused here as well.
    // The name alone is within the usual limit of 255 bytes.
    auto file = base::fs::UniqueFd(
        ::openat(folder.get(), long_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
  }

  auto report = remove_expired_log_files(dir, ymd(2026, 3, 12));
  ASSERT_TRUE(report);
  // The expired file is removed whether the scan meets it before or after the unreadable entry.
  EXPECT_EQ(report->removed, 1u);
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].operation, "inspect log directory entry");
  EXPECT_EQ(report->failures[0].path, dir / long_name);
  {
    // The long name has to be removed through the folder's descriptor too, for the same reason as
    // when it was created.
    auto folder = base::fs::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(::unlinkat(folder.get(), long_name.c_str(), 0), 0);
  }
  stdfs::remove_all(top);
}

TEST(DailyFileTest, AppenderSwitchesFilesWhenTheDateChanges) {
  const auto dir = test::fresh_test_dir();
  touch(dir / "messenger.2026-03-06");  // seven days before the 13th: removed at the switch
  touch(dir / "messenger.2026-03-07");  // six days before: stays

  Date today = ymd(2026, 3, 12);
  auto appender = DailyFileAppender::open(
      dir, [&] { return today; }, today);
  ASSERT_TRUE(appender);
  ASSERT_EQ(appender->write("before midnight\n").value(), 16u);
  EXPECT_TRUE(stdfs::exists(dir / "messenger.2026-03-06"));

  today = ymd(2026, 3, 13);
  ASSERT_TRUE(appender->write("after midnight\n"));
  ASSERT_TRUE(appender->write("later\n"));
  // The date is checked at each write, so the first line after the change already goes to the new
  // file and the old one gets nothing more.
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-12").value(), "before midnight\n");
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-13").value(), "after midnight\nlater\n");
  EXPECT_FALSE(stdfs::exists(dir / "messenger.2026-03-06"));
  EXPECT_TRUE(stdfs::exists(dir / "messenger.2026-03-07"));

  struct stat st {};
  ASSERT_EQ(::stat((dir / "messenger.2026-03-13").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The clock going back also switches files.
  today = ymd(2026, 3, 12);
  ASSERT_TRUE(appender->write("clock moved back\n"));
  // Going back to a day that already has a file appends to it; the earlier line must survive.
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-12").value(),
            "before midnight\nclock moved back\n");
  stdfs::remove_all(dir);
}

TEST(DailyFileTest, FailedSwitchLosesTheLineKeepsTheOldFileAndRetries) {
  const auto dir = test::fresh_test_dir();
  Date today = ymd(2026, 3, 12);
  auto appender = DailyFileAppender::open(
      dir, [&] { return today; }, today);
  ASSERT_TRUE(appender);

  stdfs::create_directory(dir / "messenger.2026-03-13");  // the new day's file cannot be opened
  today = ymd(2026, 3, 13);
  EXPECT_FALSE(appender->write("lost\n"));
  // The date moves only when the new file has been opened. Because it still reads the 12th, the
  // next write sees a difference again and retries the switch.
  EXPECT_EQ(appender->current_date(), ymd(2026, 3, 12));

  stdfs::remove(dir / "messenger.2026-03-13");
  ASSERT_TRUE(appender->write("retried\n"));
  EXPECT_EQ(appender->current_date(), ymd(2026, 3, 13));
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-13").value(), "retried\n");
  // The failed line was not put into the old day's file either.
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-12").value(), "");
  stdfs::remove_all(dir);
}

// A file that has room for only part of a line (the disk fills up, here a file size limit) keeps
// none of it, so the line written once there is room again starts a line of its own.
TEST(DailyFileTest, ALineTheFileHasRoomForOnlyInPartLeavesNothingOfItself) {
  const auto dir = test::fresh_test_dir();
  Date today = ymd(2026, 3, 12);
  auto appender = DailyFileAppender::open(
      dir, [&] { return today; }, today);
  ASSERT_TRUE(appender);
  ASSERT_TRUE(appender->write("first line\n"));

  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error instead.
  auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = was;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 16;  // the first line and five bytes more
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto cut = appender->write("a second line longer than the room\n");
  // Restored before any result is checked, since the limit applies to every file the process
  // writes.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(cut);

  ASSERT_TRUE(appender->write("third\n"));
  // Had the five bytes that fitted been left in place, the text would read "first line", then "a
  // secthird".
  EXPECT_EQ(base::fs::read_file(dir / "messenger.2026-03-12").value(), "first line\nthird\n");
  stdfs::remove_all(dir);
}

TEST(DailyFileTest, ScanErrorAtRotationGoesToTheErrorSink) {
  const auto dir = test::fresh_test_dir();
  Date today = ymd(2026, 3, 12);
  auto appender = DailyFileAppender::open(
      dir, [&] { return today; }, today);
  ASSERT_TRUE(appender);
  std::vector<std::string> errors;
  appender->set_rotation_error_sink([&](std::string_view e) { errors.emplace_back(e); });

  // A folder that can be written to but not listed: only the scan fails.
  ::chmod(dir.c_str(), 0300);
  today = ymd(2026, 3, 13);
  // Mode 0300 allows creating and opening files by name but not reading the list of names, so the
  // switch succeeds and only the search for expired files fails.
  auto written = appender->write("x\n");
  ::chmod(dir.c_str(), 0700);
  // Root is not bound by the mode bits, so the scan would succeed and there would be no error to
  // check. The mode is already restored, so the folder can be removed.
  if (::geteuid() == 0) {
    stdfs::remove_all(dir);
    GTEST_SKIP() << "root can list any folder";
  }
  // A failed scan does not fail the write: the line is in the new file, and the error goes only to
  // the sink.
  ASSERT_TRUE(written);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].starts_with("failed to scan desktop log directory during rotation: "
                            "directory=" +
                            dir.string() + ", error="))
      << errors[0];
  stdfs::remove_all(dir);
}

}  // namespace
}  // namespace base::log
