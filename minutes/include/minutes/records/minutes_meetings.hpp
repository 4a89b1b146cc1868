/*
 * Pairs plain structs with `Codec` specialisations whose `fields` tables tie each member to its
 * JSON key, so one table serves both directions. A key that is neither optional nor marked
 * `defaulted` must be present, while a missing `defaulted` key leaves the member at its default.
 * The order of a table is also the order of the array form, so moving a line changes what that
 * form means. The summary is reused by the list page and both update answers, and the detail
 * gathers its sections by value. The structs check nothing, so how members relate to each other is
 * for the caller to test.
 */
#pragma once
// The minutes service's meetings: the summary of one meeting and a page of the meeting list, the
// answers to deleting, abandoning and changing a meeting, its background context, and the whole
// meeting detail with its audio, live summary, insight and generated artifacts. Read from the
// service's replies and written unchanged for the front end; no text, time or raw value is
// interpreted here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "minutes/records/minutes_workflow.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace minutes::records {

// Shared by the list page, the create-meeting envelope and both update answers, so a key made
// required here must be present in all of those replies.
struct MinutesMeetingSummary {
  std::string meeting_id;
  std::string workflow_id;
  std::string title;
  std::string status;
  // The key is required, so 0 appears only in a struct built in code or when the reply itself says
  // 0.
  std::uint64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> initiator_name;
  // An empty optional means that no length was given, which differs from a stated length of 0.
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> source_type;
  std::optional<std::string> summary_excerpt;
  // Held by value, so the full definition from the workflow header is needed here and a forward
  // declaration would not do.
  std::optional<MinutesRecordingLease> recording_lease;
  std::optional<MinutesWorkflowPresentation> workflow;
};

// One page of the meeting list.
struct MeetingsData {
  // The key is required, so a page without meetings has to arrive as an empty array.
  std::vector<MinutesMeetingSummary> meetings;
  // May be absent, and then the size of `meetings` does not replace it: 20 entries say how long
  // this page is, not how long the list is.
  std::optional<std::uint64_t> total;
  std::optional<std::string> next_cursor;
  // A missing key reads as false, just like a stated last page. Nothing here ties the flag to
  // `next_cursor`, so check that the cursor holds a value before using it, even when this is true.
  bool has_more = false;
};

// Has the same shape as `AbandonedMeetingResult` but stays a separate type, because `Codec` is
// specialised by type and each specialisation carries its own `name`.
struct DeletedMeetingResult {
  std::string meeting_id;
};

struct AbandonedMeetingResult {
  std::string meeting_id;
};

// The background a user gave a meeting, with the service's version and processing state.
struct MinutesMeetingContext {
  std::string workflow_id;
  std::string meeting_id;
  std::uint64_t context_version = 0;
  // Optional here, while the summary and the detail both require a title.
  std::optional<std::string> title;
  // A plain string behind a `defaulted` key: a reply without `background` gives an empty string,
  // so absent and empty cannot be told apart after reading.
  std::string background;
  std::string content_hash;
  std::string status;
  std::optional<std::string> error_code;
  bool retryable = false;
  std::optional<std::string> background_file_path;
  std::string updated_at;
};

// The summary sits one level down, as in {"meeting": {...}}. The context itself is not part of
// this answer; the detail is the record that carries it.
struct UpdateMeetingContextData {
  MinutesMeetingSummary meeting;
};

// Carries the meeting's summary only; the overrides themselves appear as raw JSON in
// `MinutesMeetingDetail`.
struct UpdateSpeakerOverridesData {
  MinutesMeetingSummary meeting;
};

// One shape serves all four artifacts, so a change here affects the transcript, minutes, chapters
// and viewpoint tree alike.
struct MinutesMeetingDetailArtifact {
  std::string status;
  std::optional<std::uint64_t> artifact_version;
  std::optional<std::string> error_code;
  bool retryable = false;
  std::string updated_at;
  // Stays raw JSON because one struct has to hold four kinds of content. It may be empty, so test
  // it before reading, whatever `status` says.
  std::optional<base::json::Value> content;
};

// The set is fixed and each entry is required, so an artifact without content still needs an
// object with its own status and update time. A further artifact needs both a member here and a
// line in the codec, or it is neither read nor written.
struct MinutesMeetingDetailArtifacts {
  MinutesMeetingDetailArtifact transcript;
  MinutesMeetingDetailArtifact minutes;
  MinutesMeetingDetailArtifact chapters;
  MinutesMeetingDetailArtifact viewpoint_tree;
};

