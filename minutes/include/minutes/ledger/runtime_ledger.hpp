#pragma once
// The runtime ledger of the minutes feature: one SQLite file, "runtime.sqlite3", in the minutes
// archive root. It records the capture sessions of recordings, the parts of each recorded stream
// and whether they reached the minutes service, the upload outbox with its retry times, the
// backend each upload is bound to, and the batches and files of recording-pen syncs.
//
// Every flow opens a ledger of its own for the root it resolved and drops it when done; several
// connections to the file may be open at once, and SQLite's locking (WAL, 5 s busy timeout)
// serialises their writes. A ledger is used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/database.hpp"

namespace minutes::ledger {

// The schema version this build writes and reads.
inline constexpr std::int64_t kLedgerSchemaVersion = 8;

class LedgerError {
 public:
  enum class Kind { Io, Sqlite, UnsupportedSchema, InsufficientSpace };

  static LedgerError io(std::string message);
  static LedgerError sqlite(std::string message);
  static LedgerError sqlite(const base::sqlite::SqliteError& error);
  static LedgerError unsupported_schema(std::int64_t found, std::int64_t supported);
  static LedgerError insufficient_space(std::uint64_t needed, std::uint64_t available);

  Kind kind() const { return kind_; }
  // The text an Io or Sqlite error carries (empty for the others).
  const std::string& message() const { return message_; }
  std::int64_t found_version() const { return found_; }
  std::int64_t supported_version() const { return supported_; }
  std::uint64_t needed_bytes() const { return needed_; }
  std::uint64_t available_bytes() const { return available_; }
  // "Minutes runtime ledger SQLite error: ..." and the like.
  std::string display() const;

 private:
  Kind kind_ = Kind::Io;
  std::string message_;
  std::int64_t found_ = 0, supported_ = 0;
  std::uint64_t needed_ = 0, available_ = 0;
};

template <class T>
using LedgerResult = std::expected<T, LedgerError>;

// One stored byte range of a recorded stream.
struct PartRecord {
  std::string meeting_id;
  std::string stream_id;
  std::int64_t part_number = 0;
  std::int64_t start_byte = 0;
  std::int64_t end_byte = 0;
  std::int64_t byte_length = 0;
  std::string sha256;
  std::int64_t duration_ms = 0;
  // "pending", "uploaded", "missing" or "failed"; the table refuses any other text.
  std::string status;
};

// One recorded stream of a meeting, with its owner, state and recording lease.
struct CaptureSessionRecord {
  std::string meeting_id;
  std::string stream_id;
  std::string workspace_id;
  std::string workspace_platform;
  std::string organization_id;
  std::string subject_key;
  std::string started_at;
  std::string status;
  bool degraded = false;
  std::optional<std::string> degradation_reason;
  std::optional<std::string> error;
  std::optional<std::string> client_instance_id;
  std::optional<std::int64_t> session_epoch;
  std::optional<std::string> lease_expires_at;
};

// A part that is due for upload, with what the upload needs of its session.
struct PendingPartUpload {
  std::string meeting_id;
  std::string stream_id;
  std::string workspace_id;
  std::string workspace_platform;
  std::string subject_key;
  std::int64_t part_number = 0;
  std::int64_t start_byte = 0;
  std::int64_t end_byte = 0;
  std::int64_t byte_length = 0;
  std::string sha256;
  std::int64_t duration_ms = 0;
  std::int64_t attempts = 0;
  friend bool operator==(const PendingPartUpload&, const PendingPartUpload&) = default;
};

// The recording lease a capture session holds.
struct CaptureSessionLease {
  std::string client_instance_id;
  std::int64_t session_epoch = 0;
  friend bool operator==(const CaptureSessionLease&, const CaptureSessionLease&) = default;
};

// What the final declaration of a meeting's audio states: its parts over every stream.
struct FinalDeclaration {
  std::int64_t part_count = 0;
  std::int64_t byte_total = 0;
  std::int64_t duration_ms = 0;
  friend bool operator==(const FinalDeclaration&, const FinalDeclaration&) = default;
};

// A part of a meeting with whether it waits in the upload outbox.
struct MeetingPart {
  PartRecord part;
  bool queued = false;
};

// ---- recorder sync records ----

struct NewRecorderSyncBatch {
  std::string id;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
  std::string device_id;
  std::optional<std::string> device_sn;
  std::string status;
};

struct RecorderSyncBatchRecord {
  std::string id;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
  std::string device_id;
  std::optional<std::string> device_sn;
  std::string status;
  std::optional<std::string> draft_id;
  std::optional<std::int64_t> draft_revision;
  bool network_restore_pending = false;
  std::optional<std::string> error_code;
  friend bool operator==(const RecorderSyncBatchRecord&, const RecorderSyncBatchRecord&) = default;
};

struct NewRecorderSyncFile {
  std::string id;
  std::string batch_id;
  std::string device_path;
  std::string display_name;
  std::int64_t size_bytes = 0;
  std::int64_t duration_ms = 0;
  std::string status;
};

struct RecorderSyncFileRecord {
  std::string id;
  std::string batch_id;
  std::string device_path;
  std::string display_name;
  std::int64_t size_bytes = 0;
  std::int64_t duration_ms = 0;
  std::optional<std::string> sha256;
  std::int64_t downloaded_bytes = 0;
  std::optional<std::string> opus_path;
  std::optional<std::string> wav_path;
  std::int64_t wav_bytes = 0;
  std::string status;
  std::optional<std::string> draft_file_id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> workflow_id;
  std::optional<std::string> error_code;
  friend bool operator==(const RecorderSyncFileRecord&, const RecorderSyncFileRecord&) = default;
};

struct RecorderImportedFileRecord {
  std::string device_key;
  std::string device_path;
  std::int64_t size_bytes = 0;
  std::optional<std::string> sha256;
  std::int64_t duration_ms = 0;
  std::optional<std::string> batch_id;
  std::optional<std::string> file_id;
  std::string last_imported_at;
  friend bool operator==(const RecorderImportedFileRecord&,
                         const RecorderImportedFileRecord&) = default;
};

// Checks an identifier that also names a staging folder: 1 to 128 characters of A-Z, a-z, 0-9,
// "-", "." and "_", and neither "." nor "..". `label` names it in the refusal.
LedgerResult<void> validate_sync_component(std::string_view value, std::string_view label);

// How many ledger openings and statements ran on a worker thread of the asynchronous runtime
// since the process started. Ledger calls block on SQLite and belong on the blocking pool
// (docs/runtime.md); tests check that none ran there.
std::uint64_t ledger_calls_on_runtime_workers();

// A time as the ledger writes it: RFC 3339 in UTC with the offset "+00:00", and a fraction of
// none, 3, 6 or 9 digits, the shortest that shows every non-zero sub-second digit.
std::string ledger_timestamp(std::chrono::system_clock::time_point time);

class RuntimeLedger {
 public:
  // Creates `root` if needed, opens or creates "runtime.sqlite3" in it, sets the connection up
  // and brings the schema to the current version.
  static LedgerResult<RuntimeLedger> open(const std::filesystem::path& root);

