#pragma once
// Cleaning up after recorder sync runs: the unfinished batches of an account with their files
// and counters, interrupted runs marked failed (SYNC_INTERRUPTED), confirmed batches purged after
// a retention, and the discard of one batch with its staging folder:
//   <minutes root>/accounts/<subject key>/workspaces/<workspace>/recorder-sync/<platform>/<batch>/
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes::recorder_sync {

struct PendingRecorderSyncFile {
  std::string id;
  std::string device_path;
  std::string display_name;
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> meeting_id;
  std::uint64_t duration_ms = 0;
};

struct PendingRecorderSyncBatch {
  std::string id;
  std::string status;
  std::string device_id;
  std::optional<std::string> device_sn;
  std::optional<std::string> hotspot_ssid;
  bool network_restore_pending = false;
  std::optional<std::string> error_code;
  std::vector<PendingRecorderSyncFile> files;
  std::uint32_t resumable_uploads = 0;
  std::uint32_t confirmed_files = 0;
  std::uint32_t failed_files = 0;
};

// "preparing" to "restoring_network": a run holding the pen and the Wi-Fi link.
bool is_in_flight_status(std::string_view status);

ledger::LedgerResult<std::filesystem::path> staging_directory(const std::filesystem::path& minutes_root,
                                                              const ledger::RecorderSyncBatchRecord& batch);

ledger::LedgerResult<std::vector<PendingRecorderSyncBatch>> scan_pending(ledger::RuntimeLedger& ledger,
                                                                         const std::string& subject_key,
                                                                         const std::string& workspace_id,
                                                                         const std::string& workspace_platform);
ledger::LedgerResult<std::uint64_t> purge_expired(const std::filesystem::path& minutes_root,
                                                  ledger::RuntimeLedger& ledger,
                                                  std::chrono::system_clock::time_point now,
                                                  std::chrono::seconds retention);
ledger::LedgerResult<std::uint64_t> apply_startup_transitions(ledger::RuntimeLedger& ledger,
                                                              const std::vector<PendingRecorderSyncBatch>& batches);
ledger::LedgerResult<void> discard(const std::filesystem::path& minutes_root, ledger::RuntimeLedger& ledger,
                                   const ledger::RecorderSyncBatchRecord& batch);

// A failed pending listing: the ledger error and the step it ended ("scan pending recorder
// batches", "recover pending recorder batches" or "rescan pending recorder batches").
struct PendingListError {
  std::string_view step;
  ledger::LedgerError error;
};

// What the pending listing does: purge a day's confirmed batches, scan, mark interrupted runs
// failed, and scan again when any was.
std::expected<std::vector<PendingRecorderSyncBatch>, PendingListError> list_pending(const std::filesystem::path& minutes_root,
                                                                         ledger::RuntimeLedger& ledger,
                                                                         const std::string& subject_key,
                                                                         const std::string& workspace_id,
                                                                         const std::string& workspace_platform,
                                                                         std::chrono::system_clock::time_point now);

}  // namespace minutes::recorder_sync
