// Opening the runtime ledger: the file, its pragmas, the migration from every older version and
// the back-fill of subject keys from the archive folders; the error texts and time stamps.
#include "minutes/ledger/runtime_ledger.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "ledger_fixture.hpp"

namespace minutes::ledger {
namespace {

using testing::LedgerTest;
using testing::ok;
namespace fs = std::filesystem;

// Names beginning with "sqlite_" are left out because SQLite makes such objects itself:
// sqlite_sequence for the AUTOINCREMENT of events, and the automatic indexes behind composite
// primary keys. Without that filter the exact comparisons with kTables and kIndexes would fail. A
// failed query is recorded as a test failure and yields an empty set, so the caller goes on.
std::set<std::string> names_of(base::sqlite::Database& db, const char* type) {
  auto rows = db.query_all<std::string>(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'", type);
  EXPECT_TRUE(rows) << rows.error().message;
  return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
}

// The table name is joined into the text because SQL cannot bind a name as a parameter; callers
// pass literals. The first value() unwraps the query's result and the second the row, which
// COUNT(*) yields even for an empty table.
std::int64_t count(base::sqlite::Database& db, const std::string& table) {
  return db.query_row<std::int64_t>("SELECT COUNT(*) FROM " + table).value().value();
}

// The first `version` steps of the schema as the file held them, built by hand.
void build_version(base::sqlite::Database& db, int version) {
  // Element i takes a file from version i to i + 1, so the order is part of the data. The second
  // step drops the tables keyed by part number alone and makes them again with the meeting and
  // stream in the key; the last three only add columns to capture_sessions.
  const std::vector<std::string> steps = {
      "CREATE TABLE capture_sessions ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, "
      "workspace_id TEXT NOT NULL, organization_id TEXT NOT NULL, started_at TEXT NOT NULL, "
      "status TEXT NOT NULL, degraded INTEGER NOT NULL DEFAULT 0, degradation_reason TEXT, error "
      "TEXT, updated_at TEXT NOT NULL, PRIMARY KEY (meeting_id, stream_id) );"
      "CREATE TABLE events ( id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, "
      "stream_id TEXT NOT NULL, event TEXT NOT NULL, detail TEXT, occurred_at TEXT NOT NULL );"
      "CREATE INDEX idx_events_meeting ON events(meeting_id, stream_id, id);"
      "CREATE TABLE parts ( part_number INTEGER PRIMARY KEY, start_byte INTEGER NOT NULL, "
      "end_byte INTEGER NOT NULL, byte_length INTEGER NOT NULL, sha256 TEXT NOT NULL, status "
      "TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL );"
      "CREATE TABLE outbox ( part_number INTEGER PRIMARY KEY, attempts INTEGER NOT NULL DEFAULT "
      "0, next_attempt_at TEXT, last_error TEXT );",
      "DROP TABLE outbox; DROP TABLE parts;"
      "CREATE TABLE parts ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, part_number "
      "INTEGER NOT NULL, start_byte INTEGER NOT NULL, end_byte INTEGER NOT NULL, byte_length "
      "INTEGER NOT NULL, sha256 TEXT NOT NULL, duration_ms INTEGER NOT NULL DEFAULT 0, status "
      "TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, PRIMARY KEY "
      "(meeting_id, stream_id, part_number) );"
      "CREATE INDEX idx_parts_session ON parts(meeting_id, stream_id, part_number);"
      "CREATE TABLE outbox ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, part_number "
      "INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, last_error "
      "TEXT, PRIMARY KEY (meeting_id, stream_id, part_number) );",
      "ALTER TABLE capture_sessions ADD COLUMN client_instance_id TEXT;"
      "ALTER TABLE capture_sessions ADD COLUMN session_epoch INTEGER;"
      "ALTER TABLE capture_sessions ADD COLUMN lease_expires_at TEXT;",
      "ALTER TABLE capture_sessions ADD COLUMN subject_key TEXT;",
      "ALTER TABLE capture_sessions ADD COLUMN workspace_platform TEXT;",
  };
  // An ASSERT in a helper leaves the helper only, not the test that called it. A version above the
  // five steps held here stops before anything is run.
  ASSERT_LE(version, static_cast<int>(steps.size()));
  for (int i = 0; i < version; ++i) ASSERT_TRUE(db.exec(steps[static_cast<std::size_t>(i)]));
  // The version is written after the steps, so a step that fails leaves the file without a number
  // it has not earned. The opening under test chooses its first step by this number.
  ASSERT_TRUE(db.set_user_version(version));
}

// The tables left once all steps have run. The tests compare whole sets, so a table too many fails
// as surely as one too few, and a new step that adds or drops a table has to change this list as
// well.
const std::set<std::string> kTables = {
    "capture_sessions",      "events",          "parts",
    "outbox",                "recorder_sync_batches", "recorder_sync_files",
    "recorder_sync_commands", "recorder_imported_files", "upload_backend_bindings"};
const std::set<std::string> kIndexes = {
    "idx_events_meeting",           "idx_parts_session",
    "idx_recorder_sync_batches_owner", "idx_recorder_sync_files_batch",
    "idx_recorder_sync_commands_key",  "idx_recorder_sync_commands_batch",
    "idx_recorder_imported_files_device"};

TEST_F(LedgerTest, ANewRootEndsAtTheCurrentSchemaWithEveryTableAndIndex) {
  // None of the three folders exists yet, so the opening has to create the parents as well as the
  // last one.
  root_ = dir_ / "deep" / "er" / "archive";
  auto ledger = open();
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_EQ(ok(ledger.schema_version()), kLedgerSchemaVersion);
  auto db = raw();
  EXPECT_EQ(names_of(db, "table"), kTables);
  EXPECT_EQ(names_of(db, "index"), kIndexes);
  // The parts and outbox of the first form (keyed by part number alone) are gone.
  auto columns = db.query_all<std::string>("SELECT name FROM pragma_table_info('outbox')");
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->front(), "meeting_id");
  // The connection's own settings.
  auto& conn = ledger.connection();
  EXPECT_EQ(conn.query_row<std::string>("PRAGMA journal_mode").value(), "wal");
  // synchronous and foreign_keys belong to a connection and are not stored in the file, which is
  // why they are read through the ledger's own connection and not through raw().
  EXPECT_EQ(conn.query_row<std::int64_t>("PRAGMA synchronous").value(), 2);  // FULL
  EXPECT_EQ(conn.query_row<std::int64_t>("PRAGMA foreign_keys").value(), 1);
}

TEST_F(LedgerTest, AFileOfALaterVersionIsRefusedAndLeftAlone) {
  {
    // The block closes this connection before the ledger opens the file. The table "kept" stands
    // for content of a schema this build does not know.
    auto db = raw();
    ASSERT_TRUE(db.exec("CREATE TABLE kept (v INTEGER); INSERT INTO kept VALUES (7);"));
    ASSERT_TRUE(db.set_user_version(9));
  }
  auto refused = RuntimeLedger::open(root_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), LedgerError::Kind::UnsupportedSchema);
  EXPECT_EQ(refused.error().found_version(), 9);
  // The numbers 9 and 8 are written out here and in the message below. When the schema gains a
  // version, both have to move, or 9 stops being a later version.
  EXPECT_EQ(refused.error().supported_version(), 8);
  EXPECT_EQ(refused.error().display(),
            "Minutes runtime ledger uses schema version 9, this build supports up to 8");
  auto db = raw();
  // The whole set is compared, so a table created before the refusal would show up here; the
  // version is read again for the same reason.
  EXPECT_EQ(names_of(db, "table"), std::set<std::string>{"kept"});
  EXPECT_EQ(db.user_version().value(), 9);
}

TEST_F(LedgerTest, OlderFilesAreMigratedStepByStepKeepingWhatTheirStepsKeep) {
  struct Case {
    int version;
    std::int64_t parts_after;  // the one part row put in before the migration
    std::int64_t outbox_after;
  };
  // The first form's parts and outbox are dropped by step 2; a file past step 2 keeps them.
  for (const Case& c : {Case{1, 0, 0}, Case{2, 1, 1}, Case{4, 1, 1}}) {
    SCOPED_TRACE(c.version);
    // Each case needs a fresh file: on the one migrated by the case before, the CREATE TABLE
    // statements of build_version would meet tables that already exist.
    fs::remove_all(root_);
    {
      auto db = raw();
      build_version(db, c.version);
      // Only columns of the first step are named, so the same statement fits all three versions,
      // and the columns added later take their defaults or NULL.
      ASSERT_TRUE(db.exec(
          "INSERT INTO capture_sessions (meeting_id, stream_id, workspace_id, organization_id, "
          "started_at, status, updated_at) VALUES ('m1', 's1', 'w', 'o', 't', 'recording', 't')"));
      if (c.version == 1) {
        // The first form of parts has eight columns and no session in its key, so its values are
        // given by position without meeting or stream. The other branch fills the eleven columns
        // of the second form.
        ASSERT_TRUE(db.exec(
            "INSERT INTO parts VALUES (1, 0, 10, 10, 'abc', 'pending', 't', 't');"
            "INSERT INTO outbox (part_number) VALUES (1);"));
      } else {
        ASSERT_TRUE(db.exec(
            "INSERT INTO parts VALUES ('m1', 's1', 1, 0, 10, 10, 'abc', 5, 'pending', 't', 't');"
            "INSERT INTO outbox (meeting_id, stream_id, part_number) VALUES ('m1', 's1', 1);"));
      }
    }
    auto ledger = open();
    EXPECT_EQ(ok(ledger.schema_version()), 8);
    auto& db = ledger.connection();
    // From version 1 the opening runs step 2, which drops both tables with their rows, so both
    // counts are 0. From version 2 or 4 it begins after that step and the one row in each table is
    // still there.
    EXPECT_EQ(count(db, "parts"), c.parts_after);
    EXPECT_EQ(count(db, "outbox"), c.outbox_after);
    // Sessions from before platforms were recorded are the default platform's.
    EXPECT_EQ(ok(ledger.capture_session_platform("m1")), std::optional<std::string>("wexel"));
    // Reading the column itself shows that the platform was stored in the row by the migration,
    // and not merely supplied by the accessor when the column is NULL.
    EXPECT_EQ(db.query_row<std::string>("SELECT workspace_platform FROM capture_sessions").value(),
              "wexel");
  }
}

TEST_F(LedgerTest, AFailedStepKeepsTheVersionBeforeItAndIsRetriedByTheNextOpening) {
  {
    auto db = raw();
    // All five steps are in place, so the next opening has step 6 as its first one to run.
    build_version(db, 5);
    // An index of that name makes step 6 fail half-way, after its first table was created.
    ASSERT_TRUE(db.exec("CREATE INDEX idx_recorder_sync_files_batch ON events(event)"));
  }
  auto failed = RuntimeLedger::open(root_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), LedgerError::Kind::Sqlite);
  EXPECT_TRUE(failed.error().display().starts_with("Minutes runtime ledger SQLite error: "))
      << failed.error().display();
  {
    auto db = raw();
    // The version and the tables are checked together: the table step 6 had already created is
    // gone again, so the step was undone as a whole. Had it stayed, the retry would meet an
    // existing table.
    EXPECT_EQ(db.user_version().value(), 5);
    EXPECT_FALSE(names_of(db, "table").contains("recorder_sync_batches"));
    // With the index out of the way nothing else in the file stands against step 6, and the next
    // opening can run it from its beginning.
    ASSERT_TRUE(db.exec("DROP INDEX idx_recorder_sync_files_batch"));
  }
  auto ledger = open();
  EXPECT_EQ(ok(ledger.schema_version()), 8);
  auto db = raw();
  EXPECT_EQ(names_of(db, "table"), kTables);
}

