#include "minutes/ledger/runtime_ledger.hpp"

#include <fmt/format.h>

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/runtime/runtime.hpp"
#include "base/text/text.hpp"

namespace minutes::ledger {
namespace {

namespace fs = std::filesystem;

// One tally for the whole process, shared by all ledgers. Nothing here sets it back to zero, so a
// reader interested in one stretch of work compares two readings.
std::atomic<std::uint64_t> calls_on_workers{0};

// Counts a ledger call made on a runtime worker.
void note_thread() {
  // Off a runtime worker there is no current runtime, and the call goes uncounted.
  if (base::Runtime::current() == nullptr) return;
  // Relaxed order is enough: the number stands alone and no other data is published through it.
  calls_on_workers.fetch_add(1, std::memory_order_relaxed);
}

// Every statement the connection runs passes here (SQLITE_TRACE_STMT).
int trace_statement(unsigned, void*, void*, void*) {
  // SQLite runs the trace callback on the thread that executes the statement, so the check sees
  // the caller's own thread.
  note_thread();
  // SQLite asks trace callbacks to return zero.
  return 0;
}

// The statements that take the file from version n-1 to version n, for n = 1 to 8.
constexpr std::array<std::string_view, kLedgerSchemaVersion> kSteps = {
    // 1
    "CREATE TABLE capture_sessions ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, "
    "workspace_id TEXT NOT NULL, organization_id TEXT NOT NULL, started_at TEXT NOT NULL, "
    "status TEXT NOT NULL, degraded INTEGER NOT NULL DEFAULT 0, degradation_reason TEXT, "
    "error TEXT, updated_at TEXT NOT NULL, PRIMARY KEY (meeting_id, stream_id) );"
    "CREATE TABLE events ( id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, "
    "stream_id TEXT NOT NULL, event TEXT NOT NULL, detail TEXT, occurred_at TEXT NOT NULL );"
    "CREATE INDEX idx_events_meeting ON events(meeting_id, stream_id, id);"
    "CREATE TABLE parts ( part_number INTEGER PRIMARY KEY, start_byte INTEGER NOT NULL, "
    "end_byte INTEGER NOT NULL, byte_length INTEGER NOT NULL, sha256 TEXT NOT NULL, "
    "status TEXT NOT NULL CHECK (status IN ('pending', 'uploaded', 'missing', 'failed')), "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL );"
    "CREATE TABLE outbox ( part_number INTEGER PRIMARY KEY REFERENCES parts(part_number), "
    "attempts INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, last_error TEXT );",
    // 2: parts and outbox keyed by stream; the rows of the first form are not carried over.
    "DROP TABLE IF EXISTS outbox;"
    "DROP TABLE IF EXISTS parts;"
    "CREATE TABLE parts ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, "
    "part_number INTEGER NOT NULL, start_byte INTEGER NOT NULL, end_byte INTEGER NOT NULL, "
    "byte_length INTEGER NOT NULL, sha256 TEXT NOT NULL, duration_ms INTEGER NOT NULL DEFAULT 0, "
    "status TEXT NOT NULL CHECK (status IN ('pending', 'uploaded', 'missing', 'failed')), "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY (meeting_id, stream_id, part_number) );"
    "CREATE INDEX idx_parts_session ON parts(meeting_id, stream_id, part_number);"
    "CREATE TABLE outbox ( meeting_id TEXT NOT NULL, stream_id TEXT NOT NULL, "
    "part_number INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, next_attempt_at TEXT, "
    "last_error TEXT, PRIMARY KEY (meeting_id, stream_id, part_number) );",
    // 3
    "ALTER TABLE capture_sessions ADD COLUMN client_instance_id TEXT;"
    "ALTER TABLE capture_sessions ADD COLUMN session_epoch INTEGER;"
    "ALTER TABLE capture_sessions ADD COLUMN lease_expires_at TEXT;",
    // 4
    "ALTER TABLE capture_sessions ADD COLUMN subject_key TEXT;",
    // 5
    "ALTER TABLE capture_sessions ADD COLUMN workspace_platform TEXT;"
    "UPDATE capture_sessions SET workspace_platform = 'wexel' "
    "WHERE workspace_platform IS NULL OR workspace_platform = '';",
    // 6
    "CREATE TABLE recorder_sync_batches ( id TEXT PRIMARY KEY, subject_key TEXT NOT NULL, "
    "workspace_id TEXT NOT NULL, workspace_platform TEXT NOT NULL, device_id TEXT NOT NULL, "
    "device_sn TEXT, status TEXT NOT NULL, draft_id TEXT, draft_revision INTEGER, "
    "network_restore_pending INTEGER NOT NULL DEFAULT 0, error_code TEXT, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL );"
    "CREATE INDEX idx_recorder_sync_batches_owner ON recorder_sync_batches(subject_key, "
    "workspace_id, workspace_platform, updated_at);"
    "CREATE TABLE recorder_sync_files ( id TEXT PRIMARY KEY, batch_id TEXT NOT NULL "
    "REFERENCES recorder_sync_batches(id) ON DELETE CASCADE, device_path TEXT NOT NULL, "
    "display_name TEXT NOT NULL, size_bytes INTEGER NOT NULL, duration_ms INTEGER NOT NULL, "
    "sha256 TEXT, downloaded_bytes INTEGER NOT NULL DEFAULT 0, opus_path TEXT, wav_path TEXT, "
    "wav_bytes INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL, draft_file_id TEXT, "
    "meeting_id TEXT, workflow_id TEXT, error_code TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, UNIQUE(batch_id, device_path) );"
    "CREATE INDEX idx_recorder_sync_files_batch ON recorder_sync_files(batch_id, status, "
    "created_at);"
    "CREATE TABLE recorder_sync_commands ( id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id TEXT "
    "NOT NULL REFERENCES recorder_sync_batches(id) ON DELETE CASCADE, file_id TEXT, "
    "operation TEXT NOT NULL, command_id TEXT NOT NULL, response_json TEXT, "
    "created_at TEXT NOT NULL );"
    "CREATE UNIQUE INDEX idx_recorder_sync_commands_key ON recorder_sync_commands(batch_id, "
    "operation, COALESCE(file_id, ''));"
    "CREATE INDEX idx_recorder_sync_commands_batch ON recorder_sync_commands(batch_id, "
    "created_at);",
    // 7
    "CREATE TABLE recorder_imported_files ( device_key TEXT NOT NULL, device_path TEXT NOT NULL, "
    "size_bytes INTEGER NOT NULL, sha256 TEXT, duration_ms INTEGER NOT NULL DEFAULT 0, "
    "batch_id TEXT, file_id TEXT, first_imported_at TEXT NOT NULL, "
    "last_imported_at TEXT NOT NULL, PRIMARY KEY (device_key, device_path, size_bytes) );"
    "CREATE INDEX idx_recorder_imported_files_device ON recorder_imported_files(device_key, "
    "last_imported_at);",
    // 8
    "CREATE TABLE upload_backend_bindings ( kind TEXT NOT NULL, task_id TEXT NOT NULL, "
    "base_url TEXT NOT NULL, PRIMARY KEY (kind, task_id) );",
};

