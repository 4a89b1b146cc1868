// The ledger's recorder sync tables: the batches of pen syncs, their files, the idempotency keys
// of their backend calls, and the pen files imported before.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/text/text.hpp"
#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes::ledger {
namespace {

using base::sqlite::SqliteError;
using base::sqlite::Statement;

std::string now() {
  return ledger_timestamp(std::chrono::system_clock::now());
}

LedgerError failed(const SqliteError& error) {
  return LedgerError::sqlite(error);
}

constexpr std::string_view kBatchSelect =
    "SELECT id, subject_key, workspace_id, workspace_platform, device_id, device_sn, status, "
    "draft_id, draft_revision, network_restore_pending, error_code FROM recorder_sync_batches ";
constexpr std::string_view kFileSelect =
    "SELECT id, batch_id, device_path, display_name, size_bytes, duration_ms, sha256, "
    "downloaded_bytes, opus_path, wav_path, wav_bytes, status, draft_file_id, meeting_id, "
    "workflow_id, error_code FROM recorder_sync_files ";

// Reads column `i` into `out`, remembering the first failure in `error`.
template <class T>
void read(const Statement& stmt, int i, T& out, std::optional<SqliteError>& error) {
  if (error) return;
  auto value = stmt.column<T>(i);
  if (!value) {
    error = std::move(value.error());
    return;
  }
  out = std::move(*value);
}

std::expected<RecorderSyncBatchRecord, SqliteError> batch_from_row(const Statement& s) {
  RecorderSyncBatchRecord r;
  std::optional<SqliteError> e;
  std::int64_t restore = 0;
  read(s, 0, r.id, e);
  read(s, 1, r.subject_key, e);
  read(s, 2, r.workspace_id, e);
  read(s, 3, r.workspace_platform, e);
  read(s, 4, r.device_id, e);
  read(s, 5, r.device_sn, e);
  read(s, 6, r.status, e);
  read(s, 7, r.draft_id, e);
  read(s, 8, r.draft_revision, e);
  read(s, 9, restore, e);
  read(s, 10, r.error_code, e);
  if (e) return std::unexpected(std::move(*e));
  r.network_restore_pending = restore != 0;
  return r;
}

std::expected<RecorderSyncFileRecord, SqliteError> recorder_sync_file_from_row(const Statement& s) {
  RecorderSyncFileRecord r;
  std::optional<SqliteError> e;
  read(s, 0, r.id, e);
  read(s, 1, r.batch_id, e);
  read(s, 2, r.device_path, e);
  read(s, 3, r.display_name, e);
  read(s, 4, r.size_bytes, e);
  read(s, 5, r.duration_ms, e);
  read(s, 6, r.sha256, e);
  read(s, 7, r.downloaded_bytes, e);
  read(s, 8, r.opus_path, e);
  read(s, 9, r.wav_path, e);
  read(s, 10, r.wav_bytes, e);
  read(s, 11, r.status, e);
  read(s, 12, r.draft_file_id, e);
  read(s, 13, r.meeting_id, e);
  read(s, 14, r.workflow_id, e);
  read(s, 15, r.error_code, e);
  if (e) return std::unexpected(std::move(*e));
  return r;
}

std::expected<RecorderImportedFileRecord, SqliteError> import_from_row(const Statement& s) {
  RecorderImportedFileRecord r;
  std::optional<SqliteError> e;
  read(s, 0, r.device_key, e);
  read(s, 1, r.device_path, e);
  read(s, 2, r.size_bytes, e);
  read(s, 3, r.sha256, e);
  read(s, 4, r.duration_ms, e);
  read(s, 5, r.batch_id, e);
  read(s, 6, r.file_id, e);
  read(s, 7, r.last_imported_at, e);
  if (e) return std::unexpected(std::move(*e));
  return r;
}

// The rows of an executed query, each mapped by `map`, in the order the query returns them. A
// failure to step to the next row or to map one ends the collection: the records gathered so far
// are dropped and the error is returned.
template <class Map>
auto collect(Statement& rows, Map map)
    -> LedgerResult<std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type>> {
  using Record = typename std::invoke_result_t<Map, const Statement&>::value_type;
  std::vector<Record> out;
  for (;;) {
    auto step = rows.step();
    if (!step) return std::unexpected(failed(step.error()));
    if (*step == base::sqlite::Step::kDone) return out;
    auto record = map(rows);
    if (!record) return std::unexpected(failed(record.error()));
    out.push_back(std::move(*record));
  }
}

LedgerResult<std::vector<RecorderSyncFileRecord>> collect_recorder_sync_files(Statement& rows) {
  return collect(rows, recorder_sync_file_from_row);
}

LedgerResult<std::vector<RecorderSyncBatchRecord>> collect_recorder_sync_batches(Statement& rows) {
  return collect(rows, batch_from_row);
}

template <class... Ps>
LedgerResult<Statement> query(base::sqlite::Database& db, std::string sql, const Ps&... params) {
  auto stmt = db.query(sql, params...);
  if (!stmt) return std::unexpected(failed(stmt.error()));
  return std::move(*stmt);
}

// Every row of the query mapped by `map`; the first row that does not map fails the whole list.
template <class Map, class... Ps>
auto list(base::sqlite::Database& db, std::string sql, Map map, const Ps&... params)
    -> LedgerResult<std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type>> {
  auto rows = query(db, std::move(sql), params...);
  if (!rows) return std::unexpected(rows.error());
  return collect(*rows, map);
}

template <class Map, class... Ps>
auto first(base::sqlite::Database& db, std::string sql, Map map, const Ps&... params)
    -> LedgerResult<std::optional<typename std::invoke_result_t<Map, const Statement&>::value_type>> {
  using Record = typename std::invoke_result_t<Map, const Statement&>::value_type;
  auto all = list(db, std::move(sql), map, params...);
  if (!all) return std::unexpected(all.error());
  if (all->empty()) return std::optional<Record>();
  return std::optional<Record>(std::move(all->front()));
}

template <class... Ps>
LedgerResult<void> run(base::sqlite::Database& db, std::string_view sql, const Ps&... params) {
  auto done = db.execute(sql, params...);
  if (!done) return std::unexpected(failed(done.error()));
  return {};
}

LedgerResult<void> not_negative(std::int64_t value, const char* refusal) {
  if (value < 0) return std::unexpected(LedgerError::io(refusal));
  return {};
}

}  // namespace

