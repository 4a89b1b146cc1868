/*
 * Turns what earlier recorder syncs left in the ledger and on disk into a list of pending batches.
 * list_pending drives the rest: it purges old confirmed batches, scans the ledger, marks batches
 * that stopped midway as failed, and scans again if there were some. The ledger holds the shared
 * state, and the vectors handed around are copies that do not follow later ledger writes. Staging
 * paths are rebuilt from a batch's own fields, so purging and discarding find files without a
 * stored path.
 */
#include "minutes/recorder_sync/recovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace minutes::recorder_sync {

namespace {
// Written as the error code on both the batch and its unfinished files.
constexpr std::string_view kInterrupted = "SYNC_INTERRUPTED";
}

// Exact, case-sensitive match, so "failed" or "confirmed" gives false. A new working status for a
// batch must be added to this list too, or apply_startup_transitions will leave batches that
// stopped in it untouched.
bool is_in_flight_status(std::string_view status) {
  static constexpr std::array<std::string_view, 6> kInFlight = {"preparing", "listing", "waiting_hotspot",
                                                                "transferring", "decoding", "restoring_network"};
  return std::find(kInFlight.begin(), kInFlight.end(), status) != kInFlight.end();
}

ledger::LedgerResult<std::filesystem::path> staging_directory(const std::filesystem::path& minutes_root,
                                                              const ledger::RecorderSyncBatchRecord& batch) {
  // Each value becomes one path component below, so all four are checked before any path is built.
  // Joining an absolute path with the / operator would otherwise replace everything to its left,
  // and the result is later passed to remove_all.
  for (const auto& [value, label] : std::array<std::pair<std::string_view, std::string_view>, 4>{
           {{batch.subject_key, "subject key"},
            {batch.workspace_id, "workspace id"},
            {batch.workspace_platform, "workspace platform"},
            {batch.id, "sync batch id"}}}) {
    if (auto valid = ledger::validate_sync_component(value, label); !valid) return std::unexpected(valid.error());
  }
  return minutes_root / "accounts" / batch.subject_key / "workspaces" / batch.workspace_id / "recorder-sync" /
         batch.workspace_platform / batch.id;
}

// Reads the batches of one subject, workspace and platform and attaches their files and counters.
// One failed file query fails the whole scan, so a caller does not get a partial list.
ledger::LedgerResult<std::vector<PendingRecorderSyncBatch>> scan_pending(ledger::RuntimeLedger& ledger,
                                                                         const std::string& subject_key,
                                                                         const std::string& workspace_id,
                                                                         const std::string& workspace_platform) {
  auto batches = ledger.recorder_sync_pending_batches(subject_key, workspace_id, workspace_platform);
  if (!batches) return std::unexpected(batches.error());
  std::vector<PendingRecorderSyncBatch> out;
  for (const auto& batch : *batches) {
    auto files = ledger.recorder_sync_files(batch.id);
    if (!files) return std::unexpected(files.error());
    PendingRecorderSyncBatch pending{.id = batch.id,
                                     .status = batch.status,
                                     .device_id = batch.device_id,
                                     .device_sn = batch.device_sn,
                                     .hotspot_ssid = batch.device_sn ? std::optional("AP_" + *batch.device_sn) : std::nullopt,
                                     .network_restore_pending = batch.network_restore_pending,
                                     .error_code = batch.error_code,
                                     .files = {},
                                     .resumable_uploads = 0,
                                     .confirmed_files = 0,
                                     .failed_files = 0};
    for (const auto& file : *files) {
      const auto& s = file.status;
      // These four statuses share one counter. Files in others, such as "listed" or "downloading",
      // are in the files list but in none of the three counters.
      if (s == "ready_to_upload" || s == "uploaded" || s == "analyzing" || s == "ready") ++pending.resumable_uploads;
      if (s == "confirmed") ++pending.confirmed_files;
      if (s == "failed") ++pending.failed_files;
      // The ledger value is signed and the target unsigned. A stored -5 becomes 0 here, where a
      // bare cast would give a number near 2^64.
      pending.files.push_back(PendingRecorderSyncFile{file.id, file.device_path, file.display_name, file.status,
                                                      file.error_code, file.meeting_id,
                                                      static_cast<std::uint64_t>(std::max<std::int64_t>(0, file.duration_ms))});
    }
    out.push_back(std::move(pending));
  }
  return out;
}

