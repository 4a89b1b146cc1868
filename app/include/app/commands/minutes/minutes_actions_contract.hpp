/*
 * Fixes at compile time the requests and answers of twelve commands on a meeting, and the JSON
 * keys of those requests. The commands fall into two groups: seven workflow actions, whose
 * requests all carry a `command_id` and whose answer is `MinutesWorkflowActionData`, and five
 * others, which carry no command id and answer a record of their own. A command constant ties a
 * name to both types, the visitor passes on every constant, and the `Codec` specializations after
 * it pair the keys with the members. The record types check nothing themselves: rules such as the
 * permitted `mode` texts must be kept by the code that fills or reads them.
 */
#pragma once
// The typed contract of what is done to a Minutes meeting besides its lifecycle: the live
// snapshot and live summary, the speakers and action items, the workflow actions on its audio,
// transcript, projection and realtime session, the recording lease, and the truncation preview.
// Each answers the record the Minutes service's answer is read into.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "minutes/records/minutes_audio_results.hpp"
#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "minutes/records/transcript_segment.hpp"

namespace app::commands::minutes_actions_contract {

// The live transcript and summary as the page holds them at `sequence`.
struct SaveMeetingSnapshotRequest {
  std::string meeting_id;
  std::string stream_id;
  // Belongs to the two values below: all three have to be taken at the same moment, or the number
  // would describe another state than the one sent.
  std::uint64_t sequence = 0;
  // Kept as free JSON, as is the live summary, so this contract says nothing about their inner
  // shape. A change to that shape does not show up as a compile error here, unlike one to the
  // typed segments of `GenerateLiveSummaryRequest`.
  base::json::Value transcript;
  base::json::Value live_summary;
};
struct GenerateLiveSummaryRequest {
  std::string meeting_id;
  std::uint32_t round = 0;
  // Three optional texts: `std::nullopt` means not given and differs from an empty string, so a
  // handler can tell a missing title from a blank one.
  std::optional<std::string> conversation_id;
  std::optional<std::string> title;
  std::optional<std::string> background;
  std::vector<minutes::records::RealtimeTranscriptSegment> transcript_segments;
  // Not optional, so "no names" is the empty map. A key occurs once in a `std::map`, which leaves
  // one name for each key.
  std::map<std::string, std::string> speaker_names;
};
// Names by speaker and by segment; at least one of them.
struct UpdateSpeakerOverridesRequest {
  std::string meeting_id;
  // Unsigned 64-bit, while a JavaScript number is exact only up to 2^53. A page that holds a
  // revision as such a number would turn 9007199254740993 into 9007199254740992 and so name a
  // different revision.
  std::uint64_t revision = 0;
  // `std::nullopt` and an empty map are different values: the first gives no map at all, the
  // second a map without entries. The type also allows both maps to be absent, so the rule that
  // one is present has to be checked outside this record.
  std::optional<std::map<std::string, std::string>> speaker_annotations;
  std::optional<std::map<std::string, std::string>> segment_speaker_names;
};
struct UpdateActionItemRequest {
  std::string meeting_id;
  std::string action_item_id;
  // Has no "not given" state, unlike `owner`. A caller that changes the owner alone still has to
  // send the content, as an empty string here cannot be told from a content meant to be empty.
  std::string content;
  std::optional<std::string> owner;
};
// A workflow action: the command id is the caller's, so that a repeat is the same action.
struct WorkflowActionRequest {
  std::string meeting_id;
  // To repeat a request whose answer was lost, send the same id again: "c1" twice is one action,
  // while "c1" and then "c2" are two. A fresh id for each attempt would defeat this.
  std::string command_id;
};
// Serves both `kAbandonAudio` and `kRetryAudioSettlement`. The request holds nothing that says
// which is meant; only the command name does.
struct AudioActionRequest {
  std::string meeting_id;
  std::string command_id;
  std::uint64_t revision = 0;
  // A second number beside `revision`, of the same type. Aggregate initialization by position
  // would accept the two in the wrong order, so name the members when filling the record.
  std::uint64_t settlement_revision = 0;
};
struct TruncateAudioRequest {
  std::string meeting_id;
  std::string command_id;
  std::uint64_t revision = 0;
  std::uint64_t settlement_revision = 0;
  // This number and the hash refer to a truncation preview, so the caller needs a preview before
  // it can fill the record. `PreviewAudioTruncationRequest` asks for one with the same meeting id,
  // revision and settlement revision.
  std::uint64_t preview_revision = 0;
  std::string preview_hash;
};
// `source` is "offline_recovery" or "offline_retry".
struct RetryTranscriptRequest {
  std::string meeting_id;
  std::string command_id;
  std::uint64_t revision = 0;
  std::string source;
  // The draft and file members are optional independently of each other and of `source`; the type
  // accepts every combination. `draft_revision` is optional rather than 0 by default, so that "no
  // draft revision" stays distinct from revision 0.
  std::optional<std::string> draft_id;
  std::optional<std::string> file_id;
  std::optional<std::uint64_t> draft_revision;
};
struct RetryRealtimeRequest {
  std::string meeting_id;
  std::string command_id;
  std::string client_instance_id;
  // Starts at 0 in a default-constructed request, and that 0 looks the same as an epoch set to 0,
  // so fill it explicitly.
  std::uint64_t session_epoch = 0;
};
// `mode` is "stop", "takeover" or "resume".
struct AcquireRecordingLeaseRequest {
  std::string meeting_id;
  std::string command_id;
  std::string client_instance_id;
  // Plain text rather than an enumeration: a misspelt mode still fits the type, so the code that
  // reads it has to handle a text outside the three.
  std::string mode;
};
// Has no command id, as the preview is not one of the workflow actions, and its answer is
// `MinutesAudioPreviewData` instead of the workflow record.
struct PreviewAudioTruncationRequest {
  std::string meeting_id;
  std::uint64_t revision = 0;
  std::uint64_t settlement_revision = 0;
};

namespace r = minutes::records;

// The constants stand ahead of the `Codec` specializations, so defining them must not instantiate
// a request's codec: a specialization declared after its first implicit instantiation is
// ill-formed. `inline` gives all files that include the header the same object.
inline constexpr ipc::TypedCommand<SaveMeetingSnapshotRequest, r::MinutesMeetingSnapshotResult>
    kSaveMeetingSnapshot{"minutes_save_meeting_snapshot"};
inline constexpr ipc::TypedCommand<GenerateLiveSummaryRequest, r::MinutesLiveSummaryResult>
    kGenerateLiveSummary{"minutes_generate_live_summary"};
// Answers the meeting as changed.
inline constexpr ipc::TypedCommand<UpdateSpeakerOverridesRequest, r::MinutesMeetingSummary>
    kUpdateSpeakerOverrides{"minutes_update_speaker_overrides"};
inline constexpr ipc::TypedCommand<UpdateActionItemRequest, r::MinutesMeetingActionItemUpdateResult>
    kUpdateActionItem{"minutes_update_meeting_action_item"};
// The request type is also that of `kRetryAudioSettlement`, and so is the answer. The two
// constants therefore have the same C++ type, and using one in place of the other compiles but
// names the opposite command.
inline constexpr ipc::TypedCommand<AudioActionRequest, r::MinutesWorkflowActionData> kAbandonAudio{
    "minutes_abandon_audio"};
inline constexpr ipc::TypedCommand<TruncateAudioRequest, r::MinutesWorkflowActionData>
    kTruncateAudio{"minutes_truncate_audio"};
// The one command that takes the bare `WorkflowActionRequest`: it passes no revision, so the
// request alone does not say which state of the meeting the caller had seen.
inline constexpr ipc::TypedCommand<WorkflowActionRequest, r::MinutesWorkflowActionData>
    kRetryProjection{"minutes_retry_projection"};
inline constexpr ipc::TypedCommand<AudioActionRequest, r::MinutesWorkflowActionData>
    kRetryAudioSettlement{"minutes_retry_audio_settlement"};
inline constexpr ipc::TypedCommand<RetryTranscriptRequest, r::MinutesWorkflowActionData>
    kRetryTranscript{"minutes_retry_transcript"};
inline constexpr ipc::TypedCommand<RetryRealtimeRequest, r::MinutesWorkflowActionData>
    kRetryRealtime{"minutes_retry_realtime"};
inline constexpr ipc::TypedCommand<AcquireRecordingLeaseRequest, r::MinutesWorkflowActionData>
    kAcquireRecordingLease{"minutes_acquire_recording_lease"};
inline constexpr ipc::TypedCommand<PreviewAudioTruncationRequest, r::MinutesAudioPreviewData>
    kPreviewAudioTruncation{"minutes_preview_audio_truncation"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // `visit` has to accept constants of different types, since requests and answers vary; one
  // overload per type would meet `kAbandonAudio` and `kRetryAudioSettlement` in the same overload.
  // A new command must be added to this list by hand, as nothing else makes a caller of the
  // visitor see it.
  visit(kSaveMeetingSnapshot);
  visit(kGenerateLiveSummary);
  visit(kUpdateSpeakerOverrides);
  visit(kUpdateActionItem);
  visit(kAbandonAudio);
  visit(kTruncateAudio);
  visit(kRetryProjection);
  visit(kRetryAudioSettlement);
  visit(kRetryTranscript);
  visit(kRetryRealtime);
  visit(kAcquireRecordingLease);
  visit(kPreviewAudioTruncation);
}

}  // namespace app::commands::minutes_actions_contract

