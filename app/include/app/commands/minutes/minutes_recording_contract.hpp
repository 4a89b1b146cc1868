/*
 * Ties each command string to one request type and one answer type at compile time, and sets the
 * JSON form of the requests. Nothing here runs or keeps state: the constants are the shared
 * vocabulary, `for_each_command` walks them, and the `Codec` specializations at the end map
 * camelCase keys to the struct members. A new command needs its constant and its `visit` line. A
 * new request type also needs a `Codec` and an `extern template` line with its matching
 * instantiation in one source file.
 */
#pragma once
// The typed contract of the Minutes recording on this machine: its start, controls and status,
// the audio sources and microphones, the live transcription, the meeting app reminders, and the
// Minutes window's own small commands.

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/records/minutes_reports.hpp"
#include "minutes/records/minutes_results.hpp"

namespace app::commands::minutes_recording_contract {

// Both ids are plain strings with no check at this level, so an empty one is still a well-formed
// value of this type.
struct StartRecordingRequest {
  std::string meeting_id;
  std::string stream_id;
  // False unless set, so a start on the microphone alone has to be asked for explicitly.
  bool allow_microphone_only = false;
  // Optional, so a missing value stays distinct from an empty string; the type also allows this
  // one without `session_epoch`, and the reverse.
  std::optional<std::string> client_instance_id;
  // Absent and 0 are different values here, so test for presence before reading the number.
  std::optional<std::uint64_t> session_epoch;
};
// Carries the wanted state rather than a toggle: sending `paused = true` twice asks for the same
// state twice, and false asks for the sound to resume.
struct SystemAudioPausedRequest {
  bool paused = false;
};
struct MicrophoneMutedRequest {
  bool muted = false;
};
struct MicrophoneDeviceRequest {
  std::string device_id;
};
// `source` names the audio the transcription follows; the service's default when left out.
struct StartRealtimeRequest {
  std::string meeting_id;
  // An empty string is a present value and does not count as left out; leave the optional unset to
  // get the default.
  std::optional<std::string> source;
};
// Wraps the whole settings record, so a caller that changes one setting still sends the others
// with it.
struct ReminderSettingsRequest {
  minutes::records::MeetingAppReminderSettings settings;
};
struct IgnoreReminderRequest {
  std::string bundle_id;
};
struct DetailEventRequest {
  std::string kind;
};
// The reminder settings in force, announced when they change.
struct ReminderSettingsChanged {
  minutes::records::MeetingAppReminderSettings settings;
};

namespace r = minutes::records;
using ipc::NoArgs;
using ipc::TypedCommand;

// `inline constexpr` gives every source file that includes this header the same single object, so
// the constant can live here without duplicate definitions.
inline constexpr TypedCommand<StartRecordingRequest, minutes::coordinator::StartRecordingOutcome>
    kStartRecording{"minutes_start_recording"};
// Pause, resume, stop, discard and the state query share one C++ type and differ just in their
// string. The compiler therefore cannot catch one being used in place of another, for example
// discard where stop was meant.
inline constexpr TypedCommand<NoArgs, r::MinutesRecordingStatus> kPauseRecording{
    "minutes_pause_recording"};
inline constexpr TypedCommand<NoArgs, r::MinutesRecordingStatus> kResumeRecording{
    "minutes_resume_recording"};
inline constexpr TypedCommand<NoArgs, r::MinutesRecordingStatus> kStopRecording{
    "minutes_stop_recording"};
inline constexpr TypedCommand<NoArgs, r::MinutesRecordingStatus> kDiscardRecording{
    "minutes_discard_recording"};
// Answers the same status type as the controls above, so a caller can handle a control's answer
// and a plain query with the same code.
inline constexpr TypedCommand<NoArgs, r::MinutesRecordingStatus> kGetRecordingState{
    "minutes_get_recording_state"};
inline constexpr TypedCommand<NoArgs, r::AudioProbeReport> kProbeAudioSources{
    "minutes_probe_audio_sources"};
// Its request holds a single bool, as the microphone mute request does, but the two are separate
// types, so swapping them fails to compile.
inline constexpr TypedCommand<SystemAudioPausedRequest, r::MinutesRecordingStatus>
    kSetSystemAudioPaused{"minutes_set_system_audio_paused"};
inline constexpr TypedCommand<MicrophoneDeviceRequest, r::MinutesRecordingStatus>
    kSetMicrophoneDevice{"minutes_set_microphone_device"};
// The native capture's device list, unchanged.
inline constexpr TypedCommand<NoArgs, base::json::Value> kListMicrophoneDevices{
    "minutes_list_microphone_devices"};
inline constexpr TypedCommand<MicrophoneMutedRequest, r::MinutesRecordingStatus>
    kSetMicrophoneMuted{"minutes_set_microphone_muted"};
// Starting names a meeting, while stopping and reading the state below take no arguments; those
// two cannot select one transcription among several.
inline constexpr TypedCommand<StartRealtimeRequest, r::RealtimeAsrState> kStartRealtime{
    "minutes_start_realtime_session"};
inline constexpr TypedCommand<NoArgs, r::RealtimeAsrState> kStopRealtime{
    "minutes_stop_realtime_session"};
inline constexpr TypedCommand<NoArgs, r::RealtimeAsrState> kGetRealtimeState{
    "minutes_get_realtime_state"};
// Answers the bare settings record, whereas the set command expects it under a `settings` key. A
// page that reads, edits and writes back must add that wrapper.
inline constexpr TypedCommand<NoArgs, r::MeetingAppReminderSettings> kGetReminderSettings{
    "minutes_get_app_reminder_settings"};
// Answers the settings in force.
inline constexpr TypedCommand<ReminderSettingsRequest, r::MeetingAppReminderSettings>
    kSetReminderSettings{"minutes_set_app_reminder_settings"};
// `void` means that the answer carries no settings; a caller that needs them afterwards sends
// `kGetReminderSettings`.
inline constexpr TypedCommand<IgnoreReminderRequest, void> kIgnoreReminder{
    "minutes_ignore_app_reminder"};
inline constexpr TypedCommand<DetailEventRequest, void> kDetailEvent{"minutes_detail_event"};
inline constexpr TypedCommand<NoArgs, void> kConfirmExit{"minutes_confirm_exit"};
// Answers the folder shown.
inline constexpr TypedCommand<NoArgs, std::string> kOpenLogDirectory{"minutes_open_log_directory"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // Each constant can have a different type, so `visit` must be a generic callable, such as a
  // lambda with an `auto` parameter. It is called many times and so is never forwarded as an
  // rvalue. A constant left out of this list still compiles but is not visited.
  visit(kStartRecording);
  visit(kPauseRecording);
  visit(kResumeRecording);
  visit(kStopRecording);
  visit(kDiscardRecording);
  visit(kGetRecordingState);
  visit(kProbeAudioSources);
  visit(kSetSystemAudioPaused);
  visit(kSetMicrophoneDevice);
  visit(kListMicrophoneDevices);
  visit(kSetMicrophoneMuted);
  visit(kStartRealtime);
  visit(kStopRealtime);
  visit(kGetRealtimeState);
  visit(kGetReminderSettings);
  visit(kSetReminderSettings);
  visit(kIgnoreReminder);
  visit(kDetailEvent);
  visit(kConfirmExit);
  visit(kOpenLogDirectory);
}

}  // namespace app::commands::minutes_recording_contract