struct MinutesMeetingInsight {
  std::string status;
  std::optional<std::string> markdown;
  std::optional<std::string> source_summary_hash;
  std::optional<std::string> current_summary_hash;
  // Taken as sent, not worked out from the two hashes. With source hash "a1", current hash "b2"
  // and no `stale` key, this is still false.
  bool stale = false;
  std::optional<std::string> generated_at;
};

struct MinutesLiveSummary {
  std::optional<base::json::Value> content;
  std::string updated_at;
  // Required by the codec, so a reply has to state it even when `content` is null.
  std::uint64_t sequence = 0;
};

// The meeting's own data inside its detail.
struct MinutesMeetingDetailSummary {
  std::string meeting_id;
  std::string workflow_id;
  std::string title;
  std::string title_source;
  bool title_user_edited = false;
  std::string status;
  std::uint64_t revision = 0;
  // Required in the detail but optional in the summary, so code that copies from a summary must
  // handle the empty case.
  std::string source_type;
  std::optional<std::string> ingest_mode;
  std::string source_language;
  std::optional<std::string> initiator_name;
  std::optional<std::string> recording_started_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::uint64_t> duration_ms;
  std::optional<MinutesWorkflowPresentation> workflow;
};

struct MinutesMeetingDetailAudio {
  // False when the key is missing, so a reply that says nothing about playback counts as not
  // playable.
  bool playable = false;
  std::string status;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> byte_length;
  std::optional<std::string> content_type;
  std::optional<std::string> finalized_at;
  std::optional<base::json::Value> settlement;
  std::optional<base::json::Value> playback;
  std::optional<std::string> recovery_expires_at;
};

// Only the meeting's own data and the artifacts are plain members; the other sections are
// optionals, and each must be tested before use.
struct MinutesMeetingDetail {
  MinutesMeetingDetailSummary meeting;
  std::optional<MinutesMeetingContext> context;
  std::optional<base::json::Value> speaker_overrides;
  std::optional<MinutesMeetingDetailAudio> audio;
  std::optional<MinutesLiveSummary> live_summary;
  std::optional<base::json::Value> live_transcript;
  std::optional<MinutesMeetingInsight> insight;
  MinutesMeetingDetailArtifacts artifacts;
};

}  // namespace minutes::records

namespace base::json {

// This specialisation has to be declared before anything makes the compiler use the general
// `Codec` for the type. `Record` is instantiated as its base while `Codec` is still incomplete, so
// `Record` can reach `fields` only inside member function bodies, not in its own class-level
// declarations.
template <>
struct Codec<minutes::records::MinutesMeetingSummary> : Record<minutes::records::MinutesMeetingSummary> {
  using R = minutes::records::MinutesMeetingSummary;
  static constexpr std::string_view name = "MinutesMeetingSummary";
  // The first seven values are required and the six after them are `defaulted`, so the array form
  // may stop after `updatedAt`.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("title", &R::title),
      field("status", &R::status),
      field("revision", &R::revision),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("initiatorName", &R::initiator_name, defaulted),
      field("durationMs", &R::duration_ms, defaulted),
      field("sourceType", &R::source_type, defaulted),
      field("summaryExcerpt", &R::summary_excerpt, defaulted),
      field("recordingLease", &R::recording_lease, defaulted),
      field("workflow", &R::workflow, defaulted),
  };
};
// Keeps each including source file from instantiating the member functions again. Exactly one
// source file must hold the matching explicit instantiation, or linking fails once they are used;
// the same goes for every such line below.
extern template struct Record<minutes::records::MinutesMeetingSummary>;

template <>
struct Codec<minutes::records::MeetingsData> : Record<minutes::records::MeetingsData> {
  using R = minutes::records::MeetingsData;
  static constexpr std::string_view name = "MeetingsData";
  // Only `meetings` is required, so {"meetings": []} is a complete page with no total, no cursor
  // and `has_more` false.
  static constexpr auto fields = Fields{
      field("meetings", &R::meetings),
      field("total", &R::total, defaulted),
      field("nextCursor", &R::next_cursor, defaulted),
      field("hasMore", &R::has_more, defaulted),
  };
};
extern template struct Record<minutes::records::MeetingsData>;

