#pragma once
// The offline upload session: the durable record of one batch of audio files picked for upload
// ("offline-upload-session.json" in the minutes directory): the files, what the service knows of
// each, and the command id of every operation already attempted, so that an interrupted upload
// resumes after a restart with the same ids. It belongs to one owner (identity, workspace,
// platform); for any other owner it counts as no session.
//
// Also here: the lock that serialises the audio upload commands and the cancellation slot of the
// running upload.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minutes/records/minutes_offline_drafts.hpp"
#include "minutes/records/minutes_reports.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/watch.hpp"

namespace minutes::upload {

using minutes::records::AudioUploadFile;
using minutes::records::AudioUploadSession;

inline constexpr std::string_view kSessionFileName = "offline-upload-session.json";
inline constexpr std::size_t kMaxSessionFiles = 5;
inline constexpr std::uint64_t kMaxUploadFileBytes = 2'147'483'648ull;

struct OfflineUploadOwner {
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
};

template <class T>
using SessionResult = std::expected<T, MinutesCommandError>;

// The progress of one file, as "minutes-audio-upload-progress" carries it.
struct AudioUploadProgress {
  std::optional<std::string> draft_id;
  std::string client_file_id;
  std::optional<std::string> file_id;
  std::string phase;
  std::uint64_t uploaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> error_code;
  friend bool operator==(const AudioUploadProgress&, const AudioUploadProgress&) = default;
};
// The event's JSON object, keys in the order above, absent values as null.
std::string progress_json(const AudioUploadProgress& progress);

using AudioUploadProgressSink = std::function<void(const AudioUploadProgress&)>;

SessionResult<std::optional<AudioUploadSession>> load_session(const std::filesystem::path& dir,
                                                              const OfflineUploadOwner& owner);
// Refreshes the status and "updatedAt", then replaces the file atomically and durably.
SessionResult<void> save_session(const std::filesystem::path& dir, AudioUploadSession& session);
// Whether a path given by a page was chosen by the user in a file dialog this process showed.
using UploadPathGrant = std::function<bool(std::string_view path)>;
inline constexpr std::string_view kUngrantedPathMessage = "请在文件选择框中选择本地音频文件";

// With `granted`, every path taken must pass it first (else MINUTES_INVALID_ARGUMENT with the
// message above); without it every path is taken as given.
SessionResult<AudioUploadSession> add_files(const std::filesystem::path& dir,
                                            const OfflineUploadOwner& owner,
                                            const std::vector<std::string>& paths,
                                            const UploadPathGrant& granted = {});
// Merges a server draft in (no save).
void apply_draft(AudioUploadSession& session, const minutes::records::OfflineDraftDto& draft);
void set_file_status(AudioUploadSession& session, std::string_view client_file_id,
                     std::string status, std::optional<std::string> error_code);
void reset_file_for_upload(AudioUploadSession& session, std::string_view client_file_id,
                           bool full);
// Saves what is left, or deletes the file when nothing is.
SessionResult<void> remove_local_file(const std::filesystem::path& dir,
                                      AudioUploadSession& session,
                                      std::string_view client_file_id);
SessionResult<void> remove_session_file(const std::filesystem::path& dir);
SessionResult<AudioUploadFile*> find_file(AudioUploadSession& session,
                                          std::string_view client_file_id);
// The id in `slot`, made (a new UUID v4) when the slot is empty.
std::string ensure_command_id(std::optional<std::string>& slot);
std::string new_uuid_v4();
// The platform and creation time of the session file, whoever owns it.
SessionResult<std::optional<std::pair<std::string, std::string>>> session_backend_identity(
    const std::filesystem::path& dir);
void emit(const AudioUploadProgressSink& sink, const AudioUploadSession& session,
          const AudioUploadFile& file, std::string phase, std::uint64_t uploaded,
          std::uint64_t total, std::optional<std::string> error_code);

std::string derive_session_status(const std::vector<AudioUploadFile>& files);
std::optional<std::string> audio_content_type(std::string_view file_name);

// Held by every audio upload command that changes the session, for its whole run.
base::AsyncMutex& upload_operation_lock();

// A shared handle on one run's "cancelled" value.
class UploadCancellation {
 public:
  UploadCancellation();
  void cancel() const;
  bool cancelled() const;
  // Completes once the handle is cancelled.
  base::Task<void> wait() const;
  bool same_as(const UploadCancellation& other) const { return inner_ == other.inner_; }

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

UploadCancellation begin_upload_cancellation();
void finish_upload_cancellation(const UploadCancellation& handle);
void request_upload_cancellation();
void clear_pending_upload_cancellation();

}  // namespace minutes::upload

template <>
struct base::json::Codec<minutes::upload::AudioUploadProgress>
    : base::json::Record<minutes::upload::AudioUploadProgress> {
  using R = minutes::upload::AudioUploadProgress;
  static constexpr std::string_view name = "AudioUploadProgress";
  static constexpr auto fields = Fields{
      field("draftId", &R::draft_id),
      field("clientFileId", &R::client_file_id),
      field("fileId", &R::file_id),
      field("phase", &R::phase),
      field("uploadedBytes", &R::uploaded_bytes),
      field("totalBytes", &R::total_bytes),
      field("errorCode", &R::error_code),
  };
};
extern template struct base::json::Record<minutes::upload::AudioUploadProgress>;
