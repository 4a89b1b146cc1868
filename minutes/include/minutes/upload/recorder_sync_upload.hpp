#pragma once
// The upload of a recording pen's sync batch: the batch becomes one offline draft of the minutes
// service; each converted WAV is added to it, uploaded in 5 MiB chunks (the chunks the service
// holds already are checked against the file and skipped), completed, and its analysis followed
// for a bounded time. Progress is kept in the runtime ledger, and every draft-changing request
// carries a command id stored there before it is sent, so that a later run resumes with the same
// ids.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/recorder_sync/state.hpp"
#include "minutes/service/minutes_session.hpp"
#include "minutes/upload/offline_draft_client.hpp"

namespace minutes::upload {

inline constexpr std::string_view kRecorderSyncUploadProgressEvent =
    "minutes-recorder-sync-upload-progress";

// A failed step of the upload, the confirmation or the removal is a recorder sync error.
using recorder_sync::RecorderSyncError;
// A recorder sync error as the commands answer it: its code's text and its message, retryable
// unless the sync was cancelled.
MinutesCommandError to_command_error(const RecorderSyncError& e);

struct RecorderSyncUploadContext {
  std::string base_url;
  std::string access_token;
  std::optional<std::string> display_name;
};

struct RecorderSyncUploadProgress {
  std::string batch_id;
  std::string file_id;
  std::string phase;  // "uploading" or "analyzing"
  std::uint64_t uploaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const RecorderSyncUploadProgress&, const RecorderSyncUploadProgress&) = default;
};
// {"batchId","fileId","phase","uploadedBytes","totalBytes"}
std::string recorder_sync_upload_progress_json(const RecorderSyncUploadProgress& progress);
using RecorderSyncUploadSink = std::function<void(const RecorderSyncUploadProgress&)>;

struct RecorderSyncFileReport {
  std::string file_id;
  std::string device_path;
  std::string display_name;
  std::string status;
  std::optional<std::string> draft_file_id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> workflow_id;
  std::optional<std::string> error_code;
};
struct RecorderSyncUploadResult {
  std::string batch_id;
  std::string draft_id;
  std::string status;
  std::optional<std::string> error_code;
  std::vector<RecorderSyncFileReport> files;
};
std::string recorder_sync_upload_result_json(const RecorderSyncUploadResult& result);

// One ledger shared by several tasks: every access takes the mutex for that access alone.
struct SharedLedger {
  std::mutex& mutex;
  ledger::RuntimeLedger& ledger;
};

// The draft files' statuses summed up: any "failed" gives "failed" (with the first failed file's
// code, "NATIVE_ANALYSIS_FAILED" without one), all "ready" gives "ready", any "analyzing" or
// "uploading" gives "analyzing", anything else "uploading".
std::pair<std::string, std::optional<std::string>> summarize_draft_files(
    const std::vector<minutes::records::OfflineDraftFileDto>& files);

// The session that may upload the batch: the stored one of its platform when it is of the
// batch's workspace (validated), else a new one; refused unless its subject key, workspace and
// platform are the batch's; the batch bound to the session's backend.
base::Task<std::expected<RecorderSyncUploadContext, MinutesCommandError>>
recorder_sync_upload_context(MinutesSessionContext context, std::filesystem::path archive_root,
                             ledger::RecorderSyncBatchRecord batch);

struct RecorderSyncUploadOptions {
  // Delivers one request (send_on_fresh_client in the application).
  MinutesSend send;
  // The real clock when not set.
  base::Clock* clock = nullptr;
  std::chrono::milliseconds poll_every{2000};
  std::chrono::milliseconds poll_for{180'000};
};

// Uploads the batch's converted files into one offline draft and follows their analysis for a
// bounded time.
base::Task<std::expected<RecorderSyncUploadResult, RecorderSyncError>> upload_batch(
    RecorderSyncUploadContext context, SharedLedger ledger, ledger::RecorderSyncBatchRecord batch,
    RecorderSyncUploadSink sink, RecorderSyncUploadOptions options);

struct RecorderConfirmMeeting {
  std::string file_id;
  std::string meeting_id;
  std::string workflow_id;
  std::string status;
};
struct RecorderSyncConfirmResult {
  std::string batch_id;
  std::string draft_id;
  std::string status;  // "confirmed"
  std::vector<RecorderConfirmMeeting> meetings;
};
// {"batchId","draftId","status","meetings":[{"fileId","meetingId","workflowId","status"}]}
std::string recorder_sync_confirm_result_json(const RecorderSyncConfirmResult& result);

// What a confirmation sends for the batch's files, in their order: {draft file id, meeting id}
// each. NATIVE_CONFIRM_FAILED "批次文件尚未上传到离线草稿" for a file not added to the draft,
// "批次文件缺少会议标识" for one without its meeting.
std::expected<std::vector<std::pair<std::string, std::string>>, RecorderSyncError>
recorder_confirm_file_entries(const std::vector<ledger::RecorderSyncFileRecord>& files);

// Confirms a batch whose files are all analysed into one meeting per file: the meeting ids are
// chosen and stored before the request (a repeated confirm reuses them and its command id), the
// service's meetings and workflows are stored, each file is remembered as imported from the pen
// and its "source.opus" removed (its WAV stays), and the batch becomes confirmed.
base::Task<std::expected<RecorderSyncConfirmResult, RecorderSyncError>> confirm_recorder_sync_batch(
    RecorderSyncUploadContext context, std::filesystem::path minutes_root, SharedLedger ledger,
    ledger::RecorderSyncBatchRecord batch, RecorderSyncUploadOptions options);

// Takes one file out of a batch: out of the batch's offline draft when it was added there (a draft
// or file the service no longer has counts as removed), its staging folder and its row. True
// when the batch is finished by it: it lost its last file (it is then cancelled) or the service
// cancelled the draft. `context` is needed only for a file bound to a draft.
base::Task<std::expected<bool, RecorderSyncError>> remove_recorder_sync_file(
    std::optional<RecorderSyncUploadContext> context, std::filesystem::path minutes_root, SharedLedger ledger,
    ledger::RecorderSyncBatchRecord batch, std::string file_id, RecorderSyncUploadOptions options);

}  // namespace minutes::upload

// The batch upload under the name the sync's native upload module gives it.
namespace minutes::recording_pen::sync::native_upload {
using minutes::upload::upload_batch;
}  // namespace minutes::recording_pen::sync::native_upload