LedgerResult<void> validate_sync_component(std::string_view value, std::string_view label) {
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
  };
  const bool ok = !value.empty() && value.size() <= 128 && value != "." && value != ".." &&
                  std::ranges::all_of(value, allowed);
  if (ok) return {};
  return std::unexpected(LedgerError::io(
      fmt::format("refusing unsafe recorder sync {}: {}", label, base::text::debug_quoted(value))));
}

// ---- batches ----

LedgerResult<void> RuntimeLedger::insert_recorder_sync_batch(const NewRecorderSyncBatch& b) {
  if (auto v = validate_sync_component(b.id, "sync batch id"); !v) return v;
  if (auto v = validate_sync_component(b.workspace_id, "workspace id"); !v) return v;
  if (auto v = validate_sync_component(b.workspace_platform, "workspace platform"); !v) return v;
  return run(db_,
             "INSERT INTO recorder_sync_batches ( id, subject_key, workspace_id, "
             "workspace_platform, device_id, device_sn, status, created_at, updated_at ) VALUES "
             "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
             b.id, b.subject_key, b.workspace_id, b.workspace_platform, b.device_id, b.device_sn,
             b.status, now());
}

LedgerResult<std::optional<RecorderSyncBatchRecord>> RuntimeLedger::recorder_sync_batch(
    const std::string& id) {
  return first(db_, std::string(kBatchSelect) + "WHERE id = ?1", batch_from_row, id);
}

