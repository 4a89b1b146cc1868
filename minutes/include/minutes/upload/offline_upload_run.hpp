#pragma once
// The upload of the offline upload session's files into its draft: each file is added to the
// draft, the chunks the service already holds are checked against the local file and skipped, the
// rest go up one at a time, and the file is completed and handed to analysis. The session is saved
// between the steps, so that a run cut off anywhere resumes where it stopped, with the same
// command ids.
#include <chrono>
#include <filesystem>
#include <string>

#include "minutes/upload/offline_draft_client.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"

namespace minutes::upload {

// The name of the front-end event of every progress record.
inline constexpr std::string_view kAudioUploadProgressEvent = "minutes-audio-upload-progress";

// Uploads one file of `session` (which has a draft) and leaves it "analyzing" or "ready".
base::Task<DraftResult<void>> upload_file(std::filesystem::path dir, AudioUploadSession& session,
                                          const OfflineDraftClient& client,
                                          std::string client_file_id,
                                          AudioUploadProgressSink sink);

// The draft of the session, for the audio upload commands: "音频草稿尚未创建" without one, and a
// draft the service no longer knows becomes "OFFLINE_UPLOAD_SESSION_EXPIRED".
base::Task<DraftResult<minutes::records::OfflineDraftDto>> fetch_offline_upload_draft(
    const AudioUploadSession& session, const OfflineDraftClient& client);

struct UploadRunOptions {
  // The real clock when not set.
  base::Clock* clock = nullptr;
  std::chrono::milliseconds poll_every{2000};
  std::chrono::milliseconds poll_for{180'000};
  // Once it is cancelled the run saves nothing more (run_upload_guarded sets it).
  const UploadCancellation* cancellation = nullptr;
};

// The whole run over the session of `owner`: the draft is created when the session has none and
// read back, every file is uploaded in turn (a failed one is marked "failed" with its error's code
// and the run goes on), then the draft is followed while files are being analysed, every
// `poll_every` for at most `poll_for`. The answer is the session as saved.
base::Task<SessionResult<AudioUploadSession>> run_upload(std::filesystem::path dir,
                                                         OfflineUploadOwner owner,
                                                         const OfflineDraftClient& client,
                                                         AudioUploadProgressSink sink,
                                                         UploadRunOptions options);

// The run as the upload command makes it: under upload_operation_lock(), raced against this run's
// cancellation; a cancelled run answers the session as it was last saved ("MINUTES_INVALID_STATE"
// when it was cleared meanwhile).
base::Task<SessionResult<AudioUploadSession>> run_upload_guarded(std::filesystem::path dir,
                                                                 OfflineUploadOwner owner,
                                                                 const OfflineDraftClient& client,
                                                                 AudioUploadProgressSink sink,
                                                                 UploadRunOptions options);
// The same for a caller that holds upload_operation_lock() already.
base::Task<SessionResult<AudioUploadSession>> run_upload_cancellable(
    std::filesystem::path dir, OfflineUploadOwner owner, const OfflineDraftClient& client,
    AudioUploadProgressSink sink, UploadRunOptions options);

}  // namespace minutes::upload
