#pragma once
// The archive upload of a meeting recording: the parts the runtime ledger holds in its outbox go
// to the minutes service one at a time (the bytes, then their registration), the meeting's final
// audio is declared, and the service's settlement is read back. A part leaves the outbox only once
// the service has settled the meeting's audio; until then every run sends it again, so that an
// answer lost on the way costs a repeat, never a part.
//
// Beside it, the recorder's side of the archive: each captured part is appended durably to the
// meeting's "recording.wav" before the ledger names it, and a recording left by an interrupted
// writer is reconciled with the ledger before anything is uploaded.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/service/minutes_session.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"

namespace minutes::upload {

// What the service reports about a meeting's audio; every member optional on the wire.
struct AudioInventory {
  std::optional<std::string> settlement_state;
  std::uint64_t settlement_revision = 0;
  std::uint64_t workflow_revision = 0;
  std::vector<std::uint32_t> missing_part_numbers;
  std::optional<std::string> recovery_expires_at;
};

// "complete", "truncated" and "abandoned", exactly.
bool is_settled(const std::optional<std::string>& settlement_state);

// The upload body of a part: {"audioBase64","byteLength","contentType":"audio/wav"}.
std::string minutes_audio_part_proxy_payload(std::string_view bytes);

// Whether a pass sends the final audio declaration: only with a declaration and a stream known,
// and only while the meeting is not settled (an unknown state is not settled).
bool should_submit_audio_declaration(bool declaration_and_stream_known,
                                     const std::optional<std::string>& settlement_state);

// The archive phase a finished run leaves: "settled", "attention_required" or "pending".
std::string_view archive_phase_after_upload(const std::optional<std::string>& settlement_state,
                                            bool any_failed);

// The result as the front end receives it.
std::string archive_upload_result_json(const minutes::records::ArchiveUploadResult& result);

// The five requests of the archive, each with its own time limit and a fresh client.
base::Task<SessionResult<AudioInventory>> inspect_audio_inventory(MinutesSessionContext context,
                                                                  MinutesNativeSession session,
                                                                  std::string meeting_id);
base::Task<SessionResult<void>> upload_archive_part(
    MinutesSessionContext context, MinutesNativeSession session, std::string meeting_id,
    ledger::PendingPartUpload part, std::string bytes,
    std::optional<ledger::CaptureSessionLease> lease);
// A fresh inventory for the workflow revision, then the stop request with a new command id.
base::Task<SessionResult<void>> submit_recovered_audio_declaration(
    MinutesSessionContext context, MinutesNativeSession session, std::string meeting_id,
    std::string stream_id, ledger::FinalDeclaration declaration);
base::Task<SessionResult<void>> retry_audio_settlement(MinutesSessionContext context,
                                                       MinutesNativeSession session,
                                                       std::string meeting_id,
                                                       std::uint64_t workflow_revision,
                                                       std::uint64_t settlement_revision);

// The one lock of every upload run that must not overlap another.
base::AsyncMutex& minutes_upload_lock();

struct ArchiveUploadContext {
  MinutesSessionContext sessions;
  // The application data folder, or the resolver's error text.
  std::function<std::expected<std::filesystem::path, std::string>()> data_dir;
  // The archive phase of the recording status, with its error text.
  std::function<void(std::string_view phase, std::optional<std::string> error)> set_archive_phase;
  // Rebuilds a local archive left unfinished before its parts are read; nothing when unset.
  std::function<base::Task<SessionResult<void>>(MinutesNativeSession session,
                                                std::filesystem::path data_dir,
                                                std::string meeting_id)>
      recover_local_archive;
};

// Runs `recover` on the meeting's archive reconciled with the service's inventory, read first: a
// part the ledger had seen through to the service, unchanged by the rebuild and not missing there,
// stays uploaded instead of being offered again. The caller holds the meeting's transfer lock.
base::Task<SessionResult<void>> recover_archive_reconciled(
    MinutesSessionContext sessions, MinutesNativeSession session, std::filesystem::path data_dir,
    std::string meeting_id,
    std::function<base::Task<SessionResult<void>>(MinutesNativeSession session, std::filesystem::path data_dir,
                                                  std::string meeting_id)>
        recover);

// One run over the meeting's due parts, under minutes_upload_lock() and the meeting's transfer
// lock.
base::Task<SessionResult<minutes::records::ArchiveUploadResult>> upload_pending_archives_for_meeting(
    ArchiveUploadContext context, std::string meeting_id);

// ---- the recorder's side ----

// What reconciling a recording with the ledger found and did.
struct ArchiveRepair {
  // Bytes at the end of the file that no part named: registered as a new pending part.
  std::optional<std::int64_t> registered_tail_part;
  // Parts whose bytes the file lacks: failed for good with the upload's "missing bytes" text.
  std::vector<std::int64_t> missing_parts;
  // Pending parts that had lost their outbox row: queued again.
  std::vector<std::int64_t> requeued_parts;
  bool empty() const {
    return !registered_tail_part && missing_parts.empty() && requeued_parts.empty();
  }
};

// Appends `bytes` to the recording at `path` and flushes it, then registers them as the next part
// of the stream (pending and queued, in one transaction). The part's number.
ledger::LedgerResult<std::int64_t> record_archive_part(ledger::RuntimeLedger& ledger,
                                                       const std::filesystem::path& path,
                                                       const std::string& meeting_id,
                                                       const std::string& stream_id,
                                                       std::string_view bytes,
                                                       std::int64_t duration_ms);

// Brings the ledger and the recording back in step after an interruption, and logs what it
// repaired: a tail the ledger does not name becomes a part, parts beyond the file are failed with
// the reason, pending parts without an outbox row are queued again.
ledger::LedgerResult<ArchiveRepair> reconcile_archive_parts(ledger::RuntimeLedger& ledger,
                                                            const std::filesystem::path& path,
                                                            const std::string& meeting_id,
                                                            const std::string& stream_id);

}  // namespace minutes::upload