namespace base::json {

// This specialization must be seen before anything uses the codec of this type, which is why it
// sits in the same header as the struct.
template <>
struct Codec<app::commands::minutes_recording_contract::StartRecordingRequest>
    : Record<app::commands::minutes_recording_contract::StartRecordingRequest> {
  using R = app::commands::minutes_recording_contract::StartRecordingRequest;
  // A literal independent of the C++ type name, from which it differs here; renaming the struct
  // leaves it unchanged.
  static constexpr std::string_view name = "StartMinutesRecordingRequest";
  // Pairs each JSON key with a pointer to member: `"meetingId": "m1"` corresponds to `meeting_id
  // == "m1"`. A renamed member breaks the build, but a mistyped key does not, so keys need
  // checking against the sender.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("streamId", &R::stream_id),
             field("allowMicrophoneOnly", &R::allow_microphone_only),
             field("clientInstanceId", &R::client_instance_id),
             field("sessionEpoch", &R::session_epoch)};
};
// Stops including files from implicitly instantiating the record's non-inline members. One source
// file must hold the matching `template struct` line, or uses of those members fail to link.
extern template struct Record<app::commands::minutes_recording_contract::StartRecordingRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::SystemAudioPausedRequest>
    : Record<app::commands::minutes_recording_contract::SystemAudioPausedRequest> {
  using R = app::commands::minutes_recording_contract::SystemAudioPausedRequest;
  static constexpr std::string_view name = "MinutesSystemAudioPausedRequest";
  static constexpr auto fields = Fields{field("paused", &R::paused)};
};
extern template struct Record<app::commands::minutes_recording_contract::SystemAudioPausedRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::MicrophoneMutedRequest>
    : Record<app::commands::minutes_recording_contract::MicrophoneMutedRequest> {
  using R = app::commands::minutes_recording_contract::MicrophoneMutedRequest;
  static constexpr std::string_view name = "MinutesMicrophoneMutedRequest";
  // The key is `muted`, not `paused` as for the system audio, so the two payloads are not
  // interchangeable in JSON either.
  static constexpr auto fields = Fields{field("muted", &R::muted)};
};
extern template struct Record<app::commands::minutes_recording_contract::MicrophoneMutedRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::MicrophoneDeviceRequest>
    : Record<app::commands::minutes_recording_contract::MicrophoneDeviceRequest> {
  using R = app::commands::minutes_recording_contract::MicrophoneDeviceRequest;
  static constexpr std::string_view name = "MinutesMicrophoneDeviceRequest";
  static constexpr auto fields = Fields{field("deviceId", &R::device_id)};
};
extern template struct Record<app::commands::minutes_recording_contract::MicrophoneDeviceRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::StartRealtimeRequest>
    : Record<app::commands::minutes_recording_contract::StartRealtimeRequest> {
  using R = app::commands::minutes_recording_contract::StartRealtimeRequest;
  static constexpr std::string_view name = "StartMinutesRealtimeRequest";
  // `source` is the optional member; the pointer to member carries that type, so the key list
  // needs no separate mark for it.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("source", &R::source)};
};
extern template struct Record<app::commands::minutes_recording_contract::StartRealtimeRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::ReminderSettingsRequest>
    : Record<app::commands::minutes_recording_contract::ReminderSettingsRequest> {
  using R = app::commands::minutes_recording_contract::ReminderSettingsRequest;
  static constexpr std::string_view name = "MeetingAppReminderSettingsRequest";
  // Adds one level of nesting: the settings' own keys sit inside `{"settings": {...}}`, not at the
  // top.
  static constexpr auto fields = Fields{field("settings", &R::settings)};
};
extern template struct Record<app::commands::minutes_recording_contract::ReminderSettingsRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::IgnoreReminderRequest>
    : Record<app::commands::minutes_recording_contract::IgnoreReminderRequest> {
  using R = app::commands::minutes_recording_contract::IgnoreReminderRequest;
  static constexpr std::string_view name = "IgnoreMeetingAppReminderRequest";
  static constexpr auto fields = Fields{field("bundleId", &R::bundle_id)};
};
extern template struct Record<app::commands::minutes_recording_contract::IgnoreReminderRequest>;

template <>
struct Codec<app::commands::minutes_recording_contract::DetailEventRequest>
    : Record<app::commands::minutes_recording_contract::DetailEventRequest> {
  using R = app::commands::minutes_recording_contract::DetailEventRequest;
  static constexpr std::string_view name = "MinutesDetailEventRequest";
  static constexpr auto fields = Fields{field("kind", &R::kind)};
};
extern template struct Record<app::commands::minutes_recording_contract::DetailEventRequest>;

// Same shape as the codec of `ReminderSettingsRequest`, but for the announcement, which no command
// above takes or answers. Changing the key in one does not change the other.
template <>
struct Codec<app::commands::minutes_recording_contract::ReminderSettingsChanged>
    : Record<app::commands::minutes_recording_contract::ReminderSettingsChanged> {
  using R = app::commands::minutes_recording_contract::ReminderSettingsChanged;
  static constexpr std::string_view name = "MeetingAppReminderSettingsChanged";
  static constexpr auto fields = Fields{field("settings", &R::settings)};
};
extern template struct Record<app::commands::minutes_recording_contract::ReminderSettingsChanged>;

}  // namespace base::json