TEST_F(LedgerTest, SubjectKeysAreFilledFromTheArchiveFoldersWhereTheyAreMissing) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The back-fill takes a meeting's key from the folder name between "accounts" and "workspaces"
  // on the way to the meeting's own folder.
  const fs::path meetings = root_ / "accounts" / key / "workspaces" / "ws-1" / "meetings";
  fs::create_directories(meetings / "m-folder");
  fs::create_directories(meetings / "m-keyed");
  {
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // ledger looks. It has a meeting's name in the right place but is no folder.
    std::ofstream(meetings / "m-file") << "not a folder";
  }
  // An account reached only through a link is not walked.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere / "workspaces" / "ws" / "meetings" / "m-linked");
  // The link's name has the same shape as a real key, so only its being a link can keep "m-linked"
  // from getting one.
  fs::create_symlink(elsewhere, root_ / "accounts" / "fedcba9876543210fedcba9876543210");
  {
    auto db = raw();
    build_version(db, 3);
    for (const char* id : {"m-folder", "m-keyed", "m-file", "m-linked", "m-none"}) {
      ASSERT_TRUE(db.execute(
          "INSERT INTO capture_sessions (meeting_id, stream_id, workspace_id, organization_id, "
          "started_at, status, updated_at) VALUES (?1, 's', 'w', 'o', 't', 'done', 't')",
          std::string(id)));
    }
  }
  // Step 4 adds the column, so only a file past it can hold a key already.
  {
    auto db = raw();
    ASSERT_TRUE(db.exec("ALTER TABLE capture_sessions ADD COLUMN subject_key TEXT;"
                        "UPDATE capture_sessions SET subject_key = 'kept' WHERE meeting_id = "
                        "'m-keyed';"));
    // Step 4 was done by hand just above, so the number has to follow; otherwise the file would
    // claim version 3 while already holding the column of step 4.
    ASSERT_TRUE(db.set_user_version(4));
  }
  auto ledger = open();
  auto keys = ledger.connection().query_all<std::string, std::optional<std::string>>(
      "SELECT meeting_id, subject_key FROM capture_sessions ORDER BY meeting_id");
  ASSERT_TRUE(keys);
  // Rows come sorted by meeting_id. "m-folder" takes the name of its account folder. "m-keyed" has
  // a folder there too but keeps the key it had. The other three stay NULL: a plain file, a folder
  // behind a link, and a session with nothing on disk.
  const std::vector<std::tuple<std::string, std::optional<std::string>>> want = {
      {"m-file", std::nullopt},
      {"m-folder", key},
      {"m-keyed", "kept"},
      {"m-linked", std::nullopt},
      {"m-none", std::nullopt}};
  EXPECT_EQ(*keys, want);
}