namespace base::json {

template <>
struct Codec<app::commands::minutes_actions_contract::SaveMeetingSnapshotRequest>
    : Record<app::commands::minutes_actions_contract::SaveMeetingSnapshotRequest> {
  using R = app::commands::minutes_actions_contract::SaveMeetingSnapshotRequest;
  // The record names in this family are written out and differ from the C++ names, here by the
  // added "Minutes". Renaming the struct leaves this string as it is, and the string has to be
  // changed separately if both are to follow.
  static constexpr std::string_view name = "SaveMinutesMeetingSnapshotRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("streamId", &R::stream_id),
             field("sequence", &R::sequence), field("transcript", &R::transcript),
             field("liveSummary", &R::live_summary)};
};
// Promises that one source file instantiates this record explicitly. Every codec in this header is
// followed by such a line, and each needs its own definition, or the link fails on the record's
// non-inline functions.
extern template struct Record<app::commands::minutes_actions_contract::SaveMeetingSnapshotRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::GenerateLiveSummaryRequest>
    : Record<app::commands::minutes_actions_contract::GenerateLiveSummaryRequest> {
  using R = app::commands::minutes_actions_contract::GenerateLiveSummaryRequest;
  static constexpr std::string_view name = "GenerateMinutesLiveSummaryRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id),
             field("round", &R::round),
             field("conversationId", &R::conversation_id),
             field("title", &R::title),
             field("background", &R::background),
             field("transcriptSegments", &R::transcript_segments),
             field("speakerNames", &R::speaker_names)};
};
extern template struct Record<app::commands::minutes_actions_contract::GenerateLiveSummaryRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::UpdateSpeakerOverridesRequest>
    : Record<app::commands::minutes_actions_contract::UpdateSpeakerOverridesRequest> {
  using R = app::commands::minutes_actions_contract::UpdateSpeakerOverridesRequest;
  static constexpr std::string_view name = "UpdateMinutesSpeakerOverridesRequest";
  // The two maps have the same type, so exchanging their keys would compile and read names by
  // segment as names by speaker.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("speakerAnnotations", &R::speaker_annotations),
             field("segmentSpeakerNames", &R::segment_speaker_names)};
};
extern template struct Record<app::commands::minutes_actions_contract::UpdateSpeakerOverridesRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::UpdateActionItemRequest>
    : Record<app::commands::minutes_actions_contract::UpdateActionItemRequest> {
  using R = app::commands::minutes_actions_contract::UpdateActionItemRequest;
  static constexpr std::string_view name = "UpdateMinutesActionItemRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("actionItemId", &R::action_item_id),
             field("content", &R::content), field("owner", &R::owner)};
};
extern template struct Record<app::commands::minutes_actions_contract::UpdateActionItemRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::WorkflowActionRequest>
    : Record<app::commands::minutes_actions_contract::WorkflowActionRequest> {
  using R = app::commands::minutes_actions_contract::WorkflowActionRequest;
  static constexpr std::string_view name = "MinutesWorkflowActionRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("commandId", &R::command_id)};
};
extern template struct Record<app::commands::minutes_actions_contract::WorkflowActionRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::AudioActionRequest>
    : Record<app::commands::minutes_actions_contract::AudioActionRequest> {
  using R = app::commands::minutes_actions_contract::AudioActionRequest;
  static constexpr std::string_view name = "MinutesAudioActionRequest";
  // "revision" and "settlementRevision" both lead to 64-bit numbers; the compiler checks the
  // members' types, not that a key fits its member.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("commandId", &R::command_id),
             field("revision", &R::revision), field("settlementRevision", &R::settlement_revision)};
};
extern template struct Record<app::commands::minutes_actions_contract::AudioActionRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::TruncateAudioRequest>
    : Record<app::commands::minutes_actions_contract::TruncateAudioRequest> {
  using R = app::commands::minutes_actions_contract::TruncateAudioRequest;
  static constexpr std::string_view name = "TruncateMinutesAudioRequest";
  // `Fields` deduces its type from the list, so a further `field` entry is all it takes to extend
  // the mapping. A member added to the struct but not listed here stays outside the JSON mapping,
  // with no compile error.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id),
             field("commandId", &R::command_id),
             field("revision", &R::revision),
             field("settlementRevision", &R::settlement_revision),
             field("previewRevision", &R::preview_revision),
             field("previewHash", &R::preview_hash)};
};
extern template struct Record<app::commands::minutes_actions_contract::TruncateAudioRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::RetryTranscriptRequest>
    : Record<app::commands::minutes_actions_contract::RetryTranscriptRequest> {
  using R = app::commands::minutes_actions_contract::RetryTranscriptRequest;
  static constexpr std::string_view name = "RetryMinutesTranscriptRequest";
  // The entries follow the order of the members, though they stand in two columns: read them row
  // by row, "meetingId", "commandId", "revision", "source" and so on.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("commandId", &R::command_id),
             field("revision", &R::revision),    field("source", &R::source),
             field("draftId", &R::draft_id),     field("fileId", &R::file_id),
             field("draftRevision", &R::draft_revision)};
};
extern template struct Record<app::commands::minutes_actions_contract::RetryTranscriptRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::RetryRealtimeRequest>
    : Record<app::commands::minutes_actions_contract::RetryRealtimeRequest> {
  using R = app::commands::minutes_actions_contract::RetryRealtimeRequest;
  static constexpr std::string_view name = "RetryMinutesRealtimeRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("commandId", &R::command_id),
             field("clientInstanceId", &R::client_instance_id),
             field("sessionEpoch", &R::session_epoch)};
};
extern template struct Record<app::commands::minutes_actions_contract::RetryRealtimeRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::AcquireRecordingLeaseRequest>
    : Record<app::commands::minutes_actions_contract::AcquireRecordingLeaseRequest> {
  using R = app::commands::minutes_actions_contract::AcquireRecordingLeaseRequest;
  static constexpr std::string_view name = "AcquireMinutesRecordingLeaseRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("commandId", &R::command_id),
             field("clientInstanceId", &R::client_instance_id), field("mode", &R::mode)};
};
extern template struct Record<app::commands::minutes_actions_contract::AcquireRecordingLeaseRequest>;

template <>
struct Codec<app::commands::minutes_actions_contract::PreviewAudioTruncationRequest>
    : Record<app::commands::minutes_actions_contract::PreviewAudioTruncationRequest> {
  using R = app::commands::minutes_actions_contract::PreviewAudioTruncationRequest;
  static constexpr std::string_view name = "PreviewMinutesAudioTruncationRequest";
  // The keys have the same spelling as in the truncation request, so a caller can use the same
  // three values for the preview and for the truncation that follows.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("settlementRevision", &R::settlement_revision)};
};
extern template struct Record<app::commands::minutes_actions_contract::PreviewAudioTruncationRequest>;

}  // namespace base::json