// Deletes confirmed batches older than now minus retention and returns how many. With 24 hours of
// retention, a call at noon on Tuesday uses noon on Monday as the cutoff. A ledger error ends the
// loop, but batches deleted before it stay deleted.
ledger::LedgerResult<std::uint64_t> purge_expired(const std::filesystem::path& minutes_root,
                                                  ledger::RuntimeLedger& ledger,
                                                  std::chrono::system_clock::time_point now,
                                                  std::chrono::seconds retention) {
  const auto cutoff = ledger::ledger_timestamp(now - retention);
  auto expired = ledger.recorder_sync_confirmed_batches_before(cutoff);
  if (!expired) return std::unexpected(expired.error());
  std::uint64_t deleted = 0;
  for (const auto& batch : *expired) {
    if (auto dir = staging_directory(minutes_root, batch)) {
      // The error code overload keeps remove_all from throwing on a file system error; its result
      // is not examined, and the ledger row is deleted next either way.
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    }
    if (auto removed = ledger.delete_recorder_sync_batch(batch.id); !removed) return std::unexpected(removed.error());
    ++deleted;
  }
  return deleted;
}

// Marks in-flight batches as failed and returns how many. It must not run while a sync is active
// in the same scope, because it judges by status alone and cannot tell a running batch from an
// interrupted one.
ledger::LedgerResult<std::uint64_t> apply_startup_transitions(ledger::RuntimeLedger& ledger,
                                                              const std::vector<PendingRecorderSyncBatch>& batches) {
  std::uint64_t marked = 0;
  for (const auto& batch : batches) {
    if (!is_in_flight_status(batch.status)) continue;
    for (const auto& file : batch.files) {
      // Files already at "ready_to_upload" or beyond keep their status, so they still count as
      // resumable after their batch has failed. Files at "listed" are left alone as well.
      if (file.status == "downloading" || file.status == "downloaded" || file.status == "decoding") {
        if (auto set = ledger.update_recorder_sync_file_status(file.id, "failed", std::string(kInterrupted)); !set) {
          return std::unexpected(set.error());
        }
      }
    }
    // The batch is written after its files. If a file update fails, the batch is still in flight
    // in the ledger and the next call picks it up again.
    if (auto set = ledger.update_recorder_sync_batch_status(batch.id, "failed", std::string(kInterrupted)); !set) {
      return std::unexpected(set.error());
    }
    ++marked;
  }
  return marked;
}

// Removes one batch, directory first and ledger rows second. When the directory cannot be removed,
// the function stops with the batch still in the ledger, so the discard can be tried again. A
// missing directory is no error.
ledger::LedgerResult<void> discard(const std::filesystem::path& minutes_root, ledger::RuntimeLedger& ledger,
                                   const ledger::RecorderSyncBatchRecord& batch) {
  if (auto dir = staging_directory(minutes_root, batch)) {
    std::error_code ec;
    if (std::filesystem::exists(*dir, ec)) {
      std::filesystem::remove_all(*dir, ec);
      if (ec) return std::unexpected(ledger::LedgerError::io(fmt::format("remove recorder staging: {}", ec.message())));
    }
  }
  return ledger.delete_recorder_sync_batch(batch.id);
}

// Reading the list changes the ledger, so call it before a new sync starts. The purge result is
// dropped, which lets the listing go on when old batches cannot be removed. Each other failure
// carries a text naming the step that failed.
std::expected<std::vector<PendingRecorderSyncBatch>, PendingListError> list_pending(const std::filesystem::path& minutes_root,
                                                                         ledger::RuntimeLedger& ledger,
                                                                         const std::string& subject_key,
                                                                         const std::string& workspace_id,
                                                                         const std::string& workspace_platform,
                                                                         std::chrono::system_clock::time_point now) {
  (void)purge_expired(minutes_root, ledger, now, std::chrono::hours(24));
  auto first = scan_pending(ledger, subject_key, workspace_id, workspace_platform);
  if (!first) return std::unexpected(PendingListError{"scan pending recorder batches", std::move(first.error())});
  auto marked = apply_startup_transitions(ledger, *first);
  if (!marked) return std::unexpected(PendingListError{"recover pending recorder batches", std::move(marked.error())});
  // The first scan still holds the statuses from before the transitions, so this finds exactly the
  // batches that were just marked.
  const bool any_in_flight =
      std::any_of(first->begin(), first->end(), [](const auto& b) { return is_in_flight_status(b.status); });
  // With nothing marked, the first scan is still current and a second query is saved. The move
  // avoids copying the vector out of the result.
  if (!any_in_flight) return std::move(*first);
  auto again = scan_pending(ledger, subject_key, workspace_id, workspace_platform);
  if (!again) return std::unexpected(PendingListError{"rescan pending recorder batches", std::move(again.error())});
  return std::move(*again);
}

}  // namespace minutes::recorder_sync