// The sub-folders of `dir` that are folders themselves (links not followed), with valid UTF-8
// names unless `any_name`; an unreadable folder lists nothing.
std::vector<fs::path> folders_in(const fs::path& dir, bool any_name) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that does not exist ends here too, so callers can pass paths without checking them
  // first.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error midway ends the walk but keeps the folders found so far.
    if (ec) break;
    std::error_code type_ec;
    // symlink_status describes the link itself, so a link to a folder has type symlink and fails
    // the directory test below. An entry whose type can't be read is skipped without ending the
    // walk.
    const auto status = it->symlink_status(type_ec);
    if (type_ec || status.type() != fs::file_type::directory) continue;
    // The backfill binds these names as SQL text, which is why names that are not UTF-8 are
    // dropped unless the caller needs them only as path components.
    if (!any_name && !base::text::is_valid_utf8(it->path().filename().native())) continue;
    out.push_back(it->path());
  }
  return out;
}

}  // namespace

// ---- errors ----

LedgerError LedgerError::io(std::string message) {
  LedgerError e;
  e.kind_ = Kind::Io;
  e.message_ = std::move(message);
  return e;
}

LedgerError LedgerError::sqlite(std::string message) {
  LedgerError e;
  e.kind_ = Kind::Sqlite;
  e.message_ = std::move(message);
  return e;
}