LedgerResult<std::vector<RecorderSyncBatchRecord>> RuntimeLedger::recorder_sync_pending_batches(
    const std::string& subject_key, const std::string& workspace_id,
    const std::string& workspace_platform) {
  auto rows =
      query(db_,
            std::string(kBatchSelect) +
                "WHERE subject_key = ?1 AND workspace_id = ?2 AND workspace_platform = ?3 AND "
                "status NOT IN ('confirmed', 'cancelled') ORDER BY updated_at",
            subject_key, workspace_id, workspace_platform);
  if (!rows) return std::unexpected(rows.error());
  return collect_recorder_sync_batches(*rows);
}

LedgerResult<std::vector<RecorderSyncBatchRecord>>
RuntimeLedger::recorder_sync_confirmed_batches_before(const std::string& cutoff) {
  auto rows = query(db_,
                    std::string(kBatchSelect) +
                        "WHERE status = 'confirmed' AND updated_at < ?1 ORDER BY updated_at",
                    cutoff);
  if (!rows) return std::unexpected(rows.error());
  return collect_recorder_sync_batches(*rows);
}

LedgerResult<std::vector<RecorderSyncBatchRecord>>
RuntimeLedger::recorder_sync_batches_with_restore_pending() {
  auto rows = query(
      db_, std::string(kBatchSelect) + "WHERE network_restore_pending = 1 ORDER BY updated_at");
  if (!rows) return std::unexpected(rows.error());
  return collect_recorder_sync_batches(*rows);
}

LedgerResult<void> RuntimeLedger::update_recorder_sync_batch_status(
    const std::string& id, const std::string& status, const std::optional<std::string>& error_code) {
  return run(db_,
             "UPDATE recorder_sync_batches SET status = ?2, error_code = ?3, updated_at = ?4 "
             "WHERE id = ?1",
             id, status, error_code, now());
}

LedgerResult<void> RuntimeLedger::set_recorder_sync_draft(const std::string& id,
                                                          const std::string& draft_id,
                                                          std::optional<std::int64_t> revision) {
  return run(db_,
             "UPDATE recorder_sync_batches SET draft_id = ?2, draft_revision = ?3, updated_at = "
             "?4 WHERE id = ?1",
             id, draft_id, revision, now());
}

LedgerResult<void> RuntimeLedger::set_recorder_sync_network_restore_pending(const std::string& id,
                                                                            bool pending) {
  return run(db_,
             "UPDATE recorder_sync_batches SET network_restore_pending = ?2, updated_at = ?3 "
             "WHERE id = ?1",
             id, static_cast<std::int64_t>(pending ? 1 : 0), now());
}

LedgerResult<std::int64_t> RuntimeLedger::clear_recorder_sync_network_restore_pending() {
  if (auto done = run(db_,
                      "UPDATE recorder_sync_batches SET network_restore_pending = 0, updated_at = "
                      "?1 WHERE network_restore_pending != 0",
                      now());
      !done) {
    return std::unexpected(done.error());
  }
  return db_.changes();
}

LedgerResult<void> RuntimeLedger::delete_recorder_sync_batch(const std::string& id) {
  return run(db_, "DELETE FROM recorder_sync_batches WHERE id = ?1", id);
}

// ---- files ----

LedgerResult<void> RuntimeLedger::insert_recorder_sync_file(const NewRecorderSyncFile& f) {
  if (auto v = validate_sync_component(f.id, "sync file id"); !v) return v;
  if (f.size_bytes < 0 || f.duration_ms < 0) {
    return std::unexpected(
        LedgerError::io("recorder sync file size and duration must not be negative"));
  }
  return run(db_,
             "INSERT INTO recorder_sync_files ( id, batch_id, device_path, display_name, "
             "size_bytes, duration_ms, status, created_at, updated_at ) VALUES (?1, ?2, ?3, ?4, "
             "?5, ?6, ?7, ?8, ?8)",
             f.id, f.batch_id, f.device_path, f.display_name, f.size_bytes, f.duration_ms,
             f.status, now());
}