// The ledger is opened from more than one place at once (the window's commands, the upload queue,
// the pen sync): openings that meet at a new or older file each end at the current version, none
// fails on a step another has taken.
TEST_F(LedgerTest, OpeningsAtTheSameTimeEachEndAtTheCurrentVersion) {
  // From 0 no file exists and the openings meet while creating it; from 2 they meet at a file with
  // steps still to run.
  for (int from : {0, 2}) {
    // How the threads interleave is up to the scheduler, so one round proves little. Each round
    // has a root of its own, because a file already migrated would leave nothing to compete for.
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("from version " + std::to_string(from) + ", round " + std::to_string(round));
      root_ = dir_ / ("at-once-" + std::to_string(from) + "-" + std::to_string(round));
      fs::create_directories(root_);
      if (from > 0) {
        auto db = raw();
        build_version(db, from);
      }
      constexpr int kOpenings = 4;
      // The latch lets the threads go only when the fourth has arrived, which brings the openings
      // as close together as possible.
      std::latch start(kOpenings);
      // Each thread fills its own element and the vector is not resized meanwhile, so no lock is
      // needed. The outer optional holds the place until the thread has a result to put there.
      std::vector<std::optional<LedgerResult<RuntimeLedger>>> opened(kOpenings);
      std::vector<std::thread> threads;
      for (int i = 0; i < kOpenings; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          opened[static_cast<std::size_t>(i)].emplace(RuntimeLedger::open(root_));
        });
      }
      // All threads are joined before any result is read; the joins make the threads' writes
      // visible here and keep the captured locals alive until then.
      for (auto& t : threads) t.join();
      for (auto& o : opened) {
        ASSERT_TRUE(o && *o) << (*o).error().display();
        EXPECT_EQ((*o)->schema_version().value(), kLedgerSchemaVersion);
      }
    }
  }
}

