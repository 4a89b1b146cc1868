/*
 * Tracks how far a sync run and each of its files have come, and turns statuses and error codes
 * into their fixed texts. The ordinary steps move the run along the table in transition_allowed,
 * while fail and cancel leave it through stop, which skips the table. Two flags, hotspot open and
 * network associated, decide whether stopping must first pass through RestoringNetwork. In that
 * case the intended end status waits in status_after_restore_ until finish_network_restore applies
 * it. Refused steps come back as error texts, not exceptions.
 */
#include "minutes/recorder_sync/state.hpp"

#include "minutes/recorder_sync/codecs.hpp"

#include <array>
#include <fmt/format.h>

#include "base/json/write.hpp"

namespace minutes::recording_pen::sync {

using error::RecorderSyncErrorCode;
using state::RecorderSyncFileState;
using state::RecorderSyncFileStatus;
using state::RecorderSyncStatus;

namespace {

// Indexed by the numeric value of RecorderSyncStatus, so the order must match the enumerators. A
// new status needs its text at the same position.
constexpr std::array<std::string_view, 13> kStatusTexts = {
    "preparing", "listing",  "waiting_hotspot", "transferring", "decoding", "restoring_network",
    "ready",     "uploading", "analyzing",      "confirming",   "confirmed", "failed",
    "cancelled"};
// Indexed by RecorderSyncFileStatus in the same way. It is a separate list with its own order, so
// "decoding" sits at a different index here than in kStatusTexts.
constexpr std::array<std::string_view, 13> kFileStatusTexts = {
    "listed",   "downloading", "downloaded", "decoding",  "ready_to_upload", "uploading",
    "uploaded", "analyzing",   "ready",      "confirming", "confirmed",      "failed",
    "removed"};
// Indexed by RecorderSyncErrorCode. The order matters twice, because error_code_from_str also
// walks this table from the start up to LocalStorageFailed.
constexpr std::array<std::string_view, 19> kCodeTexts = {
    "RECORDER_NOT_CONNECTED", "RECORDER_RECORDING",    "RECORDER_LIST_FAILED",
    "RECORDER_HOTSPOT_FAILED", "WIFI_ASSOCIATE_FAILED", "WIFI_RESTORE_FAILED",
    "TCP_CONNECT_FAILED",     "TCP_TRANSFER_FAILED",   "TCP_TRANSFER_TIMEOUT",
    "TCP_SIZE_MISMATCH",      "OPUS_DECODE_FAILED",    "DISK_INSUFFICIENT",
    "LOCAL_STORAGE_FAILED",   "NATIVE_UPLOAD_FAILED",  "NATIVE_ANALYSIS_FAILED",
    "NATIVE_CONFIRM_FAILED",  "NATIVE_SESSION_MISMATCH", "SYNC_INTERRUPTED",
    "SYNC_CANCELLED"};

// Clears the failure details along with the change, so a file that failed and is tried again does
// not keep its old stage and code.
void set_status(RecorderSyncFileState& file, RecorderSyncFileStatus status) {
  file.status = status;
  file.failure_stage.reset();
  file.error_code.reset();
}

// Failed is not terminal: begin_download accepts a failed file again.
bool terminal(RecorderSyncFileStatus status) {
  return status == RecorderSyncFileStatus::Confirmed || status == RecorderSyncFileStatus::Removed;
}

std::unexpected<std::string> unknown_file(std::string_view id) {
  return std::unexpected(fmt::format("unknown recorder sync file {}", id));
}

}  // namespace

namespace error {

// The index is not checked, so the value has to be a real enumerator.
std::string_view as_str(RecorderSyncErrorCode code) {
  return kCodeTexts[static_cast<std::size_t>(code)];
}

}  // namespace error

namespace runner {

// Recognises only part of the table: the codes up to LocalStorageFailed, and SyncCancelled. Other
// texts, such as "SYNC_INTERRUPTED", give an empty result even though as_str can produce them. The
// match is exact, including case.
std::optional<error::RecorderSyncErrorCode> error_code_from_str(std::string_view text) {
  for (std::size_t i = 0; i <= static_cast<std::size_t>(RecorderSyncErrorCode::LocalStorageFailed); ++i) {
    if (kCodeTexts[i] == text) return static_cast<RecorderSyncErrorCode>(i);
  }
  if (text == as_str(RecorderSyncErrorCode::SyncCancelled)) return RecorderSyncErrorCode::SyncCancelled;
  return std::nullopt;
}

}  // namespace runner

namespace state {

std::string_view as_str(RecorderSyncStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}
std::string_view as_str(RecorderSyncFileStatus status) {
  return kFileStatusTexts[static_cast<std::size_t>(status)];
}

// The whole table of ordinary moves. Staying in the same status is not a move and is refused.
// Failed and Cancelled can be entered here only from RestoringNetwork, so that a run which changed
// the network restores it first; stop handles the runs that did not.
bool transition_allowed(RecorderSyncStatus from, RecorderSyncStatus to) {
  using S = RecorderSyncStatus;
  switch (from) {
    case S::Preparing: return to == S::Listing;
    case S::Listing: return to == S::WaitingHotspot;
    // Going straight to RestoringNetwork covers a run that ends before any transfer has begun.
    case S::WaitingHotspot: return to == S::Transferring || to == S::RestoringNetwork;
    case S::Transferring: return to == S::Decoding || to == S::RestoringNetwork;
    case S::Decoding: return to == S::RestoringNetwork;
    case S::RestoringNetwork: return to == S::Ready || to == S::Failed || to == S::Cancelled;
    case S::Ready: return to == S::Uploading;
    case S::Uploading: return to == S::Analyzing;
    case S::Analyzing: return to == S::Confirming;
    case S::Confirming: return to == S::Confirmed;
    // The one way back to the start. Confirmed and Cancelled have no way out.
    case S::Failed: return to == S::Preparing;
    case S::Confirmed:
    case S::Cancelled: return false;
  }
  // Reached only by a value that is none of the enumerators.
  return false;
}

// The pointer refers into files_ and is good only until that list changes, as files_listed does.
// With a repeated id the first entry is found.
RecorderSyncFileState* RecorderSyncState::find(std::string_view id) {
  for (auto& file : files_) {
    if (file.id == id) return &file;
  }
  return nullptr;
}

// A refused move leaves the status as it was and names both ends in the error text.
RecorderSyncState::Outcome RecorderSyncState::transition(RecorderSyncStatus target) {
  if (!transition_allowed(status_, target)) {
    return std::unexpected(fmt::format("invalid recorder sync transition {} -> {}", as_str(status_),
                                       as_str(target)));
  }
  status_ = target;
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::files_listed(const std::vector<std::string>& file_ids) {
  // The move comes first, so a call in the wrong status leaves the existing files untouched. Only
  // Listing leads to WaitingHotspot.
  if (auto moved = transition(RecorderSyncStatus::WaitingHotspot); !moved) return moved;
  files_.clear();
  for (const auto& id : file_ids) {
    files_.emplace_back();
    files_.back().id = id;
  }
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::hotspot_opened() {
  if (status_ != RecorderSyncStatus::WaitingHotspot) {
    return std::unexpected(fmt::format("cannot open hotspot from {}", as_str(status_)));
  }
  // The run status stays WaitingHotspot. What changes is that from now on stop goes through
  // RestoringNetwork.
  hotspot_open_ = true;
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::network_associated() {
  if (!hotspot_open_) return std::unexpected(std::string("cannot associate before the hotspot is open"));
  // Set before the transition and kept even if that is refused, because the network has changed
  // either way and has to be restored.
  network_associated_ = true;
  return transition(RecorderSyncStatus::Transferring);
}

RecorderSyncState::Outcome RecorderSyncState::begin_download(std::string_view file_id) {
  if (status_ != RecorderSyncStatus::Transferring) {
    return std::unexpected(fmt::format("cannot download from {}", as_str(status_)));
  }
  auto* file = find(file_id);
  if (!file) return unknown_file(file_id);
  using F = RecorderSyncFileStatus;
  // Downloading is accepted so that a further attempt can begin the same file again, and Failed so
  // that a failed file can be retried. A file that is already downloaded is refused.
  if (file->status != F::Listed && file->status != F::Downloading && file->status != F::Failed) {
    return std::unexpected(fmt::format("file {} cannot start downloading from {}", file_id,
                                       as_str(file->status)));
  }
  set_status(*file, F::Downloading);
  return {};
}

// Checks only that the file exists, so calling it after begin_download is up to the caller.
RecorderSyncState::Outcome RecorderSyncState::file_downloaded(std::string_view file_id) {
  auto* file = find(file_id);
  if (!file) return unknown_file(file_id);
  set_status(*file, RecorderSyncFileStatus::Downloaded);
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::begin_decoding() {
  if (auto moved = transition(RecorderSyncStatus::Decoding); !moved) return moved;
  for (auto& file : files_) {
    // Only downloaded files move on. A failed file keeps its status and failure details while the
    // rest are decoded.
    if (file.status == RecorderSyncFileStatus::Downloaded) file.status = RecorderSyncFileStatus::Decoding;
  }
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::file_decoded(std::string_view file_id) {
  auto* file = find(file_id);
  if (!file) return unknown_file(file_id);
  set_status(*file, RecorderSyncFileStatus::ReadyToUpload);
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::file_failed(std::string_view file_id,
                                                          RecorderSyncFailureStage stage,
                                                          RecorderSyncErrorCode code) {
  auto* file = find(file_id);
  if (!file) return unknown_file(file_id);
  // A late error report must not undo a file that is confirmed or removed.
  if (terminal(file->status)) return std::unexpected(fmt::format("file {} is already terminal", file_id));
  // The three fields change together, so a failed file has both a stage and a code. The status of
  // the run is not touched; fail does that.
  file->status = RecorderSyncFileStatus::Failed;
  file->failure_stage = stage;
  file->error_code = code;
  return {};
}

// Writes the status directly instead of asking the table, because a run may have to stop at a
// point from which the table offers no way out. Failing in Listing, before the hotspot opens,
// gives Failed at once. Failing in Transferring gives RestoringNetwork, and Failed follows after
// finish_network_restore.
void RecorderSyncState::stop(RecorderSyncErrorCode code, RecorderSyncStatus target) {
  error_code_ = code;
  if (hotspot_open_ || network_associated_) {
    // A second stop during the restore replaces the first target: fail followed by cancel ends as
    // Cancelled.
    status_after_restore_ = target;
    status_ = RecorderSyncStatus::RestoringNetwork;
  } else {
    status_ = target;
  }
}

void RecorderSyncState::fail(RecorderSyncErrorCode code) { stop(code, RecorderSyncStatus::Failed); }
void RecorderSyncState::cancel() {
  stop(RecorderSyncErrorCode::SyncCancelled, RecorderSyncStatus::Cancelled);
}

// The ordinary way into the restore. It sets no target, so a run that was not stopped ends in
// Ready.
RecorderSyncState::Outcome RecorderSyncState::begin_network_restore() {
  return transition(RecorderSyncStatus::RestoringNetwork);
}

RecorderSyncState::Outcome RecorderSyncState::mark_network_restore_pending() {
  if (status_ != RecorderSyncStatus::RestoringNetwork) {
    return std::unexpected(fmt::format("cannot mark network restore pending from {}", as_str(status_)));
  }
  // Only records that the restore is still outstanding; the status remains RestoringNetwork until
  // finish_network_restore succeeds and clears the flag.
  network_restore_pending_ = true;
  return {};
}

RecorderSyncState::Outcome RecorderSyncState::finish_network_restore() {
  if (status_ != RecorderSyncStatus::RestoringNetwork) {
    return std::unexpected(fmt::format("cannot finish network restore from {}", as_str(status_)));
  }
  // With all three flags cleared, a later stop no longer asks for a restore.
  network_restore_pending_ = hotspot_open_ = network_associated_ = false;
  // A target left by stop wins; without one the run has gone well and becomes Ready. These are the
  // ends that the table allows after RestoringNetwork.
  status_ = status_after_restore_.value_or(RecorderSyncStatus::Ready);
  // Must be emptied, or the next run that restores the network would inherit this run's failure or
  // cancellation.
  status_after_restore_.reset();
  return {};
}

}  // namespace state

}  // namespace minutes::recording_pen::sync

namespace minutes::recorder_sync {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed, in which case a byte such as 0xC3 would be negative and pass for a value
    // below 0x20. The cast prevents that for names in other scripts.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      // C2 85 is the control U+0085 and is reported, while C2 A0 is a no-break space and is not. A
      // C2 at the very end has no second byte to judge and is passed over.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string phase_json(const RecorderSyncPhase& phase) { return base::json::to_json(phase); }


}  // namespace minutes::recorder_sync
