/*
 * Tests file logging from the log macros to the text in the daily files. The fixture supplies the
 * folder, date, clock, environment and both standard streams, so no test depends on the machine's
 * own settings. Each test installs the process-wide logger through a guard, logs, flushes, and
 * mostly reads the results once the guard's scope has ended. Since just one logger can be
 * installed at a time, the guard must be gone before the next installation. The last test covers
 * how the default folder is chosen from the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "log/test_dir.hpp"

namespace base::log {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::system_clock;

Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Everything file logging takes from its surroundings, under the test's control.
class FileLoggingTest : public ::testing::Test {
 protected:
  // A folder below the fresh one, so a test can leave it missing, create it beforehand or put a
  // file in its place. TearDown removes the parent and with it whatever was made.
  void SetUp() override { dir_ = test::fresh_test_dir() / "logs"; }
  void TearDown() override { stdfs::remove_all(dir_.parent_path()); }

  FileLoggingOptions options() {
    FileLoggingOptions o;
    o.directory = dir_;
    // Locked because the date may be asked for on the writer's thread while a test changes it
    // through set_today.
    o.today = [this] {
      std::lock_guard lock(mutex_);
      return today_;
    };
    // Fixed at 2026-03-05T10:11:12Z, the time in the expected lines. It does not follow today_, so
    // a line in a later day's file still carries this time: the date callback alone picks the
    // file.
    o.clock = [] { return system_clock::time_point(std::chrono::seconds(1772705472)); };
    // An unset variable gives nullopt, which differs from one set to an empty text; the colour
    // test needs both.
    o.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) {
        return std::nullopt;
      }
      return it->second;
    };
    o.stdout_write = [this](std::string_view text) {
      std::lock_guard lock(mutex_);
      stdout_ += text;
    };
    o.stderr_write = [this](std::string_view text) {
      std::lock_guard lock(mutex_);
      stderr_ += text;
    };
    return o;
  }

  std::string file_of(Date date) {
    // The placeholder tells a file that cannot be read from one that exists but is empty.
    return base::fs::read_file(dir_ / log_file_name_for_date(date)).value_or("<missing>");
  }

  void set_today(Date date) {
    std::lock_guard lock(mutex_);
    today_ = date;
  }

  stdfs::path dir_;
  // Colour is off by default so that tests can compare whole lines without escape codes.
  std::map<std::string, std::string> env_{{"NO_COLOR", "1"}};
  std::mutex mutex_;
  Date today_ = ymd(2026, 3, 5);
  std::string stdout_;
  std::string stderr_;
};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FileLoggingTest, DefaultFilterDecidesWhatReachesTheDailyFile) {
  stdfs::create_directories(dir_);
  // Seven days before March 5th, as February 2026 has 28 days, so it is just past the range that
  // is kept and is removed at start.
  ASSERT_TRUE(base::fs::write_atomic(dir_ / "messenger.2026-02-26", "expired\n"));
  {
    LogGuard guard = init_file_logging(options());
    ASSERT_TRUE(guard.writes_files());
    TLOG_DEBUG("app", "app debug", {"n", 1});
    TLOG_DEBUG("matrix_core", "core debug");
    TLOG_INFO("mxc::client", "client info");
    TLOG_WARN("mxc::client", "client warn", {"error", std::string("boom")});
    guard.flush();
  }
  const std::string text = file_of(ymd(2026, 3, 5));
  // The default filter lets debug through for "app" but not for "matrix_core", and only the
  // warning for "mxc::client". Levels are padded to five characters, and text values are quoted
  // while numbers are not.
  EXPECT_EQ(text,
            "2026-03-05T10:11:12.000000Z  INFO base::log: file logging initialized directory=\"" +
                dir_.string() +
                "\" expired_files_removed=1\n"
                "2026-03-05T10:11:12.000000Z DEBUG app: app debug n=1\n"
                "2026-03-05T10:11:12.000000Z  WARN mxc::client: client warn error=\"boom\"\n");
  EXPECT_FALSE(stdfs::exists(dir_ / "messenger.2026-02-26"));
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(stderr_, "");

  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "messenger.2026-03-05").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileLoggingTest, EnvironmentOverrideReplacesTheDefault) {
  // A bare level applies to targets without a rule of their own. The rule for "matrix_core" also
  // covers "matrix_core::sync", so its trace line passes while the warning of "app" does not.
  env_[kFilterEnvVar] = "error,matrix_core=trace";
  {
    LogGuard guard = init_file_logging(options());
    TLOG_WARN("app", "app warn");
    TLOG_TRACE("matrix_core::sync", "core trace");
    guard.flush();
  }
  const std::string text = file_of(ymd(2026, 3, 5));
  EXPECT_FALSE(contains(text, "app warn"));
  EXPECT_FALSE(contains(text, "file logging initialized"));  // INFO of base::log is filtered out
  EXPECT_TRUE(contains(text, "TRACE matrix_core::sync: core trace"));

  struct stat st {};  // the folder was created by file logging
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// NO_COLOR with a non-empty text turns colour off; otherwise the daily files and the
// standard-output fallback both carry the colour codes.
TEST_F(FileLoggingTest, ColourInTheFilesAndOnStandardOutputUnlessNoColor) {
  struct Case {
    const char* no_color;  // nullptr: unset
    bool coloured;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"1", false}}) {
    SCOPED_TRACE(c.no_color ? c.no_color : "(unset)");
    if (c.no_color) {
      env_["NO_COLOR"] = c.no_color;
    } else {
      env_.erase("NO_COLOR");
    }
    // Starts each case with no folder, so lines of the case before cannot satisfy the checks.
    stdfs::remove_all(dir_);
    {
      LogGuard guard = init_file_logging(options());
      TLOG_ERROR("app", "to the file", {"k", 1});
      guard.flush();
    }
    const std::string file = file_of(ymd(2026, 3, 5));
    // The field after the message provides the closing space. The message itself must be free of
    // colour codes in all three cases.
    EXPECT_TRUE(contains(file, " to the file ")) << file;
    EXPECT_EQ(contains(file, "\x1b[31mERROR\x1b[0m"), c.coloured) << file;
    // Looks for any escape byte, so colour on another part of the line would also be noticed when
    // it should be off.
    EXPECT_EQ(file.find('\x1b') != std::string::npos, c.coloured) << file;

    // The same settings with a file where the folder should be: standard output instead.
    stdout_.clear();
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_.parent_path());
    ASSERT_TRUE(base::fs::write_atomic(dir_, "not a folder"));
    {
      LogGuard guard = init_file_logging(options());
      ASSERT_FALSE(guard.writes_files());
      TLOG_ERROR("app", "to standard output");
    }
    EXPECT_EQ(contains(stdout_, "\x1b[31mERROR\x1b[0m"), c.coloured) << stdout_;
    EXPECT_EQ(stdout_.find('\x1b') != std::string::npos, c.coloured) << stdout_;
    stdfs::remove(dir_);
  }
}

// A full queue drops lines and counts them; nothing is written about them.
TEST_F(FileLoggingTest, DroppedLinesAreCountedWithoutALogLine) {
  FileLoggingOptions o = options();
  // With no room at all every line is refused, including the one that logging writes about its own
  // start.
  o.queue_capacity = 0;
  std::uint64_t dropped = 0;
  {
    LogGuard guard = init_file_logging(o);
    ASSERT_TRUE(guard.writes_files());
    TLOG_WARN("app", "no room");
    guard.flush();
    // Read while the guard still exists, as the count is obtained through it.
    dropped = guard.dropped_lines();
  }
  EXPECT_GE(dropped, 2u);  // "file logging initialized" and "no room"
  // Empty rather than "<missing>": the day's file is opened at start, even if no line reaches it.
  EXPECT_EQ(file_of(ymd(2026, 3, 5)), "");
  EXPECT_EQ(stderr_, "");
}

// A line whose day's file cannot be opened is lost without a word; the next line tries again.
TEST_F(FileLoggingTest, ALineThatCannotBeWrittenIsLostSilently) {
  {
    LogGuard guard = init_file_logging(options());
    stdfs::create_directories(dir_ / "messenger.2026-03-06");  // the next day's file cannot open
    set_today(ymd(2026, 3, 6));
    TLOG_WARN("app", "lost");
    // Makes the writer try the line while the folder is still in the way. Without it the line
    // could be handled after the removal below and be written after all.
    guard.flush();
    stdfs::remove(dir_ / "messenger.2026-03-06");
    TLOG_WARN("app", "written");
    guard.flush();
  }
  EXPECT_EQ(stderr_, "");
  EXPECT_FALSE(contains(file_of(ymd(2026, 3, 5)), "lost"));
  EXPECT_FALSE(contains(file_of(ymd(2026, 3, 6)), "lost"));
  EXPECT_TRUE(contains(file_of(ymd(2026, 3, 6)), "WARN app: written\n"));
}

TEST_F(FileLoggingTest, FirstLineAfterMidnightGoesToTheNewDayAndExpiresTheOldest) {
  set_today(ymd(2026, 3, 12));
  stdfs::create_directories(dir_);
  ASSERT_TRUE(base::fs::write_atomic(dir_ / "messenger.2026-03-06", "a week before the 13th\n"));
  {
    LogGuard guard = init_file_logging(options());
    TLOG_INFO("app", "evening");
    // The file is chosen when a line is written, not when it is logged. Without this flush
    // "evening" could still be queued when the date changes and land in the new day's file.
    guard.flush();
    EXPECT_TRUE(stdfs::exists(dir_ / "messenger.2026-03-06"));  // six days before the 12th
    set_today(ymd(2026, 3, 13));
    TLOG_INFO("app", "morning");
    guard.flush();
  }
  EXPECT_TRUE(contains(file_of(ymd(2026, 3, 12)), "evening"));
  EXPECT_FALSE(contains(file_of(ymd(2026, 3, 12)), "morning"));
  EXPECT_TRUE(contains(file_of(ymd(2026, 3, 13)), "morning"));
  // On the 13th the oldest day kept is the 7th, so the switch removes this file.
  EXPECT_FALSE(stdfs::exists(dir_ / "messenger.2026-03-06"));
}

TEST_F(FileLoggingTest, UnusableFolderFallsBackToStandardOutput) {
  stdfs::create_directories(dir_.parent_path());
  ASSERT_TRUE(base::fs::write_atomic(dir_, "a file where the folder should be"));
  {
    LogGuard guard = init_file_logging(options());
    EXPECT_FALSE(guard.writes_files());
    TLOG_WARN("app", "still logged", {"attempt", 2});
  }
  // The reason goes to standard error once, naming the step and the folder, while log lines go to
  // standard output in the same format as in the files.
  EXPECT_TRUE(stderr_.starts_with("failed to initialize file logging: create folder " +
                                  dir_.string() + ": Not a directory\n"))
      << stderr_;
  EXPECT_EQ(stdout_, "2026-03-05T10:11:12.000000Z  WARN app: still logged attempt=2\n");
}

TEST_F(FileLoggingTest, UnresolvedFolderAndSecondInstallFallBack) {
  FileLoggingOptions unresolved = options();
  // The folder is passed as a value or an error, and this error's text becomes the reason reported
  // below.
  unresolved.directory = std::unexpected(std::string("no home folder"));
  {
    // Falling back to standard output still installs a logger, which is why the second call finds
    // the place taken.
    LogGuard first = init_file_logging(unresolved);
    EXPECT_EQ(stderr_, "failed to initialize file logging: no home folder\n");
    stderr_.clear();

    LogGuard second = init_file_logging(options());
    EXPECT_FALSE(second.writes_files());
    EXPECT_EQ(stderr_,
              "failed to initialize file logging: a process-wide logger is installed already\n");
    // The first logger is still in place after the refused second installation and takes this
    // line.
    TLOG_INFO("app", "to stdout");
  }
  EXPECT_TRUE(contains(stdout_, "INFO app: to stdout"));
  // Both guards are gone here, so even the highest level used in these tests is off for a target
  // that the default filter lets through from debug up.
  EXPECT_FALSE(enabled("app", Level::kError));  // dropping the guard removed the logger
}

TEST_F(FileLoggingTest, FilteredEventsDoNotEvaluateTheirFields) {
  LogGuard guard = init_file_logging(options());
  int evaluated = 0;
  // Counts its calls, which shows whether a macro evaluated its field arguments. The first two
  // events are below their targets' levels and must not call it; the third passes and calls it
  // once.
  auto expensive = [&] {
    ++evaluated;
    return std::string("x");
  };
  TLOG_DEBUG("matrix_core", "filtered", {"value", expensive()});
  TLOG_TRACE("app", "filtered", {"value", expensive()});
  EXPECT_EQ(evaluated, 0);
  TLOG_DEBUG("app", "passes", {"value", expensive()});
  EXPECT_EQ(evaluated, 1);
}

TEST_F(FileLoggingTest, QueueOverflowIsCountedNotWritten) {
  // With a queue of one line, a burst from this thread outruns the writer at least sometimes;
  // whatever was dropped is counted, and no line tells of it.
  FileLoggingOptions small = options();
  // One place is enough for the line written at start, which finds the queue empty. It is
  // therefore not among the drops, and the sum below covers the burst alone.
  small.queue_capacity = 1;
  std::uint64_t dropped = 0;
  {
    LogGuard guard = init_file_logging(small);
    for (int i = 0; i < 2000; ++i) {
      TLOG_INFO("app", "burst", {"i", i});
    }
    guard.flush();
    dropped = guard.dropped_lines();
  }
  const std::string text = file_of(ymd(2026, 3, 5));
  EXPECT_FALSE(contains(text, "dropped"));
  std::size_t written = 0;
  // The spaces on both sides match the message once per line, as the field "i" follows it. Moving
  // on by one position keeps the search from finding the same place again.
  for (std::size_t pos = 0; (pos = text.find(" burst ", pos)) != std::string::npos; ++pos) {
    ++written;
  }
  // Holds however the two threads are timed, even when nothing is dropped: each line of the burst
  // is either in the file or in the count.
  EXPECT_EQ(written + dropped, 2000u);
}

TEST(DefaultLogDirTest, FollowsXdgStateHome) {
  auto env = [](std::map<std::string, std::string> values) {
    // Captures the map by value, so the returned function keeps its own copy after this call ends.
    return [values](const char* name) -> std::optional<std::string> {
      auto it = values.find(name);
      return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(default_log_dir("tovra", env({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}})).value(),
            "/s/tovra/logs");
  // A relative XDG_STATE_HOME is ignored, and the path is built from HOME as if it were unset.
  EXPECT_EQ(default_log_dir("tovra", env({{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}})).value(),
            "/h/.local/state/tovra/logs");
  EXPECT_FALSE(default_log_dir("tovra", env({})));
  // A name that would lead out of the state folder is refused, even though HOME is usable.
  EXPECT_FALSE(default_log_dir("../x", env({{"HOME", "/h"}})));
  EXPECT_FALSE(default_log_dir("..", env({{"HOME", "/h"}})));
}

}  // namespace
}  // namespace base::log
