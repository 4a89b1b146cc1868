/*
 * These plain value types carry results of minutes commands, and the Codec specializations further
 * down pair their members with camelCase JSON keys, so base::json can convert them without
 * hand-written parsing. Nested records get their codec before the record that holds them, because
 * a specialization must be declared before a use that would instantiate it. Small templates among
 * the structs answer questions about a list of recorder files and keep no state. The extern
 * template lines stop implicit instantiation in including sources, so the program needs one
 * explicit instantiation of each elsewhere.
 */
#pragma once
// Results of the minutes commands: the meeting-application reminder settings, the recording
// pen's connection, an artifact regeneration and the realtime transcription state.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "minutes/records/transcript_segment.hpp"
#include "base/json/codec.hpp"

namespace minutes::records {

// An entry has its own switch beside the one for the whole settings and starts switched off, so
// code that adds an application must set `enabled` itself.
struct MeetingAppReminderApp {
  std::string bundle_id;
  std::string name;
  bool enabled = false;
};

// A default-constructed object is switched off, with no cooldown and no applications. That differs
// from the defaults described below, so call default_meeting_app_reminder_settings() where those
// are wanted.
struct MeetingAppReminderSettings {
  bool enabled = false;
  // Counted in seconds, so a pause of 30 minutes is stored as 1800.
  std::uint64_t cooldown_seconds = 0;
  std::vector<MeetingAppReminderApp> apps;
};

// Used when no account is active or the account has stored nothing: on, 30 minutes between two
// reminders, and the four known meeting applications.
MeetingAppReminderSettings default_meeting_app_reminder_settings();

// One pen found by a Bluetooth scan.
struct RecordingPenDevice {
  std::string device_id;
  std::string name;
  // Signed because Bluetooth signal strength is normally a negative dBm figure, such as -60. Empty
  // means no reading, which a plain 0 could not express.
  std::optional<std::int16_t> rssi;
  std::optional<std::string> serial_number;
};

// One file on the pen that the user picked for sync.
struct RecorderSyncSelection {
  std::string device_path;
  std::uint64_t size_bytes = 0;
  // Milliseconds, unlike the reminder cooldown above: a recording of one hour is 3600000.
  std::uint64_t duration_ms = 0;
};

// Tests over recorder sync files, anything with a `status` text; statuses compare exactly.
template <class Files>
bool any_recorder_file_not_ready(const Files& files) {
  // An empty list gives false, so a false result alone does not prove that a file exists and is
  // ready. Any other text counts as not ready, "downloaded" and "Ready" included. For the statuses
  // "downloaded" and "ready", this test and the downloaded test are both true, while the upload
  // test is false.
  return std::ranges::any_of(files, [](const auto& f) { return f.status != "ready"; });
}
template <class Files>
bool any_recorder_file_downloaded(const Files& files) {
  return std::ranges::any_of(files, [](const auto& f) { return f.status == "downloaded"; });
}
template <class Files>
bool any_recorder_file_ready_to_upload(const Files& files) {
  return std::ranges::any_of(files, [](const auto& f) { return f.status == "ready_to_upload"; });
}
// The first file still downloading, or null.
template <class Files>
auto first_recorder_file_downloading(const Files& files) -> decltype(&*std::ranges::begin(files)) {
  // The search follows the order of the range, so with several downloads under way the earliest
  // entry wins.
  auto it = std::ranges::find_if(files, [](const auto& f) { return f.status == "downloading"; });
  // The end check must come first, since dereferencing the end iterator is undefined. The pointer
  // refers into the caller's range and copies nothing, so it is valid only while that element
  // stays in place; do not keep it after a vector grows or a temporary list is gone.
  return it == std::ranges::end(files) ? nullptr : &*it;
}

// Shares its five members with RecordingPenStatus but lacks the traffic counters. The optionals
// keep an unknown value apart from an empty text.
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
  // Both counters start at 0, so a reply that leaves them off looks the same as one that reports
  // no traffic.
  std::uint64_t notifications = 0;
  std::uint64_t bytes = 0;
};

// No member is optional, so a default-constructed result has empty texts and version 0. `status`
// and `next_action` stay plain text, which lets values unknown to this code pass through.
struct MinutesArtifactRegenerateResult {
  std::string command_id;
  std::string meeting_id;
  std::string workflow_id;
  std::string artifact_type;
  std::uint64_t artifact_version = 0;
  std::string status;
  std::string next_action;
};

