/*
 * Pairs each plain record with a Codec specialization whose `fields` table ties a JSON key to a
 * member pointer, so the mapping between text and memory lives in one list per type. The records
 * hold data only and check nothing themselves: identifiers, hashes and times are kept as plain
 * text, and counters start at 0. Records that contain other records hold them by value, so a
 * decoded answer owns all its data. A change to a record usually touches two places, the struct
 * and its `fields` table, because a member without an entry is not part of the mapping.
 */
#pragma once
// Answers of the minutes service about a meeting's audio and generated content: the inventory of
// the audio parts it holds, the outcome of one meeting's archive upload, the preview of an audio
// truncation, a saved snapshot, an action item change and one round of the live summary, with
// the request for the next round.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_workflow.hpp"
#include "minutes/records/transcript_segment.hpp"
#include "base/json/codec.hpp"

namespace minutes::records {

// Read only; "complete", "truncated" and "abandoned" in settlement_state mark settled audio.
// Every key may be absent or null: the revisions then count as 0, the missing parts as none.
struct AudioRecoveryInventoryData {
  // None and 0 are different values here, although both count as revision 0; a reader has to apply
  // that default itself, for instance with `value_or(0)`.
  std::optional<std::uint64_t> workflow_revision;
  std::optional<std::uint64_t> settlement_revision;
  std::optional<std::string> settlement_state;
  // None means the service gave no list, while an empty vector means it gave one with nothing in
  // it. Both stand for no missing parts, so test for a value before iterating.
  std::optional<std::vector<std::uint32_t>> missing_part_numbers;
  std::optional<std::string> recovery_expires_at;
};

// Written only; the last three members copy the inventory read last during the run.
struct ArchiveUploadResult {
  std::string meeting_id;
  std::vector<std::uint32_t> uploaded_part_numbers;
  std::vector<std::uint32_t> failed_part_numbers;
  std::optional<std::string> settlement_state;
  // Not optional, unlike the member it is copied from: a list that was absent in the inventory
  // becomes an empty one here, and the difference between the two is lost.
  std::vector<std::uint32_t> missing_part_numbers;
  std::optional<std::string> recovery_expires_at;
};

// Part numbers are 64-bit here but 32-bit in the inventory and the upload result. Compare them by
// widening the smaller type; narrowing would turn 4294967296 into 0 and match the wrong part.
struct MinutesAudioTruncationPreview {
  std::uint64_t preview_revision = 0;
  std::string preview_hash;
  std::uint64_t kept_through_part_number = 0;
  std::uint64_t included_part_count = 0;
  std::uint64_t included_bytes = 0;
  // In milliseconds: 90000 is a minute and a half.
  std::uint64_t estimated_playable_duration_ms = 0;
  std::vector<std::uint64_t> discarded_part_numbers;
  std::string reason;
  std::string expires_at;
};

struct MinutesAudioPreviewData {
  MinutesAudioTruncationPreview preview;
  // Held by value inside the optional, so the full definition of the workflow type must be
  // included; a forward declaration would not compile.
  std::optional<MinutesWorkflowPresentation> workflow;
};

struct MinutesMeetingSnapshotResult {
  std::uint64_t accepted_sequence = 0;
  std::uint64_t confirmed_sequence = 0;
  // Starts as false, so a result that was only default-constructed does not claim that anything
  // was saved.
  bool persisted = false;
  MinutesMeetingSummary meeting;
};

struct MinutesMeetingActionItem {
  std::string id;
  // None is distinct from an empty string, so code that shows or compares owners has to handle
  // both.
  std::optional<std::string> owner;
  std::string content;
  std::string status;
};

struct MinutesMeetingActionItemUpdateResult {
  std::string meeting_id;
  std::string workflow_id;
  std::uint64_t artifact_version = 0;
  std::string content_hash;
  std::optional<std::string> command_id;
  std::vector<MinutesMeetingActionItem> action_items;
};

struct MinutesLiveSummaryResult {
  std::string meeting_id;
  std::string command_id;
  std::string conversation_id;
  std::string response_id;
  std::uint32_t round = 0;
  // None is kept apart from 0, so a missing sequence cannot be mistaken for sequence number 0.
  std::optional<std::uint64_t> last_sequence;
  std::string summary;
  std::string generated_at;
};

// The body of a request for the next live summary round, sent to the minutes service; its keys
// are in snake case, the segments keep their own camelCase keys.
struct LiveSummaryRequestBody {
  std::string command_id;
  std::uint32_t round = 0;
  // An empty string would count as a present identifier, so leave this unset rather than assigning
  // "" when there is no conversation yet.
  std::optional<std::string> conversation_id;  // none before the first round is answered
  std::optional<std::string> title;
  std::optional<std::string> background;
  std::vector<RealtimeTranscriptSegment> transcript_segments;
  // An ordered map: each identifier has one name, and iteration follows the identifiers' order,
  // not the order of insertion.
  std::map<std::string, std::string> speaker_names;  // speaker identifier to the name shown
};

}  // namespace minutes::records

