/*
 * Each struct is plain data, and a codec table of the same type ties its members to camelCase JSON
 * keys, so the table decides the outside form. Nested values chain through these tables: the
 * reminder settings hold a list of apps, and the realtime state holds a phase and transcript
 * segments whose type comes from another header. The structs check nothing themselves and need no
 * order of calls. The extern template lines stop including units from instantiating the codec
 * bases implicitly, so the program needs one explicit instantiation of each.
 */
#pragma once
// Results of the minutes commands: the meeting-application reminder settings, the recording
// pen's connection, an artifact regeneration and the realtime transcription state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc_codecs/transcript_segment.hpp"
#include "base/json/codec.hpp"

namespace app::ipc {

struct MeetingAppReminderApp {
  std::string bundle_id;
  std::string name;
  bool enabled = false;
};

// The overall switch and each app's own enabled flag travel separately. Nothing here combines
// them, so a value with enabled false can still list apps whose flag is true.
struct MeetingAppReminderSettings {
  bool enabled = false;
  std::uint64_t cooldown_seconds = 0;
  std::vector<MeetingAppReminderApp> apps;
};

// Shares its five members with RecordingPenStatus but has no counters, and its codec marks no
// field as defaulted, so the two are not interchangeable when reading.
struct RecordingPenState {
  bool connected = false;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> serial_number;
  std::optional<std::string> error;
};

// The native recording-pen bridge's reply when a connection starts or stops (read from text).
struct RecordingPenStatus {
  bool connected = false;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> serial_number;
  std::optional<std::string> error;
  // Zero here or in bytes can also mean that the reply left the counter out, since the codec marks
  // both as defaulted.
  std::uint64_t notifications = 0;
  std::uint64_t bytes = 0;
};

struct MinutesArtifactRegenerateResult {
  std::string command_id;
  std::string meeting_id;
  std::string workflow_id;
  std::string artifact_type;
  std::uint64_t artifact_version = 0;
  // Plain text, as is next_action, so unlike the realtime phase it is not held to a list of known
  // values here.
  std::string status;
  std::string next_action;
};

// Every enumerator needs its own entry in the codec's texts table; one added here alone would have
// no JSON text.
enum class RealtimeAsrPhase {
  Idle,
  Connecting,
  Streaming,
  Holding,
  Reconnecting,
  Degraded,
  Completed,
  Failed,
};

struct RealtimeAsrState {
  RealtimeAsrPhase phase = RealtimeAsrPhase::Idle;
  std::optional<std::string> session_id;
  std::optional<std::string> meeting_id;
  std::uint64_t buffered_bytes = 0;
  std::uint64_t dropped_bytes = 0;
  std::uint64_t sent_bytes = 0;
  // Empty means that no sequence number is held, which stays distinct from a sequence number of 0.
  std::optional<std::uint64_t> last_sequence;
  std::vector<RealtimeTranscriptSegment> transcript;
  std::optional<std::string> error;
  std::optional<matrix_core::TranscriptSource> source;
};

}  // namespace app::ipc

