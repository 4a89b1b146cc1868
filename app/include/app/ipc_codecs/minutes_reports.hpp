#pragma once
// Documents the minutes back end reads from text: the native capture layer's report (with the
// state of each audio source) and the offline upload session of local audio files, which is also
// the result of the offline upload commands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace app::ipc {

// One audio source as the capture layer reports it.
struct AudioSourceState {
  bool active = false;
  bool muted = false;
  std::uint64_t frames = 0;
  double sample_rate = 0.0;
  std::uint32_t channels = 0;
  std::optional<bool> voice_processing;
  std::optional<std::string> voice_processing_error;
  std::optional<std::string> device_id;
};

// The capture layer's answer to every capture call (start, status, pause, resume, stop, ...).
struct PlatformCaptureReport {
  AudioSourceState microphone;
  AudioSourceState system_audio;
  AudioSourceState recording_pen;  // a missing report of the pen is the idle default
  double elapsed_seconds = 0.0;
  bool degraded = false;
  std::optional<std::string> degradation_reason;
  std::optional<std::string> microphone_error;
  std::optional<std::string> system_audio_error;
  std::optional<std::string> recording_pen_error;
  std::uint64_t microphone_route_generation = 0;
};

// One local audio file of an offline upload.
struct AudioUploadFile {
  std::string client_file_id;
  std::string local_path;
  std::string display_name;
  std::uint64_t size_bytes = 0;
  std::string content_type;
  std::optional<std::string> file_id;
  std::optional<std::string> add_file_command_id;
  std::optional<std::string> complete_command_id;
  std::optional<std::string> retry_command_id;
  std::optional<std::string> delete_command_id;
  std::optional<std::string> meeting_id;
  std::string status;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> error_code;
};

// One offline upload batch ("offline-upload-session.json").
struct AudioUploadSession {
  std::uint32_t schema_version = 0;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
  std::optional<std::string> draft_id;
  std::optional<std::int64_t> draft_revision;
  std::optional<std::string> create_command_id;
  std::optional<std::string> confirm_command_id;
  std::string status;
  std::vector<AudioUploadFile> files;
  std::string created_at;
  std::string updated_at;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::AudioSourceState> : Record<app::ipc::AudioSourceState> {
  using R = app::ipc::AudioSourceState;
  static constexpr std::string_view name = "AudioSourceState";
  static constexpr auto fields = Fields{
      field("active", &R::active),
      field("muted", &R::muted, defaulted),
      field("frames", &R::frames),
      field("sampleRate", &R::sample_rate),
      field("channels", &R::channels),
      field("voiceProcessing", &R::voice_processing),
      field("voiceProcessingError", &R::voice_processing_error),
      field("deviceId", &R::device_id),
  };
};
extern template struct Record<app::ipc::AudioSourceState>;

// In the array form the first six values are needed (the sixth may be null).
template <>
struct Codec<app::ipc::PlatformCaptureReport> : Record<app::ipc::PlatformCaptureReport> {
  using R = app::ipc::PlatformCaptureReport;
  static constexpr std::string_view name = "PlatformCaptureReport";
  static constexpr auto fields = Fields{
      field("microphone", &R::microphone),
      field("systemAudio", &R::system_audio),
      field("recordingPen", &R::recording_pen, defaulted),
      field("elapsedSeconds", &R::elapsed_seconds, defaulted),
      field("degraded", &R::degraded, defaulted),
      field("degradationReason", &R::degradation_reason),
      field("microphoneError", &R::microphone_error, defaulted),
      field("systemAudioError", &R::system_audio_error, defaulted),
      field("recordingPenError", &R::recording_pen_error, defaulted),
      field("microphoneRouteGeneration", &R::microphone_route_generation, defaulted),
  };
};
extern template struct Record<app::ipc::PlatformCaptureReport>;

template <>
struct Codec<app::ipc::AudioUploadFile> : Record<app::ipc::AudioUploadFile> {
  using R = app::ipc::AudioUploadFile;
  static constexpr std::string_view name = "AudioUploadFile";
  static constexpr auto fields = Fields{
      field("clientFileId", &R::client_file_id),
      field("localPath", &R::local_path),
      field("displayName", &R::display_name),
      field("sizeBytes", &R::size_bytes),
      field("contentType", &R::content_type),
      field("fileId", &R::file_id, defaulted),
      field("addFileCommandId", &R::add_file_command_id, defaulted),
      field("completeCommandId", &R::complete_command_id, defaulted),
      field("retryCommandId", &R::retry_command_id, defaulted),
      field("deleteCommandId", &R::delete_command_id, defaulted),
      field("meetingId", &R::meeting_id, defaulted),
      field("status", &R::status),
      field("durationMs", &R::duration_ms, defaulted),
      field("errorCode", &R::error_code, defaulted),
  };
};
extern template struct Record<app::ipc::AudioUploadFile>;

// In the array form only the four draft values may be null; all twelve positions are needed.
template <>
struct Codec<app::ipc::AudioUploadSession> : Record<app::ipc::AudioUploadSession> {
  using R = app::ipc::AudioUploadSession;
  static constexpr std::string_view name = "AudioUploadSession";
  static constexpr auto fields = Fields{
      field("schemaVersion", &R::schema_version),
      field("subjectKey", &R::subject_key),
      field("workspaceId", &R::workspace_id),
      field("workspacePlatform", &R::workspace_platform),
      field("draftId", &R::draft_id, defaulted),
      field("draftRevision", &R::draft_revision, defaulted),
      field("createCommandId", &R::create_command_id, defaulted),
      field("confirmCommandId", &R::confirm_command_id, defaulted),
      field("status", &R::status),
      field("files", &R::files),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
  };
};
extern template struct Record<app::ipc::AudioUploadSession>;

}  // namespace base::json
