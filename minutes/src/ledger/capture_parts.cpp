// The ledger's capture sessions, events, parts, outbox and upload backend bindings.
#include <tuple>
#include <utility>

#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes::ledger {
namespace {

std::string now() {
  return ledger_timestamp(std::chrono::system_clock::now());
}

LedgerError failed(const base::sqlite::SqliteError& error) {
  return LedgerError::sqlite(error);
}

// Runs `steps` in one deferred transaction: all of them take effect or none.
template <class F>
LedgerResult<void> in_transaction(base::sqlite::Database& db, F&& steps) {
  auto tx = db.begin_deferred();
  if (!tx) return std::unexpected(failed(tx.error()));
  if (auto done = steps(); !done) return std::unexpected(failed(done.error()));
  if (auto committed = tx->commit(); !committed) return std::unexpected(failed(committed.error()));
  return {};
}

}  // namespace

// ---- capture sessions and events ----

LedgerResult<void> RuntimeLedger::record_event(const std::string& meeting_id,
                                               const std::string& stream_id,
                                               const std::string& event,
                                               const std::optional<std::string>& detail) {
  auto done = db_.execute(
      "INSERT INTO events (meeting_id, stream_id, event, detail, occurred_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      meeting_id, stream_id, event, detail, now());
  if (!done) return std::unexpected(failed(done.error()));
  return {};
}

LedgerResult<void> RuntimeLedger::upsert_capture_session(const CaptureSessionRecord& s) {
  auto done = db_.execute(
      "INSERT INTO capture_sessions ( meeting_id, stream_id, workspace_id, workspace_platform, "
      "organization_id, subject_key, started_at, status, degraded, degradation_reason, error, "
      "client_instance_id, session_epoch, lease_expires_at, updated_at ) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) ON CONFLICT(meeting_id, stream_id) DO "
      "UPDATE SET workspace_id = excluded.workspace_id, workspace_platform = "
      "excluded.workspace_platform, organization_id = excluded.organization_id, subject_key = "
      "excluded.subject_key, status = excluded.status, degraded = excluded.degraded, "
      "degradation_reason = excluded.degradation_reason, error = excluded.error, "
      "client_instance_id = excluded.client_instance_id, session_epoch = excluded.session_epoch, "
      "lease_expires_at = excluded.lease_expires_at, updated_at = excluded.updated_at",
      s.meeting_id, s.stream_id, s.workspace_id, s.workspace_platform, s.organization_id,
      s.subject_key, s.started_at, s.status, static_cast<std::int64_t>(s.degraded ? 1 : 0),
      s.degradation_reason, s.error, s.client_instance_id, s.session_epoch, s.lease_expires_at,
      now());
  if (!done) return std::unexpected(failed(done.error()));
  return {};
}

LedgerResult<std::optional<CaptureSessionLease>> RuntimeLedger::capture_session_lease(
    const std::string& meeting_id) {
  auto row = db_.query_row<std::string, std::int64_t>(
      "SELECT client_instance_id, session_epoch FROM capture_sessions WHERE meeting_id = ?1 AND "
      "client_instance_id IS NOT NULL ORDER BY updated_at DESC LIMIT 1",
      meeting_id);
  if (!row) return std::unexpected(failed(row.error()));
  if (!*row) return std::optional<CaptureSessionLease>();
  auto& [instance, epoch] = **row;
  return std::optional<CaptureSessionLease>(CaptureSessionLease{std::move(instance), epoch});
}

LedgerResult<std::optional<std::string>> RuntimeLedger::capture_session_platform(
    const std::string& meeting_id) {
  auto row = db_.query_row<std::string>(
      "SELECT COALESCE(workspace_platform, 'wexel') FROM capture_sessions WHERE meeting_id = ?1 "
      "ORDER BY updated_at DESC LIMIT 1",
      meeting_id);
  if (!row) return std::unexpected(failed(row.error()));
  return std::move(*row);
}

LedgerResult<std::optional<std::string>> RuntimeLedger::capture_session_stream_id(
    const std::string& meeting_id) {
  auto row = db_.query_row<std::string>(
      "SELECT stream_id FROM capture_sessions WHERE meeting_id = ?1 ORDER BY updated_at DESC "
      "LIMIT 1",
      meeting_id);
  if (!row) return std::unexpected(failed(row.error()));
  return std::move(*row);
}

LedgerResult<std::optional<std::string>> RuntimeLedger::capture_session_status(
    const std::string& meeting_id, const std::string& stream_id) {
  auto row = db_.query_row<std::string>(
      "SELECT status FROM capture_sessions WHERE meeting_id = ?1 AND stream_id = ?2", meeting_id,
      stream_id);
  if (!row) return std::unexpected(failed(row.error()));
  return std::move(*row);
}

LedgerResult<std::optional<FinalDeclaration>> RuntimeLedger::capture_session_final_declaration(
    const std::string& meeting_id) {
  auto row = db_.query_row<std::int64_t, std::int64_t, std::int64_t>(
      "SELECT COUNT(*), COALESCE(SUM(byte_length), 0), COALESCE(SUM(duration_ms), 0) FROM parts "
      "WHERE meeting_id = ?1",
      meeting_id);
  if (!row) return std::unexpected(failed(row.error()));
  if (!*row) return std::unexpected(LedgerError::sqlite("final declaration aggregate returned no row"));
  const auto [count, bytes, duration] = **row;
  if (count == 0) return std::optional<FinalDeclaration>();
  return std::optional<FinalDeclaration>(FinalDeclaration{count, bytes, duration});
}

// ---- parts and outbox ----

LedgerResult<void> RuntimeLedger::register_part(const PartRecord& p) {
  auto done = db_.execute(
      "INSERT INTO parts ( meeting_id, stream_id, part_number, start_byte, end_byte, byte_length, "
      "sha256, duration_ms, status, created_at, updated_at ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?10) ON CONFLICT(meeting_id, stream_id, part_number) DO UPDATE SET "
      "start_byte = excluded.start_byte, end_byte = excluded.end_byte, byte_length = "
      "excluded.byte_length, sha256 = excluded.sha256, duration_ms = excluded.duration_ms, "
      "status = excluded.status, updated_at = excluded.updated_at",
      p.meeting_id, p.stream_id, p.part_number, p.start_byte, p.end_byte, p.byte_length, p.sha256,
      p.duration_ms, p.status, now());
  if (!done) return std::unexpected(failed(done.error()));
  return {};
}

LedgerResult<void> RuntimeLedger::enqueue_upload(const std::string& meeting_id,
                                                 const std::string& stream_id,
                                                 std::int64_t part_number,
                                                 const std::optional<std::string>& next_attempt_at) {
  auto done = db_.execute(
      "INSERT INTO outbox (meeting_id, stream_id, part_number, attempts, next_attempt_at) VALUES "
      "(?1, ?2, ?3, 0, ?4) ON CONFLICT(meeting_id, stream_id, part_number) DO UPDATE SET "
      "next_attempt_at = excluded.next_attempt_at, last_error = NULL",
      meeting_id, stream_id, part_number, next_attempt_at);
  if (!done) return std::unexpected(failed(done.error()));
  return {};
}

LedgerResult<void> RuntimeLedger::register_pending_part(const PartRecord& part) {
  PartRecord pending = part;
  pending.status = "pending";
  auto tx = db_.begin_deferred();
  if (!tx) return std::unexpected(failed(tx.error()));
  if (auto registered = register_part(pending); !registered) return registered;
  if (auto queued = enqueue_upload(part.meeting_id, part.stream_id, part.part_number, std::nullopt);
      !queued) {
    return queued;
  }
  if (auto committed = tx->commit(); !committed) return std::unexpected(failed(committed.error()));
  return {};
}

LedgerResult<std::vector<MeetingPart>> RuntimeLedger::meeting_parts(const std::string& meeting_id) {
  auto rows = db_.query_all<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                            std::string, std::int64_t, std::string, std::int64_t>(
      "SELECT p.stream_id, p.part_number, p.start_byte, p.end_byte, p.byte_length, p.sha256, "
      "p.duration_ms, p.status, EXISTS (SELECT 1 FROM outbox o WHERE o.meeting_id = p.meeting_id "
      "AND o.stream_id = p.stream_id AND o.part_number = p.part_number) FROM parts p WHERE "
      "p.meeting_id = ?1 ORDER BY p.stream_id, p.part_number",
      meeting_id);
  if (!rows) return std::unexpected(failed(rows.error()));
  std::vector<MeetingPart> out;
  out.reserve(rows->size());
  for (auto& [stream, number, start, end, length, sha, duration, status, queued] : *rows) {
    out.push_back(MeetingPart{PartRecord{meeting_id, std::move(stream), number, start, end, length,
                                         std::move(sha), duration, std::move(status)},
                              queued != 0});
  }
  return out;
}

LedgerResult<std::vector<PendingPartUpload>> RuntimeLedger::pending_uploads() {
  auto rows = db_.query_all<std::string, std::string, std::string, std::string, std::string,
                            std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::string,
                            std::int64_t, std::int64_t>(
      "SELECT p.meeting_id, p.stream_id, c.workspace_id, COALESCE(c.workspace_platform, 'wexel'), "
      "COALESCE(c.subject_key, ''), p.part_number, p.start_byte, p.end_byte, p.byte_length, "
      "p.sha256, p.duration_ms, COALESCE(o.attempts, 0) FROM parts p JOIN capture_sessions c ON "
      "c.meeting_id = p.meeting_id AND c.stream_id = p.stream_id LEFT JOIN outbox o ON "
      "o.meeting_id = p.meeting_id AND o.stream_id = p.stream_id AND o.part_number = "
      "p.part_number WHERE p.status = 'pending' AND (o.next_attempt_at IS NULL OR "
      "o.next_attempt_at <= ?1) ORDER BY p.meeting_id, p.stream_id, p.part_number",
      now());
  if (!rows) return std::unexpected(failed(rows.error()));
  std::vector<PendingPartUpload> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    auto& [meeting, stream, workspace, platform, subject, part, start, end, length, sha, duration,
           attempts] = row;
    out.push_back(PendingPartUpload{std::move(meeting), std::move(stream), std::move(workspace),
                                    std::move(platform), std::move(subject), part, start, end,
                                    length, std::move(sha), duration, attempts});
  }
  return out;
}

