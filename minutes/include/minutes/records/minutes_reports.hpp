#pragma once
// Documents the minutes back end reads from text: the native capture layer's report (with the
// state of each audio source) and the offline upload session of local audio files, which is also
// the result of the offline upload commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"

namespace minutes::records {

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

// The first entry of `files` whose client identifier equals `client_file_id` byte for byte.
const AudioUploadFile* find_upload_file(const std::vector<AudioUploadFile>& files,
                                        std::string_view client_file_id);
AudioUploadFile* find_upload_file(std::vector<AudioUploadFile>& files,
                                  std::string_view client_file_id);

// The session as "offline-upload-session.json" holds it: the compact form's keys, values and
// order, indented by two spaces per level with every key and array element on its own line.
std::string to_indented_json(const AudioUploadSession& session);

// The (fileId, meetingId) pair of every file, in session order, for confirming the upload. A file
// the server has not yet given both is left out, so no pair carries an empty identifier.
std::vector<std::pair<std::string, std::string>> confirmed_file_pairs(
    const AudioUploadSession& session);

enum class MinutesRecordingPhase { Idle, Starting, Recording, Paused, Stopping, Completed, Failed };

enum class MinutesArchivePhase { Idle, Writing, Uploading, Pending, Settled, AttentionRequired };

// The snapshot of the one running recording, as the recording commands return it.
struct MinutesRecordingStatus {
  MinutesRecordingPhase phase = MinutesRecordingPhase::Idle;
  std::optional<std::string> meeting_id;
  std::optional<std::string> stream_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> started_at;
  double elapsed_seconds = 0.0;  // written as null when not finite
  AudioSourceState microphone;
  AudioSourceState system_audio;
  AudioSourceState recording_pen;
  std::optional<std::string> recording_pen_error;
  bool degraded = false;
  std::optional<std::string> degradation_reason;
  std::optional<std::string> error;
  MinutesArchivePhase archive_state = MinutesArchivePhase::Idle;
  std::optional<std::string> archive_error;
};

// Whether one audio source can be captured.
struct AudioProbeStatus {
  bool available = false;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
};

struct AudioProbeReport {
  AudioProbeStatus microphone;
  AudioProbeStatus system_audio;
  std::optional<std::string> app_name;
  std::optional<std::string> app_identifier;
};

// A microphone the recording can switch to; "auto" leaves the choice to the sound server.
struct MicrophoneDevice {
  std::string id;
  std::string name;
};
struct MicrophoneDeviceList {
  std::vector<MicrophoneDevice> devices;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::AudioSourceState> : Record<minutes::records::AudioSourceState> {
  using R = minutes::records::AudioSourceState;
  static constexpr std::string_view name = "AudioSourceState";
  static constexpr auto fields = Fields{
      field("active", &R::active),
      field("muted", &R::muted, defaulted),
      field("frames", &R::frames),
      field("sampleRate", &R::sample_rate),
      field("channels", &R::channels),
      field("voiceProcessing", &R::voice_processing, defaulted),
      field("voiceProcessingError", &R::voice_processing_error, defaulted),
      field("deviceId", &R::device_id, defaulted),
  };
};
extern template struct Record<minutes::records::AudioSourceState>;

// In the array form the first six values are needed (the sixth may be null).
template <>
struct Codec<minutes::records::PlatformCaptureReport> : Record<minutes::records::PlatformCaptureReport> {
  using R = minutes::records::PlatformCaptureReport;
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
extern template struct Record<minutes::records::PlatformCaptureReport>;

template <>
struct Codec<minutes::records::AudioUploadFile> : Record<minutes::records::AudioUploadFile> {
  using R = minutes::records::AudioUploadFile;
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
extern template struct Record<minutes::records::AudioUploadFile>;

// In the array form only the four draft values may be null; all twelve positions are needed.
template <>
struct Codec<minutes::records::AudioUploadSession> : Record<minutes::records::AudioUploadSession> {
  using R = minutes::records::AudioUploadSession;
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
extern template struct Record<minutes::records::AudioUploadSession>;

template <>
struct Codec<minutes::records::MinutesRecordingPhase> : UnitEnum<minutes::records::MinutesRecordingPhase> {
  using E = minutes::records::MinutesRecordingPhase;
  static constexpr std::string_view name = "MinutesRecordingPhase";
  static constexpr std::array texts = {
      text(E::Idle, "idle"),           text(E::Starting, "starting"),
      text(E::Recording, "recording"), text(E::Paused, "paused"),
      text(E::Stopping, "stopping"),   text(E::Completed, "completed"),
      text(E::Failed, "failed"),
  };
};
extern template struct UnitEnum<minutes::records::MinutesRecordingPhase>;

template <>
struct Codec<minutes::records::MinutesArchivePhase> : UnitEnum<minutes::records::MinutesArchivePhase> {
  using E = minutes::records::MinutesArchivePhase;
  static constexpr std::string_view name = "MinutesArchivePhase";
  static constexpr std::array texts = {
      text(E::Idle, "idle"),
      text(E::Writing, "writing"),
      text(E::Uploading, "uploading"),
      text(E::Pending, "pending"),
      text(E::Settled, "settled"),
      text(E::AttentionRequired, "attention_required"),
  };
};
extern template struct UnitEnum<minutes::records::MinutesArchivePhase>;

template <>
struct Codec<minutes::records::MinutesRecordingStatus> : Record<minutes::records::MinutesRecordingStatus> {
  using R = minutes::records::MinutesRecordingStatus;
  static constexpr std::string_view name = "MinutesRecordingStatus";
  static constexpr auto fields = Fields{
      field("phase", &R::phase),
      field("meetingId", &R::meeting_id),
      field("streamId", &R::stream_id),
      field("workspaceId", &R::workspace_id),
      field("startedAt", &R::started_at),
      field("elapsedSeconds", &R::elapsed_seconds),
      field("microphone", &R::microphone),
      field("systemAudio", &R::system_audio),
      field("recordingPen", &R::recording_pen),
      field("recordingPenError", &R::recording_pen_error),
      field("degraded", &R::degraded),
      field("degradationReason", &R::degradation_reason),
      field("error", &R::error),
      field("archiveState", &R::archive_state),
      field("archiveError", &R::archive_error),
  };
};
extern template struct Record<minutes::records::MinutesRecordingStatus>;

// The array form needs `available` and `error`.
template <>
struct Codec<minutes::records::AudioProbeStatus> : Record<minutes::records::AudioProbeStatus> {
  using R = minutes::records::AudioProbeStatus;
  static constexpr std::string_view name = "AudioProbeStatus";
  static constexpr auto fields = Fields{
      field("available", &R::available),
      field("error", &R::error),
      field("errorCode", &R::error_code, defaulted),
  };
};
extern template struct Record<minutes::records::AudioProbeStatus>;

template <>
struct Codec<minutes::records::AudioProbeReport> : Record<minutes::records::AudioProbeReport> {
  using R = minutes::records::AudioProbeReport;
  static constexpr std::string_view name = "AudioProbeReport";
  static constexpr auto fields = Fields{
      field("microphone", &R::microphone),
      field("systemAudio", &R::system_audio),
      field("appName", &R::app_name, defaulted),
      field("appIdentifier", &R::app_identifier, defaulted),
  };
};
extern template struct Record<minutes::records::AudioProbeReport>;

template <>
struct Codec<minutes::records::MicrophoneDevice> : Record<minutes::records::MicrophoneDevice> {
  using R = minutes::records::MicrophoneDevice;
  static constexpr std::string_view name = "MicrophoneDevice";
  static constexpr auto fields = Fields{field("id", &R::id), field("name", &R::name)};
};
extern template struct Record<minutes::records::MicrophoneDevice>;

template <>
struct Codec<minutes::records::MicrophoneDeviceList> : Record<minutes::records::MicrophoneDeviceList> {
  using R = minutes::records::MicrophoneDeviceList;
  static constexpr std::string_view name = "MicrophoneDeviceList";
  static constexpr auto fields = Fields{field("devices", &R::devices)};
};
extern template struct Record<minutes::records::MicrophoneDeviceList>;

}  // namespace base::json