namespace base::json {

// Stands before the settings codec because a specialization must be declared before any use that
// would instantiate the generic template for its type, and the settings contain these apps.
template <>
struct Codec<app::ipc::MeetingAppReminderApp> : Record<app::ipc::MeetingAppReminderApp> {
  using R = app::ipc::MeetingAppReminderApp;
  static constexpr std::string_view name = "MeetingAppReminderApp";
  // The order matters as well as the keys, because a record also has an array form in which
  // position replaces the key: ["a.b","Notes",true] gives bundle_id "a.b", name "Notes" and
  // enabled true. Swapping the first two entries would silently exchange two strings.
  static constexpr auto fields = Fields{
      field("bundleId", &R::bundle_id),
      field("name", &R::name),
      field("enabled", &R::enabled),
  };
};
extern template struct Record<app::ipc::MeetingAppReminderApp>;

template <>
struct Codec<app::ipc::MeetingAppReminderSettings> : Record<app::ipc::MeetingAppReminderSettings> {
  using R = app::ipc::MeetingAppReminderSettings;
  static constexpr std::string_view name = "MeetingAppReminderSettings";
  static constexpr auto fields = Fields{
      field("enabled", &R::enabled),
      field("cooldownSeconds", &R::cooldown_seconds),
      field("apps", &R::apps),
  };
};
extern template struct Record<app::ipc::MeetingAppReminderSettings>;

template <>
struct Codec<app::ipc::RecordingPenState> : Record<app::ipc::RecordingPenState> {
  using R = app::ipc::RecordingPenState;
  static constexpr std::string_view name = "RecordingPenState";
  static constexpr auto fields = Fields{
      field("connected", &R::connected),
      field("deviceId", &R::device_id),
      field("deviceName", &R::device_name),
      field("serialNumber", &R::serial_number),
      field("error", &R::error),
  };
};
extern template struct Record<app::ipc::RecordingPenState>;

template <>
struct Codec<app::ipc::RecordingPenStatus> : Record<app::ipc::RecordingPenStatus> {
  using R = app::ipc::RecordingPenStatus;
  static constexpr std::string_view name = "RecordingPenStatus";
  // Only connected has to be present: {"connected":true} reads as a connected pen with the four
  // optional texts empty and both counters at 0.
  static constexpr auto fields = Fields{
      field("connected", &R::connected),
      field("deviceId", &R::device_id, defaulted),
      field("deviceName", &R::device_name, defaulted),
      field("serialNumber", &R::serial_number, defaulted),
      field("error", &R::error, defaulted),
      field("notifications", &R::notifications, defaulted),
      field("bytes", &R::bytes, defaulted),
  };
};
extern template struct Record<app::ipc::RecordingPenStatus>;

template <>
struct Codec<app::ipc::MinutesArtifactRegenerateResult>
    : Record<app::ipc::MinutesArtifactRegenerateResult> {
  using R = app::ipc::MinutesArtifactRegenerateResult;
  static constexpr std::string_view name = "MinutesArtifactRegenerateResult";
  static constexpr auto fields = Fields{
      field("commandId", &R::command_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("artifactType", &R::artifact_type),
      field("artifactVersion", &R::artifact_version),
      field("status", &R::status),
      field("nextAction", &R::next_action),
  };
};
extern template struct Record<app::ipc::MinutesArtifactRegenerateResult>;

template <>
struct Codec<app::ipc::RealtimeAsrPhase> : UnitEnum<app::ipc::RealtimeAsrPhase> {
  using E = app::ipc::RealtimeAsrPhase;
  static constexpr std::string_view name = "RealtimeAsrPhase";
  // Each text is paired with its enumerator explicitly, so renaming an enumerator leaves the JSON
  // unchanged, while editing a text changes what the other side must understand.
  static constexpr std::array texts = {
      text(E::Idle, "idle"),
      text(E::Connecting, "connecting"),
      text(E::Streaming, "streaming"),
      text(E::Holding, "holding"),
      text(E::Reconnecting, "reconnecting"),
      text(E::Degraded, "degraded"),
      text(E::Completed, "completed"),
      text(E::Failed, "failed"),
  };
};
extern template struct UnitEnum<app::ipc::RealtimeAsrPhase>;

template <>
struct Codec<app::ipc::RealtimeAsrState> : Record<app::ipc::RealtimeAsrState> {
  using R = app::ipc::RealtimeAsrState;
  static constexpr std::string_view name = "RealtimeAsrState";
  // No field is marked defaulted, so the zeros and Idle in the struct serve values built in C++
  // rather than standing in for missing keys.
  static constexpr auto fields = Fields{
      field("phase", &R::phase),
      field("sessionId", &R::session_id),
      field("meetingId", &R::meeting_id),
      field("bufferedBytes", &R::buffered_bytes),
      field("droppedBytes", &R::dropped_bytes),
      field("sentBytes", &R::sent_bytes),
      field("lastSequence", &R::last_sequence),
      field("transcript", &R::transcript),
      field("error", &R::error),
      field("source", &R::source),
  };
};
extern template struct Record<app::ipc::RealtimeAsrState>;

}  // namespace base::json