LedgerResult<std::optional<RecorderSyncFileRecord>> RuntimeLedger::recorder_sync_file(
    const std::string& id) {
  return first(db_, std::string(kFileSelect) + "WHERE id = ?1", recorder_sync_file_from_row, id);
}

LedgerResult<std::vector<RecorderSyncFileRecord>> RuntimeLedger::recorder_sync_files(
    const std::string& batch_id) {
  auto rows = query(db_, std::string(kFileSelect) + "WHERE batch_id = ?1 ORDER BY created_at, id",
                    batch_id);
  if (!rows) return std::unexpected(rows.error());
  return collect_recorder_sync_files(*rows);
}

LedgerResult<std::vector<RecorderSyncFileRecord>> RuntimeLedger::recorder_sync_files_for_draft_file(
    const std::string& draft_id, const std::string& draft_file_id) {
  auto rows =
      query(db_,
            "SELECT f.id, f.batch_id, f.device_path, f.display_name, f.size_bytes, "
            "f.duration_ms, f.sha256, f.downloaded_bytes, f.opus_path, f.wav_path, f.wav_bytes, "
            "f.status, f.draft_file_id, f.meeting_id, f.workflow_id, f.error_code FROM "
            "recorder_sync_files f JOIN recorder_sync_batches b ON b.id = f.batch_id WHERE "
            "b.draft_id = ?1 AND f.draft_file_id = ?2 ORDER BY f.created_at, f.id",
            draft_id, draft_file_id);
  if (!rows) return std::unexpected(rows.error());
  return collect_recorder_sync_files(*rows);
}

LedgerResult<void> RuntimeLedger::remove_recorder_sync_file(const std::string& id) {
  return run(db_, "DELETE FROM recorder_sync_files WHERE id = ?1", id);
}

LedgerResult<void> RuntimeLedger::update_recorder_sync_download(
    const std::string& id, std::int64_t downloaded_bytes, const std::optional<std::string>& sha256) {
  if (auto v = not_negative(downloaded_bytes, "recorder sync downloaded bytes must not be negative");
      !v) {
    return v;
  }
  return run(db_,
             "UPDATE recorder_sync_files SET downloaded_bytes = ?2, sha256 = COALESCE(?3, "
             "sha256), updated_at = ?4 WHERE id = ?1",
             id, downloaded_bytes, sha256, now());
}

LedgerResult<void> RuntimeLedger::update_recorder_sync_conversion(const std::string& id,
                                                                  const std::string& opus_path,
                                                                  const std::string& wav_path,
                                                                  std::int64_t wav_bytes,
                                                                  std::int64_t duration_ms) {
  if (auto v = not_negative(wav_bytes, "recorder sync WAV byte length must not be negative"); !v) {
    return v;
  }
  if (auto v = not_negative(duration_ms, "recorder sync duration must not be negative"); !v) {
    return v;
  }
  return run(db_,
             "UPDATE recorder_sync_files SET opus_path = ?2, wav_path = ?3, wav_bytes = ?4, "
             "duration_ms = ?5, updated_at = ?6 WHERE id = ?1",
             id, opus_path, wav_path, wav_bytes, duration_ms, now());
}

LedgerResult<void> RuntimeLedger::update_recorder_sync_file_status(
    const std::string& id, const std::string& status, const std::optional<std::string>& error_code) {
  return run(db_,
             "UPDATE recorder_sync_files SET status = ?2, error_code = ?3, updated_at = ?4 WHERE "
             "id = ?1",
             id, status, error_code, now());
}

LedgerResult<void> RuntimeLedger::set_recorder_sync_file_meeting(
    const std::string& id, const std::string& meeting_id,
    const std::optional<std::string>& workflow_id) {
  return run(db_,
             "UPDATE recorder_sync_files SET meeting_id = ?2, workflow_id = COALESCE(?3, "
             "workflow_id), updated_at = ?4 WHERE id = ?1",
             id, meeting_id, workflow_id, now());
}