TEST_F(LedgerTest, AFileAtTheCurrentVersionIsNotWalkedAgain) {
  { auto ledger = open(); }
  // The folder and the row are made after the first opening brought the file to the current
  // version. A walk on the second opening would find the folder and fill the key.
  const fs::path meeting =
      root_ / "accounts" / "0123456789abcdef0123456789abcdef" / "workspaces" / "w" / "meetings" / "m";
  fs::create_directories(meeting);
  {
    auto db = raw();
    ASSERT_TRUE(db.exec(
        "INSERT INTO capture_sessions (meeting_id, stream_id, workspace_id, organization_id, "
        "started_at, status, updated_at) VALUES ('m', 's', 'w', 'o', 't', 'done', 't')"));
  }
  auto ledger = open();
  // The outer optional says whether there was a row and the inner one whether the column was NULL.
  // The expected value is a row whose key is NULL, which differs from no row at all.
  EXPECT_EQ(ledger.connection()
                .query_row<std::optional<std::string>>("SELECT subject_key FROM capture_sessions")
                .value(),
            std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

TEST_F(LedgerTest, ARootThatCannotBeCreatedOrAFileThatCannotBeOpenedIsAnIoError) {
  {
    std::ofstream(dir_ / "plain") << "x";
  }
  // A folder cannot be made beneath a plain file, so this opening fails before there is a database
  // to open.
  auto under_file = RuntimeLedger::open(dir_ / "plain" / "archive");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind(), LedgerError::Kind::Io);
  // Only the beginning is compared, since the rest comes from the system and differs between
  // platforms.
  EXPECT_TRUE(under_file.error().display().starts_with(
      "Minutes runtime ledger IO error: create ledger directory: "))
      << under_file.error().display();

  // Here the root can be created, but a folder sits where the database file belongs, so the
  // failure comes from the opening itself and is still of kind Io, not Sqlite.
  fs::create_directories(root_ / "runtime.sqlite3");
  auto a_folder = RuntimeLedger::open(root_);
  ASSERT_FALSE(a_folder);
  EXPECT_EQ(a_folder.error().kind(), LedgerError::Kind::Io);
  EXPECT_TRUE(a_folder.error().display().starts_with("Minutes runtime ledger IO error: open " +
                                                     (root_ / "runtime.sqlite3").string() + ": "))
      << a_folder.error().display();
}

// Opening the ledger and running statements on a worker thread of the runtime writes no log line.
TEST_F(LedgerTest, UseOnARuntimeWorkerIsNotLogged) {
  // The output function holds shared pointers by value, so the list and its mutex live as long as
  // the logger does. Lines may come from the worker thread, hence the lock.
  auto lines = std::make_shared<std::vector<std::string>>();
  auto lines_mu = std::make_shared<std::mutex>();
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("trace");
  options.output = [lines, lines_mu](std::string&& line) {
    std::lock_guard lock(*lines_mu);
    lines->push_back(std::move(line));
  };
  auto logger = std::make_shared<base::log::Logger>(options);
  ASSERT_TRUE(base::log::install_logger(logger));
  // Earlier tests in the same process may have raised this count, so the check below is against
  // its value now and not against zero.
  const std::uint64_t before = ledger_calls_on_runtime_workers();
  {
    // The inner scope destroys the runtime before the logger is uninstalled and the lines are
    // read.
    base::Runtime runtime(base::RuntimeOptions{.worker_threads = 1});
    std::promise<std::int64_t> version;
    asio::post(runtime.executor(), [&] {
      auto ledger = RuntimeLedger::open(root_);
      // A failed opening or version query gives -1, which no schema version equals, so the promise
      // is fulfilled on failure too and the get() below does not hang.
      version.set_value(ledger ? ledger->schema_version().value_or(-1) : -1);
    });
    EXPECT_EQ(version.get_future().get(), kLedgerSchemaVersion);
  }
  base::log::uninstall_logger(logger.get());
  // Without this check an empty log would prove nothing: it shows that the calls were made on a
  // runtime worker and noticed as such.
  EXPECT_GT(ledger_calls_on_runtime_workers(), before) << "the ledger ran on a worker";
  std::lock_guard lock(*lines_mu);
  EXPECT_TRUE(lines->empty()) << lines->front();
}

TEST(LedgerErrorText, EveryVariantShowsItsValuesInItsPlace) {
  EXPECT_EQ(LedgerError::io("disk gone").display(), "Minutes runtime ledger IO error: disk gone");
  EXPECT_EQ(LedgerError::sqlite("locked").display(), "Minutes runtime ledger SQLite error: locked");
  // The needed size comes first and the free size second; two different numbers would reveal a
  // swap.
  EXPECT_EQ(LedgerError::insufficient_space(100, 7).display(),
            "Minutes archive needs 100 bytes free but only 7 bytes are available");
}

TEST(LedgerTimestamp, TheShortestFractionThatShowsEveryDigitAndAPlusZeroOffset) {
  using namespace std::chrono;
  const sys_seconds start =
      sys_days{std::chrono::year{2025} / 3 / 4} + hours{5} + std::chrono::minutes{6} + seconds{7};
  struct Case {
    nanoseconds sub;
    const char* want;
  };
  // Fractions have no digits, three, six or nine: 250 ms gives .250 and not .25, 120 us needs six
  // digits and gives .000120, and 5 ns needs all nine. Zero drops the point as well.
  for (const Case& c : {Case{0ns, "2025-03-04T05:06:07+00:00"},
                        Case{250ms, "2025-03-04T05:06:07.250+00:00"},
                        Case{1ms, "2025-03-04T05:06:07.001+00:00"},
                        Case{123456us, "2025-03-04T05:06:07.123456+00:00"},
                        Case{120us, "2025-03-04T05:06:07.000120+00:00"},
                        Case{123456789ns, "2025-03-04T05:06:07.123456789+00:00"},
                        Case{5ns, "2025-03-04T05:06:07.000000005+00:00"}}) {
    // The cast fits the sum to the clock's own tick. The cases of 123456789 ns and 5 ns need a
    // system_clock that counts nanoseconds, or their last digits are lost here.
    EXPECT_EQ(ledger_timestamp(system_clock::time_point(start) +
                               duration_cast<system_clock::duration>(c.sub)),
              c.want);
  }
}

}  // namespace
}  // namespace minutes::ledger
