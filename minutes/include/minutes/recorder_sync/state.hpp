#pragma once
// The vocabulary of a recording-pen sync batch: its statuses and their allowed transitions, the
// per-file statuses, the error codes, and the in-memory state one sync run drives while it holds
// the pen and the Wi-Fi link. Status and code texts are stored in the runtime ledger and sent to
// the front end as they stand.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace minutes::recording_pen::sync {

// The codes of a failed or cancelled sync and its error value.
namespace error {

enum class RecorderSyncErrorCode : std::uint8_t {
  RecorderNotConnected,
  RecorderRecording,
  RecorderListFailed,
  RecorderHotspotFailed,
  WifiAssociateFailed,
  WifiRestoreFailed,
  TcpConnectFailed,
  TcpTransferFailed,
  TcpTransferTimeout,
  TcpSizeMismatch,
  OpusDecodeFailed,
  DiskInsufficient,
  LocalStorageFailed,
  NativeUploadFailed,
  NativeAnalysisFailed,
  NativeConfirmFailed,
  NativeSessionMismatch,
  SyncInterrupted,
  SyncCancelled,
};
std::string_view as_str(RecorderSyncErrorCode code);
struct RecorderSyncError {
  RecorderSyncErrorCode code = RecorderSyncErrorCode::LocalStorageFailed;
  std::string message;
  friend bool operator==(const RecorderSyncError&, const RecorderSyncError&) = default;
};
template <class T>
using SyncResult = std::expected<T, RecorderSyncError>;

inline RecorderSyncError sync_error(RecorderSyncErrorCode code, std::string message) {
  return RecorderSyncError{code, std::move(message)};
}
inline constexpr std::string_view kCancelledMessage = "recorder sync was cancelled";

}  // namespace error

// The batch and file statuses and the state one run drives.
namespace state {

using error::RecorderSyncErrorCode;

enum class RecorderSyncStatus : std::uint8_t {
  Preparing,
  Listing,
  WaitingHotspot,
  Transferring,
  Decoding,
  RestoringNetwork,
  Ready,
  Uploading,
  Analyzing,
  Confirming,
  Confirmed,
  Failed,
  Cancelled,
};
std::string_view as_str(RecorderSyncStatus status);

enum class RecorderSyncFileStatus : std::uint8_t {
  Listed,
  Downloading,
  Downloaded,
  Decoding,
  ReadyToUpload,
  Uploading,
  Uploaded,
  Analyzing,
  Ready,
  Confirming,
  Confirmed,
  Failed,
  Removed,
};
std::string_view as_str(RecorderSyncFileStatus status);

enum class RecorderSyncFailureStage : std::uint8_t { Download, Conversion };

struct RecorderSyncFileState {
  std::string id;
  RecorderSyncFileStatus status = RecorderSyncFileStatus::Listed;
  std::optional<RecorderSyncFailureStage> failure_stage;
  std::optional<RecorderSyncErrorCode> error_code;
};

// Owned by one run; not shared. Every operation returns a refusal text and leaves the state as it
// was when it refuses (except `network_associated`, which keeps its flag).
class RecorderSyncState {
 public:
  using Outcome = std::expected<void, std::string>;

  Outcome transition(RecorderSyncStatus target);
  Outcome files_listed(const std::vector<std::string>& file_ids);
  Outcome hotspot_opened();
  Outcome network_associated();
  Outcome begin_download(std::string_view file_id);
  Outcome file_downloaded(std::string_view file_id);
  Outcome begin_decoding();
  Outcome file_decoded(std::string_view file_id);
  Outcome file_failed(std::string_view file_id, RecorderSyncFailureStage stage,
                      RecorderSyncErrorCode code);
  void fail(RecorderSyncErrorCode code);
  void cancel();
  Outcome begin_network_restore();
  Outcome mark_network_restore_pending();
  Outcome finish_network_restore();

  const std::vector<RecorderSyncFileState>& files() const { return files_; }
  bool hotspot_open() const { return hotspot_open_; }
  bool associated() const { return network_associated_; }
  bool network_restore_pending() const { return network_restore_pending_; }
  RecorderSyncStatus status() const { return status_; }
  std::optional<RecorderSyncStatus> status_after_restore() const { return status_after_restore_; }
  std::optional<RecorderSyncErrorCode> error_code() const { return error_code_; }

 private:
  RecorderSyncFileState* find(std::string_view id);
  void stop(RecorderSyncErrorCode code, RecorderSyncStatus target);

  std::vector<RecorderSyncFileState> files_;
  bool hotspot_open_ = false;
  bool network_associated_ = false;
  bool network_restore_pending_ = false;
  RecorderSyncStatus status_ = RecorderSyncStatus::Preparing;
  std::optional<RecorderSyncStatus> status_after_restore_;
  std::optional<RecorderSyncErrorCode> error_code_;
};

bool transition_allowed(RecorderSyncStatus from, RecorderSyncStatus to);

}  // namespace state

namespace runner {

// Only the codes a sync run itself stores on its files (0 to 12 and SYNC_CANCELLED), compared
// exactly; every other text gives none.
std::optional<error::RecorderSyncErrorCode> error_code_from_str(std::string_view text);

}  // namespace runner

}  // namespace minutes::recording_pen::sync

namespace minutes::recorder_sync {

using recording_pen::sync::error::as_str;
using recording_pen::sync::error::kCancelledMessage;
using recording_pen::sync::error::RecorderSyncError;
using recording_pen::sync::error::RecorderSyncErrorCode;
using recording_pen::sync::error::sync_error;
using recording_pen::sync::error::SyncResult;
using recording_pen::sync::runner::error_code_from_str;
using recording_pen::sync::state::as_str;
using recording_pen::sync::state::RecorderSyncFailureStage;
using recording_pen::sync::state::RecorderSyncFileState;
using recording_pen::sync::state::RecorderSyncFileStatus;
using recording_pen::sync::state::RecorderSyncState;
using recording_pen::sync::state::RecorderSyncStatus;
using recording_pen::sync::state::transition_allowed;

// Whether UTF-8 text holds a character below U+0020 or from U+007F to U+009F.
bool has_control_character(std::string_view text);

// What the user is shown during a sync ("minutes-recorder-sync-phase").
struct RecorderSyncPhase {
  std::string phase;
  std::optional<std::string> hotspot_ssid;
  std::optional<std::uint64_t> attempt;
  std::optional<std::uint64_t> attempts;
  std::optional<std::string> detail;
  friend bool operator==(const RecorderSyncPhase&, const RecorderSyncPhase&) = default;
};
// {"phase","hotspotSsid","attempt","attempts","detail"}, absent members left out.
std::string phase_json(const RecorderSyncPhase& phase);

}  // namespace minutes::recorder_sync