LedgerResult<void> RuntimeLedger::mark_part_uploaded(const std::string& meeting_id,
                                                     const std::string& stream_id,
                                                     std::int64_t part_number) {
  return in_transaction(db_, [&]() -> std::expected<void, base::sqlite::SqliteError> {
    auto marked = db_.execute(
        "UPDATE parts SET status = 'uploaded', updated_at = ?4 WHERE meeting_id = ?1 AND "
        "stream_id = ?2 AND part_number = ?3",
        meeting_id, stream_id, part_number, now());
    if (!marked) return marked;
    return db_.execute(
        "DELETE FROM outbox WHERE meeting_id = ?1 AND stream_id = ?2 AND part_number = ?3",
        meeting_id, stream_id, part_number);
  });
}

LedgerResult<void> RuntimeLedger::record_upload_failure(
    const std::string& meeting_id, const std::string& stream_id, std::int64_t part_number,
    bool retry, const std::optional<std::string>& next_attempt_at, const std::string& error) {
  return in_transaction(db_, [&]() -> std::expected<void, base::sqlite::SqliteError> {
    if (retry) {
      return db_.execute(
          "UPDATE outbox SET attempts = attempts + 1, next_attempt_at = ?4, last_error = ?5 WHERE "
          "meeting_id = ?1 AND stream_id = ?2 AND part_number = ?3",
          meeting_id, stream_id, part_number, next_attempt_at, error);
    }
    auto marked = db_.execute(
        "UPDATE parts SET status = 'failed', updated_at = ?4 WHERE meeting_id = ?1 AND "
        "stream_id = ?2 AND part_number = ?3",
        meeting_id, stream_id, part_number, now());
    if (!marked) return marked;
    return db_.execute(
        "DELETE FROM outbox WHERE meeting_id = ?1 AND stream_id = ?2 AND part_number = ?3",
        meeting_id, stream_id, part_number);
  });
}