template <>
struct Codec<minutes::records::DeletedMeetingResult> : Record<minutes::records::DeletedMeetingResult> {
  using R = minutes::records::DeletedMeetingResult;
  static constexpr std::string_view name = "DeletedMeetingResult";
  static constexpr auto fields = Fields{field("meetingId", &R::meeting_id)};
};
extern template struct Record<minutes::records::DeletedMeetingResult>;

template <>
struct Codec<minutes::records::AbandonedMeetingResult> : Record<minutes::records::AbandonedMeetingResult> {
  using R = minutes::records::AbandonedMeetingResult;
  static constexpr std::string_view name = "AbandonedMeetingResult";
  static constexpr auto fields = Fields{field("meetingId", &R::meeting_id)};
};
extern template struct Record<minutes::records::AbandonedMeetingResult>;

template <>
struct Codec<minutes::records::MinutesMeetingContext> : Record<minutes::records::MinutesMeetingContext> {
  using R = minutes::records::MinutesMeetingContext;
  static constexpr std::string_view name = "MinutesMeetingContext";
  // The last value, `updatedAt`, is required, so the array form needs all eleven positions;
  // `defaulted` helps only where values go by key. `retryable` is required here, though the
  // artifact and its like treat it as optional input.
  static constexpr auto fields = Fields{
      field("workflowId", &R::workflow_id),
      field("meetingId", &R::meeting_id),
      field("contextVersion", &R::context_version),
      field("title", &R::title, defaulted),
      field("background", &R::background, defaulted),
      field("contentHash", &R::content_hash),
      field("status", &R::status),
      field("errorCode", &R::error_code, defaulted),
      field("retryable", &R::retryable),
      field("backgroundFilePath", &R::background_file_path, defaulted),
      field("updatedAt", &R::updated_at),
  };
};
extern template struct Record<minutes::records::MinutesMeetingContext>;

template <>
struct Codec<minutes::records::UpdateMeetingContextData> : Record<minutes::records::UpdateMeetingContextData> {
  using R = minutes::records::UpdateMeetingContextData;
  static constexpr std::string_view name = "UpdateMeetingContextData";
  static constexpr auto fields = Fields{field("meeting", &R::meeting)};
};
extern template struct Record<minutes::records::UpdateMeetingContextData>;

template <>
struct Codec<minutes::records::UpdateSpeakerOverridesData> : Record<minutes::records::UpdateSpeakerOverridesData> {
  using R = minutes::records::UpdateSpeakerOverridesData;
  static constexpr std::string_view name = "UpdateSpeakerOverridesData";
  static constexpr auto fields = Fields{field("meeting", &R::meeting)};
};
extern template struct Record<minutes::records::UpdateSpeakerOverridesData>;

template <>
struct Codec<minutes::records::MinutesMeetingDetailArtifact> : Record<minutes::records::MinutesMeetingDetailArtifact> {
  using R = minutes::records::MinutesMeetingDetailArtifact;
  static constexpr std::string_view name = "MinutesMeetingDetailArtifact";
  // `errorCode` and `content` are optional but not `defaulted`, so they may be null yet keep their
  // positions: the array form has to run to the sixth value.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      // Left out entirely while the artifact has no version: the front end offers no
      // regeneration then.
      field("artifactVersion", &R::artifact_version, defaulted | omit_when_absent),
      field("errorCode", &R::error_code),
      field("retryable", &R::retryable, defaulted),
      field("updatedAt", &R::updated_at),
      field("content", &R::content),
  };
};
extern template struct Record<minutes::records::MinutesMeetingDetailArtifact>;

template <>
struct Codec<minutes::records::MinutesMeetingDetailArtifacts> : Record<minutes::records::MinutesMeetingDetailArtifacts> {
  using R = minutes::records::MinutesMeetingDetailArtifacts;
  static constexpr std::string_view name = "MinutesMeetingDetailArtifacts";
  // The key `viewpoint_tree` keeps its underscore, unlike the camel-case keys of the other
  // records; respelling it to match would break reading and writing.
  static constexpr auto fields = Fields{
      field("transcript", &R::transcript),
      field("minutes", &R::minutes),
      field("chapters", &R::chapters),
      field("viewpoint_tree", &R::viewpoint_tree),
  };
};
extern template struct Record<minutes::records::MinutesMeetingDetailArtifacts>;