// A new phase also needs its text in the codec's table below, as the enumerator names are not
// turned into JSON texts by themselves.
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
  // The three byte counters are separate totals, and nothing in this record ties them together or
  // keeps their sum consistent.
  std::uint64_t buffered_bytes = 0;
  std::uint64_t dropped_bytes = 0;
  std::uint64_t sent_bytes = 0;
  // Empty until a sequence number is set, so that 0 can remain a real sequence number.
  std::optional<std::uint64_t> last_sequence;
  std::vector<RealtimeTranscriptSegment> transcript;
  std::optional<std::string> error;
  std::optional<matrix_core::TranscriptSource> source;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::MeetingAppReminderApp> : Record<minutes::records::MeetingAppReminderApp> {
  using R = minutes::records::MeetingAppReminderApp;
  static constexpr std::string_view name = "MeetingAppReminderApp";
  // The key texts are the external format: a member can be renamed freely, but changing a key
  // breaks whoever exchanges this JSON.
  static constexpr auto fields = Fields{
      field("bundleId", &R::bundle_id),
      field("name", &R::name),
      field("enabled", &R::enabled),
  };
};
// Must follow the complete codec above, and needs a matching `template struct Record<...>` in one
// source file, or linking can fail for members used from it.
extern template struct Record<minutes::records::MeetingAppReminderApp>;

template <>
struct Codec<minutes::records::MeetingAppReminderSettings> : Record<minutes::records::MeetingAppReminderSettings> {
  using R = minutes::records::MeetingAppReminderSettings;
  static constexpr std::string_view name = "MeetingAppReminderSettings";
  static constexpr auto fields = Fields{
      field("enabled", &R::enabled),
      field("cooldownSeconds", &R::cooldown_seconds),
      field("apps", &R::apps),
  };
};
extern template struct Record<minutes::records::MeetingAppReminderSettings>;

template <>
struct Codec<minutes::records::RecordingPenState> : Record<minutes::records::RecordingPenState> {
  using R = minutes::records::RecordingPenState;
  static constexpr std::string_view name = "RecordingPenState";
  // None of these fields is marked `defaulted`, so the array form has a place for each of the
  // five, null for an empty optional.
  static constexpr auto fields = Fields{
      field("connected", &R::connected),
      field("deviceId", &R::device_id),
      field("deviceName", &R::device_name),
      field("serialNumber", &R::serial_number),
      field("error", &R::error),
  };
};
extern template struct Record<minutes::records::RecordingPenState>;

template <>
struct Codec<minutes::records::RecordingPenStatus> : Record<minutes::records::RecordingPenStatus> {
  using R = minutes::records::RecordingPenStatus;
  static constexpr std::string_view name = "RecordingPenStatus";
  // Only `connected` is required. Position matters in the array form, so the fields that may be
  // left off stand together at the end; add a new optional one after them.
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
extern template struct Record<minutes::records::RecordingPenStatus>;

// The array form may leave off the serial number.
template <>
struct Codec<minutes::records::RecordingPenDevice> : Record<minutes::records::RecordingPenDevice> {
  using R = minutes::records::RecordingPenDevice;
  static constexpr std::string_view name = "RecordingPenDevice";
  static constexpr auto fields = Fields{
      field("deviceId", &R::device_id),
      field("name", &R::name),
      field("rssi", &R::rssi),
      field("serialNumber", &R::serial_number, defaulted),
  };
};
extern template struct Record<minutes::records::RecordingPenDevice>;

template <>
struct Codec<minutes::records::RecorderSyncSelection> : Record<minutes::records::RecorderSyncSelection> {
  using R = minutes::records::RecorderSyncSelection;
  static constexpr std::string_view name = "RecorderSyncSelection";
  static constexpr auto fields = Fields{
      field("devicePath", &R::device_path),
      field("sizeBytes", &R::size_bytes),
      field("durationMs", &R::duration_ms),
  };
};
extern template struct Record<minutes::records::RecorderSyncSelection>;

template <>
struct Codec<minutes::records::MinutesArtifactRegenerateResult>
    : Record<minutes::records::MinutesArtifactRegenerateResult> {
  using R = minutes::records::MinutesArtifactRegenerateResult;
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
extern template struct Record<minutes::records::MinutesArtifactRegenerateResult>;

template <>
struct Codec<minutes::records::RealtimeAsrPhase> : UnitEnum<minutes::records::RealtimeAsrPhase> {
  using E = minutes::records::RealtimeAsrPhase;
  static constexpr std::string_view name = "RealtimeAsrPhase";
  // Pairs each enumerator with its text explicitly, so reordering the enum does not change the
  // JSON.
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
extern template struct UnitEnum<minutes::records::RealtimeAsrPhase>;

template <>
struct Codec<minutes::records::RealtimeAsrState> : Record<minutes::records::RealtimeAsrState> {
  using R = minutes::records::RealtimeAsrState;
  static constexpr std::string_view name = "RealtimeAsrState";
  // `phase` goes through the enum codec above and is written as a text such as "streaming", not as
  // a number.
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
extern template struct Record<minutes::records::RealtimeAsrState>;

}  // namespace base::json