// Keeps only the message; other details of the SQLite error do not travel further.
LedgerError LedgerError::sqlite(const base::sqlite::SqliteError& error) {
  return sqlite(error.message);
}

// Fills the two version numbers and leaves the message empty, since display() builds its text from
// the numbers.
LedgerError LedgerError::unsupported_schema(std::int64_t found, std::int64_t supported) {
  LedgerError e;
  e.kind_ = Kind::UnsupportedSchema;
  e.found_ = found;
  e.supported_ = supported;
  return e;
}

LedgerError LedgerError::insufficient_space(std::uint64_t needed, std::uint64_t available) {
  LedgerError e;
  e.kind_ = Kind::InsufficientSpace;
  e.needed_ = needed;
  e.available_ = available;
  return e;
}

// Reads just the fields that the factory for this kind has filled; the others hold their defaults
// and mean nothing.
std::string LedgerError::display() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("Minutes runtime ledger IO error: {}", message_);
    case Kind::Sqlite:
      return fmt::format("Minutes runtime ledger SQLite error: {}", message_);
    case Kind::UnsupportedSchema:
      // A file at version 9 opened by a build that knows 8 gives "uses schema version 9, this
      // build supports up to 8".
      return fmt::format("Minutes runtime ledger uses schema version {}, this build supports up to {}",
                         found_, supported_);
    case Kind::InsufficientSpace:
      return fmt::format("Minutes archive needs {} bytes free but only {} bytes are available",
                         needed_, available_);
  }
  return {};
}

// ---- time stamps ----

std::string ledger_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // floor rounds towards the past, so the remainder is never negative, even before 1970: half a
  // second before the epoch becomes second -1 plus 500,000,000 ns, printed as
  // 1969-12-31T23:59:59.500+00:00.
  auto secs = floor<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string fraction;
  // The fraction takes the shortest of no digits, 3, 6 or 9 that loses nothing: 250,000,000 ns
  // gives .250, 1,500,000 ns gives .001500, and a whole second gives none. The widths still sort
  // correctly as text for four-digit years, because the plus sign of the offset comes before both
  // the point and the digits in byte order.
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fraction = fmt::format(".{:06}", nanos / 1'000);
    } else {
      fraction = fmt::format(".{:09}", nanos);
    }
  }
  // gmtime_r counts years from 1900 and months from 0, hence the two additions. The offset is a
  // constant because the fields are already in UTC.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

// ---- opening and migration ----

std::uint64_t ledger_calls_on_runtime_workers() { return calls_on_workers.load(std::memory_order_relaxed); }

