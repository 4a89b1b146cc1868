// The tools an agent runs and the code changes it made, as timeline items show them: a tool call
// with its input, output and approval, and a diff with its counts, files and where the full diff
// is kept. Every key is always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// Describes an agent's tool call and a code change as plain records, each with a codec that maps
// its members to JSON keys. The two roots are TimelineToolCall, which nests an approval and a
// status, and TimelineDiff, which nests a summary, a list of files and a reference to the full
// diff. Most members are optional, because a call or a diff may be known only in part. The structs
// do no checking and derive nothing from each other, so whoever fills them keeps related members
// consistent.
enum class TimelineToolCallStatus { InProgress, Completed, Failed };

// The approved member has three states: empty while undecided, true when granted, false when
// refused. Testing the optional itself only asks whether a decision exists, so a refusal passes
// that test too; read the contained value for the answer.
struct TimelineToolApproval {
  std::string id;
  // Absent while no decision has been given.
  std::optional<bool> approved;
  std::optional<std::string> reason;
};

struct TimelineToolCall {
  std::optional<std::string> tool_call_id;
  std::optional<std::string> conversation_id;
  std::string name;
  std::optional<std::string> display_name;
  std::optional<std::string> title;
  // Input, output and error are kept as raw JSON values, so their shape may differ from tool to
  // tool; check the type of a value before reading into it.
  std::optional<base::json::Value> input;
  std::optional<base::json::Value> output;
  std::optional<base::json::Value> error;
  // A call counts as running until this is set. The state below is a separate free string, and
  // changing one does not update the other.
  TimelineToolCallStatus status = TimelineToolCallStatus::InProgress;
  std::optional<std::string> state;
  std::optional<TimelineToolApproval> approval;
  std::optional<std::string> assignee;
  std::optional<base::json::Value> metadata;
  std::optional<base::json::Value> summary;
  std::optional<base::json::Value> ref;
};

// Counts over a whole change; "files" here is a count, beside the diff's list of files.
struct TimelineDiffSummary {
  // An empty count means unknown and is not the same as 0, so avoid turning it into zero when
  // showing totals. No count here is computed from the others.
  std::optional<std::uint64_t> files;
  std::optional<std::uint64_t> detailed_files;
  std::optional<std::uint64_t> remaining_files;
  std::optional<std::uint64_t> too_large_files;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> deleted;
  std::optional<bool> truncated;
  std::optional<bool> patch_omitted;
};

struct TimelineDiffFile {
  std::string path;
  std::optional<std::string> old_path;
  std::optional<std::string> status;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> deleted;
  std::optional<std::uint64_t> size_bytes;
  // An empty patch does not by itself say why there is no text; patch_omitted and truncated carry
  // that, and being optional they may be unset as well as false.
  std::optional<std::string> patch;
  std::optional<bool> patch_omitted;
  std::optional<bool> truncated;
};

// Where the full diff can be fetched from the workspace bridge.
struct TimelineDiffRef {
  // Both members are strings, so a positional initialiser must keep the order of path first, then
  // bridge.
  std::string diff_path;
  std::string bridge_id;
};

// The parts are independent: an empty files list does not prove that nothing changed, since the
// summary may still give counts and ref or raw_diff may still lead to the text.
struct TimelineDiff {
  std::optional<TimelineDiffSummary> summary;
  std::vector<TimelineDiffFile> files;
  std::optional<TimelineDiffRef> ref;
  std::optional<std::string> raw_diff;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::TimelineToolCallStatus> : UnitEnum<matrix_core::TimelineToolCallStatus> {
  using E = matrix_core::TimelineToolCallStatus;
  static constexpr std::string_view name = "TimelineToolCallStatus";
  // Each text is paired with its enumerator explicitly, unlike the position-matched texts of a
  // tagged enum. Note the spelling "inprogress" without an underscore, where AgentTurnStatus uses
  // "in_progress"; the two are not interchangeable.
  static constexpr std::array texts = {text(E::InProgress, "inprogress"),
                                       text(E::Completed, "completed"), text(E::Failed, "failed")};
};
extern template struct UnitEnum<matrix_core::TimelineToolCallStatus>;

template <>
struct Codec<matrix_core::TimelineToolApproval> : Record<matrix_core::TimelineToolApproval> {
  using R = matrix_core::TimelineToolApproval;
  static constexpr std::string_view name = "TimelineToolApproval";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("approved", &R::approved),
      field("reason", &R::reason),
  };
};
extern template struct Record<matrix_core::TimelineToolApproval>;

