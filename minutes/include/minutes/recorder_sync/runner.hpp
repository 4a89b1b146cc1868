#pragma once
// One recorder sync run: from the user's selection to WAV files ready for upload. It checks the
// request, makes sure the pen is not recording, reads and matches its listing, opens the pen's
// hotspot, moves the computer onto it, downloads every file (resuming what an interrupted run
// left of the same file), converts each to WAV and puts the computer back on its network. Every
// step is written to the runtime ledger. Blocking: one run on one blocking-pool thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/recorder_sync/hotspot.hpp"
#include "minutes/recorder_sync/selection.hpp"
#include "minutes/recorder_sync/state.hpp"
#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recorder_sync/wifi.hpp"

namespace minutes::recorder_sync {

// Set by the cancel command, cleared before a run, read by the run's steps.
extern std::atomic<bool> recorder_sync_cancelled;

struct FileProgress {
  std::string file_id;
  std::string device_path;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
};
// {"fileId","devicePath","downloadedBytes","totalBytes"}
std::string file_progress_json(const FileProgress& progress);

// The pen's link as the run opens it, with the serial number the pen reported.
struct ConnectedSyncPen {
  std::unique_ptr<PenLink> link;
  std::optional<std::string> serial_number;
};

struct RunContext {
  std::filesystem::path minutes_root;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
  // The pen link, the endpoint, clock, cancellation and the phase reporter.
  TransferEnv env;
  WifiController* wifi = nullptr;
  // The factory password of the pen's hotspot (a setting).
  std::optional<std::string> hotspot_password;
  // The serial number the pen reported when it connected.
  std::optional<std::string> pen_serial;
  // Opens the pen's link once the run has announced "connecting_pen" (the connection may take
  // its whole time-out); the run holds the link until it ends. Unset when `env.pen` is
  // connected already.
  std::function<SyncResult<ConnectedSyncPen>()> connect_pen;
  std::optional<sockaddr_storage> backend;
  AssociationPolicy policy;
  std::function<void(const FileProgress&)> progress;
  // The online check after the restore; `tcp_probe(backend)` when unset.
  std::function<bool()> online;
  // The pen's file server reachability; `pen_endpoint_reachable(endpoint)` when unset.
  std::function<bool()> pen_reachable;
};

struct RunFileRecord {
  std::string id;
  std::string device_path;
  std::string display_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> sha256;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::string> opus_path;
  std::optional<std::string> wav_path;
  std::uint64_t wav_bytes = 0;
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
};

struct RecorderSyncBatchSnapshot {
  std::string batch_id;
  std::string status;
  std::optional<std::string> error_code;
  bool network_restore_pending = false;
  std::vector<RunFileRecord> files;
};

SyncResult<RecorderSyncBatchSnapshot> run(RunContext& context, const RecorderSyncRunRequest& request);

}  // namespace minutes::recorder_sync

namespace minutes::recording_pen::sync::runner {

// Marks one file of the running batch failed at `stage` with the error's code: in the state (a
// file it does not hold, or holds as confirmed or removed, stays as it is), on the file's ledger
// row (a write that fails is dropped) and in the file's entry of the run's result.
void record_file_failure(ledger::RuntimeLedger& ledger, state::RecorderSyncState& sync_state,
                         std::string_view file_id, recorder_sync::RunFileRecord& entry,
                         state::RecorderSyncFailureStage stage, const error::RecorderSyncError& failure);

}  // namespace minutes::recording_pen::sync::runner

namespace minutes::recorder_sync {
using recording_pen::sync::runner::record_file_failure;
}  // namespace minutes::recorder_sync