  RuntimeLedger(RuntimeLedger&&) noexcept = default;
  RuntimeLedger& operator=(RuntimeLedger&&) noexcept = default;

  LedgerResult<std::int64_t> schema_version();
  const std::filesystem::path& root() const { return root_; }

  // ---- capture sessions and events ----
  LedgerResult<void> record_event(const std::string& meeting_id, const std::string& stream_id,
                                  const std::string& event,
                                  const std::optional<std::string>& detail);
  // Inserts the session or overwrites every column of the stored one but its start time.
  LedgerResult<void> upsert_capture_session(const CaptureSessionRecord& session);
  // The lease of the meeting's most recently updated stream that has a client instance.
  LedgerResult<std::optional<CaptureSessionLease>> capture_session_lease(
      const std::string& meeting_id);
  // The meeting's platform ("wexel" for sessions written before platforms were recorded).
  LedgerResult<std::optional<std::string>> capture_session_platform(const std::string& meeting_id);
  LedgerResult<std::optional<std::string>> capture_session_stream_id(const std::string& meeting_id);
  // The status of the meeting's session of that stream, none when there is no such session.
  LedgerResult<std::optional<std::string>> capture_session_status(const std::string& meeting_id,
                                                                  const std::string& stream_id);
  // The totals of every part of the meeting, or none when it has no part.
  LedgerResult<std::optional<FinalDeclaration>> capture_session_final_declaration(
      const std::string& meeting_id);

  // ---- parts and outbox ----
  LedgerResult<void> register_part(const PartRecord& part);
  // Queues the part, or resets the next attempt of a queued one (its attempts are kept).
  LedgerResult<void> enqueue_upload(const std::string& meeting_id, const std::string& stream_id,
                                    std::int64_t part_number,
                                    const std::optional<std::string>& next_attempt_at);
  // Registers the part as "pending" and queues it for its first attempt: both or neither.
  LedgerResult<void> register_pending_part(const PartRecord& part);
  // Every part of the meeting, by stream and part number.
  LedgerResult<std::vector<MeetingPart>> meeting_parts(const std::string& meeting_id);
  // The pending parts of known sessions whose next attempt is due, by meeting, stream and part.
  LedgerResult<std::vector<PendingPartUpload>> pending_uploads();
  // Marks the part uploaded and removes it from the outbox, both or neither.
  LedgerResult<void> mark_part_uploaded(const std::string& meeting_id,
                                        const std::string& stream_id, std::int64_t part_number);
  // A failed attempt: with `retry` counted and rescheduled; without, the part is failed for good
  // and leaves the outbox. Both or neither of the part and its outbox row change.
  LedgerResult<void> record_upload_failure(const std::string& meeting_id,
                                           const std::string& stream_id,
                                           std::int64_t part_number, bool retry,
                                           const std::optional<std::string>& next_attempt_at,
                                           const std::string& error);