LedgerResult<void> RuntimeLedger::set_recorder_sync_file_draft(const std::string& id,
                                                               const std::string& draft_file_id) {
  return run(db_,
             "UPDATE recorder_sync_files SET draft_file_id = ?2, updated_at = ?3 WHERE id = ?1",
             id, draft_file_id, now());
}

LedgerResult<void> RuntimeLedger::clear_recorder_sync_file_drafts(const std::string& batch_id) {
  return run(db_,
             "UPDATE recorder_sync_files SET draft_file_id = NULL, updated_at = ?2 WHERE "
             "batch_id = ?1",
             batch_id, now());
}

// ---- command keys ----

LedgerResult<std::optional<std::string>> RuntimeLedger::recorder_sync_command_id(
    const std::string& batch_id, const std::string& operation,
    const std::optional<std::string>& file_id) {
  auto row = db_.query_row<std::string>(
      "SELECT command_id FROM recorder_sync_commands WHERE batch_id = ?1 AND operation = ?2 AND "
      "COALESCE(file_id, '') = COALESCE(?3, '')",
      batch_id, operation, file_id);
  if (!row) return std::unexpected(failed(row.error()));
  return std::move(*row);
}

LedgerResult<void> RuntimeLedger::record_recorder_sync_command(
    const std::string& batch_id, const std::optional<std::string>& file_id,
    const std::string& operation, const std::string& command_id,
    const std::optional<std::string>& response_json) {
  return run(db_,
             "INSERT INTO recorder_sync_commands ( batch_id, file_id, operation, command_id, "
             "response_json, created_at ) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(batch_id, "
             "operation, COALESCE(file_id, '')) DO UPDATE SET command_id = excluded.command_id, "
             "response_json = excluded.response_json, created_at = excluded.created_at",
             batch_id, file_id, operation, command_id, response_json, now());
}

LedgerResult<void> RuntimeLedger::clear_recorder_sync_commands(const std::string& batch_id) {
  return run(db_, "DELETE FROM recorder_sync_commands WHERE batch_id = ?1", batch_id);
}

// ---- imported files ----

LedgerResult<void> RuntimeLedger::record_recorder_imported_file(
    const std::string& device_key, const std::string& device_path, std::int64_t size_bytes,
    const std::optional<std::string>& sha256, std::int64_t duration_ms,
    const std::optional<std::string>& batch_id, const std::optional<std::string>& file_id) {
  // Unicode white space: a key of ideographic spaces is as empty as one of blanks.
  if (base::text::is_blank(device_key)) return std::unexpected(LedgerError::io("refusing an empty recorder sync device key"));
  return run(db_,
             "INSERT INTO recorder_imported_files ( device_key, device_path, size_bytes, sha256, "
             "duration_ms, batch_id, file_id, first_imported_at, last_imported_at ) VALUES (?1, "
             "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) ON CONFLICT(device_key, device_path, size_bytes) DO "
             "UPDATE SET sha256 = excluded.sha256, duration_ms = excluded.duration_ms, batch_id = "
             "excluded.batch_id, file_id = excluded.file_id, last_imported_at = "
             "excluded.last_imported_at",
             device_key, device_path, size_bytes, sha256, duration_ms, batch_id, file_id, now());
}

LedgerResult<std::vector<RecorderImportedFileRecord>> RuntimeLedger::recorder_imported_files(
    const std::string& device_key) {
  return list(db_,
              "SELECT device_key, device_path, size_bytes, sha256, duration_ms, batch_id, "
              "file_id, last_imported_at FROM recorder_imported_files WHERE device_key = ?1 ORDER "
              "BY last_imported_at DESC",
              import_from_row, device_key);
}

}  // namespace minutes::ledger