LedgerResult<RuntimeLedger> RuntimeLedger::open(const std::filesystem::path& root) {
  note_thread();
  std::error_code ec;
  // A folder that is already there is no error, so this serves first and later openings alike.
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(LedgerError::io(fmt::format("create ledger directory: {}", ec.message())));

  const fs::path file = root / "runtime.sqlite3";
  // The file is always opened by its name (never read as a URI); the pragmas come below, in
  // their own order, so that their failures are told apart from the opening's.
  base::sqlite::OpenOptions options;
  options.wal = false;
  options.foreign_keys = false;
  // Milliseconds to wait for a lock held by another connection before giving up, which matters
  // when two openings migrate at once.
  options.busy_timeout_ms = 5000;
  auto db = base::sqlite::Database::open(file, options);
  if (!db) {
    return std::unexpected(
        LedgerError::io(fmt::format("open {}: {}", file.string(), db.error().message)));
  }
  // Only a failing pragma fails the open: a file system where the journal mode stays another one
  // (a database that cannot hold a WAL) is used as it is.
  auto wal = db->use_wal(options.busy_timeout_ms);
  if (!wal) return std::unexpected(LedgerError::sqlite(wal.error()));
  // SQLite ignores a change of foreign_keys inside a transaction, so it has to be set before
  // migrate() begins one. The setting belongs to the connection and is not stored in the file, so
  // it is made at each opening.
  for (std::string_view pragma : {"PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
    if (auto set = db->exec(pragma); !set) return std::unexpected(LedgerError::sqlite(set.error()));
  }
  sqlite3_trace_v2(db->native_handle(), SQLITE_TRACE_STMT, trace_statement, nullptr);
  RuntimeLedger ledger(root, std::move(*db));
  if (auto migrated = ledger.migrate(); !migrated) return std::unexpected(migrated.error());
  return ledger;
}

// Reads the version stored in the file's header; a new database reports 0. The result has two
// layers: the outer one is a failed query, the inner one a query without a row, and both become
// errors. Inside a transaction it reads the version that the transaction sees.
LedgerResult<std::int64_t> RuntimeLedger::schema_version() {
  auto version = db_.query_row<std::int64_t>("PRAGMA user_version");
  if (!version) return std::unexpected(LedgerError::sqlite(version.error()));
  if (!*version) return std::unexpected(LedgerError::sqlite("PRAGMA user_version returned no row"));
  return **version;
}

LedgerResult<void> RuntimeLedger::migrate() {
  auto version = schema_version();
  if (!version) return std::unexpected(version.error());
  // A file from a newer build is refused before any step runs, since its tables may have a form
  // this code does not know.
  if (*version > kLedgerSchemaVersion) {
    return std::unexpected(LedgerError::unsupported_schema(*version, kLedgerSchemaVersion));
  }
  // An up-to-date file takes no write lock and skips the folder walk of the backfill.
  if (*version == kLedgerSchemaVersion) return {};
  // The stored version is a signed number, so a negative one is treated as 0. A file at version 5
  // runs steps 6, 7 and 8, and a failure in 7 leaves it at 6.
  for (std::int64_t step = std::max<std::int64_t>(*version, 0) + 1; step <= kLedgerSchemaVersion;
       ++step) {
    // Another opening of the file may walk the same steps at the same time: each step takes the
    // write lock first and looks again at the version under it, so that a step is taken once.
    auto tx = db_.begin_immediate();
    if (!tx) return std::unexpected(LedgerError::sqlite(tx.error()));
    auto now = schema_version();
    if (!now) return std::unexpected(now.error());
    if (*now > kLedgerSchemaVersion) {
      return std::unexpected(LedgerError::unsupported_schema(*now, kLedgerSchemaVersion));
    }
    // Someone else has moved the file on. If this loop is at step 4 and finds version 6, step
    // becomes 6 and the loop's increment makes it 7; the transaction ends here with nothing
    // written, which frees the lock for the next round.
    if (*now >= step) {
      step = *now;
      continue;
    }
    // A failed step rolls back as the transaction goes out of scope: the file keeps the
    // version before it, and the next opening tries the step again.
    if (auto ran = db_.exec(kSteps[static_cast<std::size_t>(step - 1)]); !ran) {
      return std::unexpected(LedgerError::sqlite(ran.error()));
    }
    if (auto set = db_.exec(fmt::format("PRAGMA user_version = {}", step)); !set) {
      return std::unexpected(LedgerError::sqlite(set.error()));
    }
    if (auto done = tx->commit(); !done) return std::unexpected(LedgerError::sqlite(done.error()));
  }
  // Has to come after the steps, because the subject_key column exists only from version 4 on.
  return backfill_subject_keys();
}

// Recovers the owner of older sessions from the folder layout. Only rows with a null or empty key
// change, so a repeated run does no harm, and a meeting found under two accounts keeps the key of
// the one listed first.
LedgerResult<void> RuntimeLedger::backfill_subject_keys() {
  // accounts/<subject key>/workspaces/<workspace>/meetings/<meeting id>
  for (const auto& account : folders_in(root_ / "accounts", false)) {
    const std::string subject_key = account.filename().string();
    // Workspace names serve only to build the next path and are never bound to a statement, so any
    // bytes are accepted.
    for (const auto& workspace : folders_in(account / "workspaces", true)) {
      for (const auto& meeting : folders_in(workspace / "meetings", false)) {
        // Matches on the meeting alone, so all streams of that meeting get the key. A folder
        // without a row in the table updates nothing and is no error.
        auto set = db_.execute(
            "UPDATE capture_sessions SET subject_key = ?1 WHERE meeting_id = ?2 AND "
            "(subject_key IS NULL OR subject_key = '')",
            subject_key, meeting.filename().string());
        if (!set) return std::unexpected(LedgerError::sqlite(set.error()));
      }
    }
  }
  return {};
}

}  // namespace minutes::ledger