// ---- upload backend bindings ----

LedgerResult<std::optional<std::string>> RuntimeLedger::upload_backend(const std::string& kind,
                                                                       const std::string& task_id) {
  auto row = db_.query_row<std::string>(
      "SELECT base_url FROM upload_backend_bindings WHERE kind = ?1 AND task_id = ?2", kind,
      task_id);
  if (!row) return std::unexpected(failed(row.error()));
  return std::move(*row);
}

LedgerResult<bool> RuntimeLedger::bind_upload_backend(const std::string& kind,
                                                      const std::string& task_id,
                                                      const std::string& base_url) {
  auto inserted = db_.execute(
      "INSERT OR IGNORE INTO upload_backend_bindings(kind, task_id, base_url) VALUES (?1, ?2, ?3)",
      kind, task_id, base_url);
  if (!inserted) return std::unexpected(failed(inserted.error()));
  auto stored = upload_backend(kind, task_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(LedgerError::sqlite("query returned no rows"));
  return **stored == base_url;
}

LedgerResult<void> RuntimeLedger::bind_existing_uploads(const std::string& platform,
                                                        const std::string& base_url) {
  auto meetings = db_.query_all<std::string>(
      "SELECT DISTINCT meeting_id FROM capture_sessions WHERE COALESCE(workspace_platform, "
      "'wexel') = ?1",
      platform);
  if (!meetings) return std::unexpected(failed(meetings.error()));
  for (const auto& meeting : *meetings) {
    if (auto bound = bind_upload_backend("archive", meeting, base_url); !bound) {
      return std::unexpected(bound.error());
    }
  }
  auto batches = db_.query_all<std::string>(
      "SELECT id FROM recorder_sync_batches WHERE workspace_platform = ?1", platform);
  if (!batches) return std::unexpected(failed(batches.error()));
  for (const auto& batch : *batches) {
    if (auto bound = bind_upload_backend("recorder", batch, base_url); !bound) {
      return std::unexpected(bound.error());
    }
  }
  return {};
}

LedgerResult<std::vector<std::string>> RuntimeLedger::unbound_upload_platforms() {
  auto rows = db_.query_all<std::string>(
      "SELECT DISTINCT COALESCE(workspace_platform, 'wexel') FROM capture_sessions c WHERE NOT "
      "EXISTS (SELECT 1 FROM upload_backend_bindings b WHERE b.kind = 'archive' AND b.task_id = "
      "c.meeting_id) UNION SELECT DISTINCT workspace_platform FROM recorder_sync_batches r WHERE "
      "NOT EXISTS (SELECT 1 FROM upload_backend_bindings b WHERE b.kind = 'recorder' AND "
      "b.task_id = r.id)");
  if (!rows) return std::unexpected(failed(rows.error()));
  return std::move(*rows);
}

}  // namespace minutes::ledger
