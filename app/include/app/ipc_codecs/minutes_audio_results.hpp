/*
 * Each payload is a plain struct, paired further down with a Codec specialization that ties JSON
 * keys to its members through a compile-time table of member pointers. The structs hold no logic;
 * reading and writing rest on the Record base that each codec inherits. Payloads nest: the audio
 * preview holds a truncation preview and perhaps a workflow, the snapshot a meeting summary, the
 * action item update a list of items. A new member needs an entry in its codec's table as well.
 * Order in a table matters, because a record also has an array form in which a value is known only
 * by its position.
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

#include "app/ipc_codecs/minutes_meetings.hpp"
#include "app/ipc_codecs/minutes_workflow.hpp"
#include "app/ipc_codecs/transcript_segment.hpp"
#include "base/json/codec.hpp"

namespace app::ipc {

// Read only; "complete", "truncated" and "abandoned" in settlement_state mark settled audio.
struct AudioRecoveryInventoryData {
  // Both revisions may be left out by key and then stay 0, so 0 does not tell a missing revision
  // from a real zero.
  std::uint64_t workflow_revision = 0;
  std::uint64_t settlement_revision = 0;
  // Kept as text rather than as an enum, so a state outside the three named above can still be
  // held as it came.
  std::string settlement_state;
  // Empty both when the service lists no missing part and when it leaves the key out.
  std::vector<std::uint32_t> missing_part_numbers;
  std::optional<std::string> recovery_expires_at;
};

// Written only; the last three members copy the inventory read last during the run.
struct ArchiveUploadResult {
  std::string meeting_id;
  // These two lists hold part numbers, not counts; the sizes of the vectors give the counts.
  std::vector<std::uint32_t> uploaded_part_numbers;
  std::vector<std::uint32_t> failed_part_numbers;
  // Optional here although the inventory requires it, which leaves room for a run that read no
  // inventory.
  std::optional<std::string> settlement_state;
  // Starts empty, so an empty list alone does not show that every part arrived; read it together
  // with settlement_state.
  std::vector<std::uint32_t> missing_part_numbers;
  std::optional<std::string> recovery_expires_at;
};

struct MinutesAudioTruncationPreview {
  std::uint64_t preview_revision = 0;
  std::string preview_hash;
  // A part number, while the next member is a count. Nothing here ties the two together, so
  // neither should be derived from the other.
  std::uint64_t kept_through_part_number = 0;
  std::uint64_t included_part_count = 0;
  std::uint64_t included_bytes = 0;
  std::uint64_t estimated_playable_duration_ms = 0;
  // 64 bits wide, while the inventory and the upload result hold 32-bit part numbers. Moving
  // values between these lists needs a conversion, and narrowing 4294967296 would give 0.
  std::vector<std::uint64_t> discarded_part_numbers;
  std::string reason;
  std::string expires_at;
};

// The preview itself must be there; the workflow is empty when the answer carries none, so test it
// before use.
struct MinutesAudioPreviewData {
  MinutesAudioTruncationPreview preview;
  std::optional<MinutesWorkflowPresentation> workflow;
};

// The two sequences are read as independent numbers and are not compared here; code that relies on
// confirmed_sequence staying at or below accepted_sequence has to check that itself.
struct MinutesMeetingSnapshotResult {
  std::uint64_t accepted_sequence = 0;
  std::uint64_t confirmed_sequence = 0;
  bool persisted = false;
  MinutesMeetingSummary meeting;
};

struct MinutesMeetingActionItem {
  std::string id;
  // No owner and an owner with an empty name are different values here; only the first leaves the
  // optional empty.
  std::optional<std::string> owner;
  std::string content;
  std::string status;
};

struct MinutesMeetingActionItemUpdateResult {
  std::string meeting_id;
  std::string workflow_id;
  std::uint64_t artifact_version = 0;
  std::string content_hash;
  // The only member here that may be null; the other five are plain values.
  std::optional<std::string> command_id;
  std::vector<MinutesMeetingActionItem> action_items;
};

struct MinutesLiveSummaryResult {
  std::string meeting_id;
  std::string command_id;
  // Plain text here but optional in the request body below: the answer to the first round supplies
  // the value that later requests can carry.
  std::string conversation_id;
  std::string response_id;
  std::uint32_t round = 0;
  // An empty optional means no sequence was given, which differs from sequence 0.
  std::optional<std::uint64_t> last_sequence;
  std::string summary;
  std::string generated_at;
};

// The body of a request for the next live summary round, sent to the minutes service; its keys
// are in snake case, the segments keep their own camelCase keys.
struct LiveSummaryRequestBody {
  std::string command_id;
  // Has the same width as the round in the answer, so the two compare without conversion.
  std::uint32_t round = 0;
  std::optional<std::string> conversation_id;  // none before the first round is answered
  std::optional<std::string> title;
  std::optional<std::string> background;
  std::vector<RealtimeTranscriptSegment> transcript_segments;
  std::map<std::string, std::string> speaker_names;  // speaker identifier to the name shown
};

}  // namespace app::ipc

namespace base::json {

// The array form may stop after `settlementState`.
template <>
struct Codec<app::ipc::AudioRecoveryInventoryData> : Record<app::ipc::AudioRecoveryInventoryData> {
  using R = app::ipc::AudioRecoveryInventoryData;
  static constexpr std::string_view name = "AudioRecoveryInventoryData";
  // By key the two revisions may be left out, but by position they must be filled to reach the
  // state in third place. The array [3, 1, "complete"] gives workflow revision 3, settlement
  // revision 1, no missing parts and no expiry.
  static constexpr auto fields = Fields{
      field("workflowRevision", &R::workflow_revision, defaulted),
      field("settlementRevision", &R::settlement_revision, defaulted),
      field("settlementState", &R::settlement_state),
      field("missingPartNumbers", &R::missing_part_numbers, defaulted),
      field("recoveryExpiresAt", &R::recovery_expires_at, defaulted),
  };
};
// Keeps including units from instantiating Record's non-inline members themselves. One source file
// must hold the matching instantiation definition, or units that use them fail to link; the same
// goes for each such line below.
extern template struct Record<app::ipc::AudioRecoveryInventoryData>;

template <>
struct Codec<app::ipc::ArchiveUploadResult> : Record<app::ipc::ArchiveUploadResult> {
  using R = app::ipc::ArchiveUploadResult;
  static constexpr std::string_view name = "ArchiveUploadResult";
  // No entry is marked defaulted: the record is only written, so there is no shorter input to
  // allow for.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("uploadedPartNumbers", &R::uploaded_part_numbers),
      field("failedPartNumbers", &R::failed_part_numbers),
      field("settlementState", &R::settlement_state),
      field("missingPartNumbers", &R::missing_part_numbers),
      field("recoveryExpiresAt", &R::recovery_expires_at),
  };
};
extern template struct Record<app::ipc::ArchiveUploadResult>;

template <>
struct Codec<app::ipc::MinutesAudioTruncationPreview>
    : Record<app::ipc::MinutesAudioTruncationPreview> {
  using R = app::ipc::MinutesAudioTruncationPreview;
  static constexpr std::string_view name = "MinutesAudioTruncationPreview";
  // None of the nine entries has a default, unlike in the inventory table, so the array form needs
  // all nine in this order.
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
extern template struct Record<app::ipc::MinutesAudioTruncationPreview>;

template <>
struct Codec<app::ipc::MinutesAudioPreviewData> : Record<app::ipc::MinutesAudioPreviewData> {
  using R = app::ipc::MinutesAudioPreviewData;
  static constexpr std::string_view name = "MinutesAudioPreviewData";
  // Without a workflow the array form still has two places, the second being null.
  static constexpr auto fields = Fields{
      field("preview", &R::preview),
      field("workflow", &R::workflow),
  };
};
extern template struct Record<app::ipc::MinutesAudioPreviewData>;

template <>
struct Codec<app::ipc::MinutesMeetingSnapshotResult>
    : Record<app::ipc::MinutesMeetingSnapshotResult> {
  using R = app::ipc::MinutesMeetingSnapshotResult;
  static constexpr std::string_view name = "MinutesMeetingSnapshotResult";
  static constexpr auto fields = Fields{
      field("acceptedSequence", &R::accepted_sequence),
      field("confirmedSequence", &R::confirmed_sequence),
      field("persisted", &R::persisted),
      field("meeting", &R::meeting),
  };
};
extern template struct Record<app::ipc::MinutesMeetingSnapshotResult>;

template <>
struct Codec<app::ipc::MinutesMeetingActionItem> : Record<app::ipc::MinutesMeetingActionItem> {
  using R = app::ipc::MinutesMeetingActionItem;
  static constexpr std::string_view name = "MinutesMeetingActionItem";
  // An item without an owner keeps a null in second place; dropping it would move the content into
  // the owner's place.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("owner", &R::owner),
      field("content", &R::content),
      field("status", &R::status),
  };
};
extern template struct Record<app::ipc::MinutesMeetingActionItem>;

template <>
struct Codec<app::ipc::MinutesMeetingActionItemUpdateResult>
    : Record<app::ipc::MinutesMeetingActionItemUpdateResult> {
  using R = app::ipc::MinutesMeetingActionItemUpdateResult;
  static constexpr std::string_view name = "MinutesMeetingActionItemUpdateResult";
  // The list relies on the item codec above, and a specialization must be declared before any use
  // that would instantiate it.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("artifactVersion", &R::artifact_version),
      field("contentHash", &R::content_hash),
      field("commandId", &R::command_id),
      field("actionItems", &R::action_items),
  };
};
extern template struct Record<app::ipc::MinutesMeetingActionItemUpdateResult>;

template <>
struct Codec<app::ipc::MinutesLiveSummaryResult> : Record<app::ipc::MinutesLiveSummaryResult> {
  using R = app::ipc::MinutesLiveSummaryResult;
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
extern template struct Record<app::ipc::MinutesLiveSummaryResult>;

template <>
struct Codec<app::ipc::LiveSummaryRequestBody> : Record<app::ipc::LiveSummaryRequestBody> {
  using R = app::ipc::LiveSummaryRequestBody;
  static constexpr std::string_view name = "LiveSummaryRequestBody";
  // The strings are what the service receives: a member may be renamed freely, its key may not.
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
extern template struct Record<app::ipc::LiveSummaryRequestBody>;

}  // namespace base::json