template <>
struct Codec<minutes::records::MinutesMeetingInsight> : Record<minutes::records::MinutesMeetingInsight> {
  using R = minutes::records::MinutesMeetingInsight;
  static constexpr std::string_view name = "MinutesMeetingInsight";
  // Only `status` is required: an object holding that key alone gives `stale` false and five empty
  // optionals, or rather empty values for every other member.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("markdown", &R::markdown, defaulted),
      field("sourceSummaryHash", &R::source_summary_hash, defaulted),
      field("currentSummaryHash", &R::current_summary_hash, defaulted),
      field("stale", &R::stale, defaulted),
      field("generatedAt", &R::generated_at, defaulted),
  };
};
extern template struct Record<minutes::records::MinutesMeetingInsight>;

template <>
struct Codec<minutes::records::MinutesLiveSummary> : Record<minutes::records::MinutesLiveSummary> {
  using R = minutes::records::MinutesLiveSummary;
  static constexpr std::string_view name = "MinutesLiveSummary";
  static constexpr auto fields = Fields{
      field("content", &R::content),
      field("updatedAt", &R::updated_at),
      field("sequence", &R::sequence),
  };
};
extern template struct Record<minutes::records::MinutesLiveSummary>;

template <>
struct Codec<minutes::records::MinutesMeetingDetailSummary> : Record<minutes::records::MinutesMeetingDetailSummary> {
  using R = minutes::records::MinutesMeetingDetailSummary;
  static constexpr std::string_view name = "MinutesMeetingDetailSummary";
  // The first fifteen positions are needed in the array form, because `durationMs` is not
  // `defaulted`; it may be null, and only `workflow` after it may be left off.
  static constexpr auto fields = Fields{
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("title", &R::title),
      field("titleSource", &R::title_source),
      field("titleUserEdited", &R::title_user_edited),
      field("status", &R::status),
      field("revision", &R::revision),
      field("sourceType", &R::source_type),
      field("ingestMode", &R::ingest_mode, defaulted),
      field("sourceLanguage", &R::source_language),
      field("initiatorName", &R::initiator_name),
      field("recordingStartedAt", &R::recording_started_at, defaulted),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("durationMs", &R::duration_ms),
      field("workflow", &R::workflow, defaulted),
  };
};
extern template struct Record<minutes::records::MinutesMeetingDetailSummary>;

template <>
struct Codec<minutes::records::MinutesMeetingDetailAudio> : Record<minutes::records::MinutesMeetingDetailAudio> {
  using R = minutes::records::MinutesMeetingDetailAudio;
  static constexpr std::string_view name = "MinutesMeetingDetailAudio";
  // Although `playable` is `defaulted`, the array form cannot skip it, since `status` is found by
  // coming second. Six values are needed, up to `finalizedAt`, and the last three may be left off.
  static constexpr auto fields = Fields{
      field("playable", &R::playable, defaulted),
      field("status", &R::status),
      field("durationMs", &R::duration_ms),
      field("byteLength", &R::byte_length),
      field("contentType", &R::content_type, defaulted),
      field("finalizedAt", &R::finalized_at),
      field("settlement", &R::settlement, defaulted),
      field("playback", &R::playback, defaulted),
      field("recoveryExpiresAt", &R::recovery_expires_at, defaulted),
  };
};
extern template struct Record<minutes::records::MinutesMeetingDetailAudio>;

template <>
struct Codec<minutes::records::MinutesMeetingDetail> : Record<minutes::records::MinutesMeetingDetail> {
  using R = minutes::records::MinutesMeetingDetail;
  static constexpr std::string_view name = "MinutesMeetingDetail";
  // `liveTranscript` is the only `defaulted` key, but two values follow it, so the array form
  // needs all eight positions.
  static constexpr auto fields = Fields{
      field("meeting", &R::meeting),
      field("context", &R::context),
      field("speakerOverrides", &R::speaker_overrides),
      field("audio", &R::audio),
      field("liveSummary", &R::live_summary),
      field("liveTranscript", &R::live_transcript, defaulted),
      field("insight", &R::insight),
      field("artifacts", &R::artifacts),
  };
};
extern template struct Record<minutes::records::MinutesMeetingDetail>;

}  // namespace base::json