namespace base::json {

// The array form may stop after `settlementState`.
template <>
struct Codec<minutes::records::AudioRecoveryInventoryData> : Record<minutes::records::AudioRecoveryInventoryData> {
  using R = minutes::records::AudioRecoveryInventoryData;
  static constexpr std::string_view name = "AudioRecoveryInventoryData";
  // The order of the entries matters for the array form: [4, 2, "complete"] sets the revisions to
  // 4 and 2 and the state to "complete", and leaves the last two members as none. Inserting an
  // entry in the middle would shift the meaning of every later position.
  static constexpr auto fields = Fields{
      field("workflowRevision", &R::workflow_revision, defaulted),
      field("settlementRevision", &R::settlement_revision, defaulted),
      field("settlementState", &R::settlement_state, defaulted),
      field("missingPartNumbers", &R::missing_part_numbers, defaulted),
      field("recoveryExpiresAt", &R::recovery_expires_at, defaulted),
  };
};
// Keeps each including source file from instantiating the members of this base again. The program
// needs one matching explicit instantiation definition, otherwise uses of the non-inline members
// fail to link; a record added here with such a line needs its definition too.
extern template struct Record<minutes::records::AudioRecoveryInventoryData>;

template <>
struct Codec<minutes::records::ArchiveUploadResult> : Record<minutes::records::ArchiveUploadResult> {
  using R = minutes::records::ArchiveUploadResult;
  static constexpr std::string_view name = "ArchiveUploadResult";
  // No entry carries `defaulted`, the mark the inventory's table uses for keys that may be absent
  // on reading; this record is only written.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("uploadedPartNumbers", &R::uploaded_part_numbers),
      field("failedPartNumbers", &R::failed_part_numbers),
      field("settlementState", &R::settlement_state),
      field("missingPartNumbers", &R::missing_part_numbers),
      field("recoveryExpiresAt", &R::recovery_expires_at),
  };
};
extern template struct Record<minutes::records::ArchiveUploadResult>;

// Stands before the codec of MinutesAudioPreviewData, which has a member of this type. A
// specialization must be declared before the first use that would instantiate the general
// template, so keep contained types ahead of their containers.
template <>
struct Codec<minutes::records::MinutesAudioTruncationPreview>
    : Record<minutes::records::MinutesAudioTruncationPreview> {
  using R = minutes::records::MinutesAudioTruncationPreview;
  static constexpr std::string_view name = "MinutesAudioTruncationPreview";
  static constexpr auto fields = Fields{
      field("previewRevision", &R::preview_revision),
      field("previewHash", &R::preview_hash),
      field("keptThroughPartNumber", &R::kept_through_part_number),
      field("includedPartCount", &R::included_part_count),
      field("includedBytes", &R::included_bytes),
      field("estimatedPlayableDurationMs", &R::estimated_playable_duration_ms),
      field("discardedPartNumbers", &R::discarded_part_numbers),
      field("reason", &R::reason),
      field("expiresAt", &R::expires_at),
  };
};
extern template struct Record<minutes::records::MinutesAudioTruncationPreview>;