template <>
struct Codec<matrix_core::TimelineToolCall> : Record<matrix_core::TimelineToolCall> {
  using R = matrix_core::TimelineToolCall;
  static constexpr std::string_view name = "TimelineToolCall";
  // Both "status" and "state" are written: the first holds one of the three fixed texts, the
  // second whatever string was given.
  static constexpr auto fields = Fields{
      field("toolCallId", &R::tool_call_id),
      field("conversationId", &R::conversation_id),
      field("name", &R::name),
      field("displayName", &R::display_name),
      field("title", &R::title),
      field("input", &R::input),
      field("output", &R::output),
      field("error", &R::error),
      field("status", &R::status),
      field("state", &R::state),
      field("approval", &R::approval),
      field("assignee", &R::assignee),
      field("metadata", &R::metadata),
      field("summary", &R::summary),
      field("ref", &R::ref),
  };
};
extern template struct Record<matrix_core::TimelineToolCall>;

template <>
struct Codec<matrix_core::TimelineDiffSummary> : Record<matrix_core::TimelineDiffSummary> {
  using R = matrix_core::TimelineDiffSummary;
  static constexpr std::string_view name = "TimelineDiffSummary";
  static constexpr auto fields = Fields{
      field("files", &R::files),
      field("detailedFiles", &R::detailed_files),
      field("remainingFiles", &R::remaining_files),
      field("tooLargeFiles", &R::too_large_files),
      field("added", &R::added),
      field("deleted", &R::deleted),
      field("truncated", &R::truncated),
      field("patchOmitted", &R::patch_omitted),
  };
};
extern template struct Record<matrix_core::TimelineDiffSummary>;

template <>
struct Codec<matrix_core::TimelineDiffFile> : Record<matrix_core::TimelineDiffFile> {
  using R = matrix_core::TimelineDiffFile;
  static constexpr std::string_view name = "TimelineDiffFile";
  static constexpr auto fields = Fields{
      field("path", &R::path),           field("oldPath", &R::old_path),
      field("status", &R::status),       field("added", &R::added),
      field("deleted", &R::deleted),     field("sizeBytes", &R::size_bytes),
      field("patch", &R::patch),         field("patchOmitted", &R::patch_omitted),
      field("truncated", &R::truncated),
  };
};
extern template struct Record<matrix_core::TimelineDiffFile>;

template <>
struct Codec<matrix_core::TimelineDiffRef> : Record<matrix_core::TimelineDiffRef> {
  using R = matrix_core::TimelineDiffRef;
  static constexpr std::string_view name = "TimelineDiffRef";
  static constexpr auto fields =
      Fields{field("diffPath", &R::diff_path), field("bridgeId", &R::bridge_id)};
};
extern template struct Record<matrix_core::TimelineDiffRef>;

template <>
struct Codec<matrix_core::TimelineDiff> : Record<matrix_core::TimelineDiff> {
  using R = matrix_core::TimelineDiff;
  static constexpr std::string_view name = "TimelineDiff";
  // The key "files" occurs at two levels with different types: with a summary count of 12,
  // "summary.files" is the number 12, while "files" is an array that may hold fewer entries.
  static constexpr auto fields = Fields{
      field("summary", &R::summary),
      field("files", &R::files),
      field("ref", &R::ref),
      field("rawDiff", &R::raw_diff),
  };
};
extern template struct Record<matrix_core::TimelineDiff>;

}  // namespace base::json