  // ---- upload backend bindings ----
  LedgerResult<std::optional<std::string>> upload_backend(const std::string& kind,
                                                          const std::string& task_id);
  // Binds the task to `base_url` unless it is bound already; whether the binding that stands is
  // to `base_url`.
  LedgerResult<bool> bind_upload_backend(const std::string& kind, const std::string& task_id,
                                         const std::string& base_url);
  // Binds every archive and recorder upload of the platform that is not bound yet.
  LedgerResult<void> bind_existing_uploads(const std::string& platform,
                                           const std::string& base_url);
  // The platforms that still have a capture session or recorder sync batch without a binding.
  LedgerResult<std::vector<std::string>> unbound_upload_platforms();

  // ---- recorder sync batches ----
  LedgerResult<void> insert_recorder_sync_batch(const NewRecorderSyncBatch& batch);
  LedgerResult<std::optional<RecorderSyncBatchRecord>> recorder_sync_batch(const std::string& id);
  // The owner's batches that are neither confirmed nor cancelled, oldest update first.
  LedgerResult<std::vector<RecorderSyncBatchRecord>> recorder_sync_pending_batches(
      const std::string& subject_key, const std::string& workspace_id,
      const std::string& workspace_platform);
  LedgerResult<std::vector<RecorderSyncBatchRecord>> recorder_sync_confirmed_batches_before(
      const std::string& cutoff);
  LedgerResult<std::vector<RecorderSyncBatchRecord>> recorder_sync_batches_with_restore_pending();
  LedgerResult<void> update_recorder_sync_batch_status(const std::string& id,
                                                       const std::string& status,
                                                       const std::optional<std::string>& error_code);
  LedgerResult<void> set_recorder_sync_draft(const std::string& id, const std::string& draft_id,
                                             std::optional<std::int64_t> draft_revision);
  LedgerResult<void> set_recorder_sync_network_restore_pending(const std::string& id, bool pending);
  // How many batches were pending a network restore.
  LedgerResult<std::int64_t> clear_recorder_sync_network_restore_pending();
  // Removes the batch with its files and command keys.
  LedgerResult<void> delete_recorder_sync_batch(const std::string& id);

  // ---- recorder sync files ----
  LedgerResult<void> insert_recorder_sync_file(const NewRecorderSyncFile& file);
  LedgerResult<std::optional<RecorderSyncFileRecord>> recorder_sync_file(const std::string& id);
  LedgerResult<std::vector<RecorderSyncFileRecord>> recorder_sync_files(const std::string& batch_id);
  LedgerResult<std::vector<RecorderSyncFileRecord>> recorder_sync_files_for_draft_file(
      const std::string& draft_id, const std::string& draft_file_id);
  LedgerResult<void> remove_recorder_sync_file(const std::string& id);
  LedgerResult<void> update_recorder_sync_download(const std::string& id,
                                                   std::int64_t downloaded_bytes,
                                                   const std::optional<std::string>& sha256);
  LedgerResult<void> update_recorder_sync_conversion(const std::string& id,
                                                     const std::string& opus_path,
                                                     const std::string& wav_path,
                                                     std::int64_t wav_bytes,
                                                     std::int64_t duration_ms);
  LedgerResult<void> update_recorder_sync_file_status(const std::string& id,
                                                      const std::string& status,
                                                      const std::optional<std::string>& error_code);
  LedgerResult<void> set_recorder_sync_file_meeting(const std::string& id,
                                                    const std::string& meeting_id,
                                                    const std::optional<std::string>& workflow_id);
  LedgerResult<void> set_recorder_sync_file_draft(const std::string& id,
                                                  const std::string& draft_file_id);
  LedgerResult<void> clear_recorder_sync_file_drafts(const std::string& batch_id);

  // ---- recorder sync command keys ----
  LedgerResult<std::optional<std::string>> recorder_sync_command_id(
      const std::string& batch_id, const std::string& operation,
      const std::optional<std::string>& file_id);
  LedgerResult<void> record_recorder_sync_command(const std::string& batch_id,
                                                  const std::optional<std::string>& file_id,
                                                  const std::string& operation,
                                                  const std::string& command_id,
                                                  const std::optional<std::string>& response_json);
  LedgerResult<void> clear_recorder_sync_commands(const std::string& batch_id);

  // ---- imported pen files ----
  LedgerResult<void> record_recorder_imported_file(const std::string& device_key,
                                                   const std::string& device_path,
                                                   std::int64_t size_bytes,
                                                   const std::optional<std::string>& sha256,
                                                   std::int64_t duration_ms,
                                                   const std::optional<std::string>& batch_id,
                                                   const std::optional<std::string>& file_id);
  // The device's imports, most recent first.
  LedgerResult<std::vector<RecorderImportedFileRecord>> recorder_imported_files(
      const std::string& device_key);

  // The connection, for the operations of the other ledger tables.
  base::sqlite::Database& connection() { return db_; }

 private:
  RuntimeLedger(std::filesystem::path root, base::sqlite::Database db)
      : root_(std::move(root)), db_(std::move(db)) {}
  LedgerResult<void> migrate();
  LedgerResult<void> backfill_subject_keys();

  std::filesystem::path root_;
  base::sqlite::Database db_;
};

}  // namespace minutes::ledger