template <>
struct Codec<minutes::records::MinutesAudioPreviewData> : Record<minutes::records::MinutesAudioPreviewData> {
  using R = minutes::records::MinutesAudioPreviewData;
  static constexpr std::string_view name = "MinutesAudioPreviewData";
  static constexpr auto fields = Fields{
      field("preview", &R::preview),
      field("workflow", &R::workflow),
  };
};
extern template struct Record<minutes::records::MinutesAudioPreviewData>;

template <>
struct Codec<minutes::records::MinutesMeetingSnapshotResult>
    : Record<minutes::records::MinutesMeetingSnapshotResult> {
  using R = minutes::records::MinutesMeetingSnapshotResult;
  static constexpr std::string_view name = "MinutesMeetingSnapshotResult";
  static constexpr auto fields = Fields{
      field("acceptedSequence", &R::accepted_sequence),
      field("confirmedSequence", &R::confirmed_sequence),
      field("persisted", &R::persisted),
      field("meeting", &R::meeting),
  };
};
extern template struct Record<minutes::records::MinutesMeetingSnapshotResult>;

// Declared ahead of the action item update result, whose `action_items` holds elements of this
// type.
template <>
struct Codec<minutes::records::MinutesMeetingActionItem> : Record<minutes::records::MinutesMeetingActionItem> {
  using R = minutes::records::MinutesMeetingActionItem;
  static constexpr std::string_view name = "MinutesMeetingActionItem";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("owner", &R::owner),
      field("content", &R::content),
      field("status", &R::status),
  };
};
extern template struct Record<minutes::records::MinutesMeetingActionItem>;

template <>
struct Codec<minutes::records::MinutesMeetingActionItemUpdateResult>
    : Record<minutes::records::MinutesMeetingActionItemUpdateResult> {
  using R = minutes::records::MinutesMeetingActionItemUpdateResult;
  static constexpr std::string_view name = "MinutesMeetingActionItemUpdateResult";
  // The keys are string literals independent of the member names: renaming a member leaves the
  // JSON unchanged, while editing a literal changes what the other side sees.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("artifactVersion", &R::artifact_version),
      field("contentHash", &R::content_hash),
      field("commandId", &R::command_id),
      field("actionItems", &R::action_items),
  };
};
extern template struct Record<minutes::records::MinutesMeetingActionItemUpdateResult>;

template <>
struct Codec<minutes::records::MinutesLiveSummaryResult> : Record<minutes::records::MinutesLiveSummaryResult> {
  using R = minutes::records::MinutesLiveSummaryResult;
  static constexpr std::string_view name = "MinutesLiveSummaryResult";
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("commandId", &R::command_id),
      field("conversationId", &R::conversation_id),
      field("responseId", &R::response_id),
      field("round", &R::round),
      field("lastSequence", &R::last_sequence),
      field("summary", &R::summary),
      field("generatedAt", &R::generated_at),
  };
};
extern template struct Record<minutes::records::MinutesLiveSummaryResult>;

template <>
struct Codec<minutes::records::LiveSummaryRequestBody> : Record<minutes::records::LiveSummaryRequestBody> {
  using R = minutes::records::LiveSummaryRequestBody;
  static constexpr std::string_view name = "LiveSummaryRequestBody";
  // These keys are in snake case, unlike the camelCase of the other tables here, so an entry
  // copied from one of those needs its key rewritten.
  static constexpr auto fields = Fields{
      field("command_id", &R::command_id),
      field("round", &R::round),
      field("conversation_id", &R::conversation_id),
      field("title", &R::title),
      field("background", &R::background),
      field("transcript_segments", &R::transcript_segments),
      field("speaker_names", &R::speaker_names),
  };
};
extern template struct Record<minutes::records::LiveSummaryRequestBody>;

}  // namespace base::json
