/*
 * Reads what agents attach to events (tool calls, reasoning, process streams, diffs, file
 * references) from JSON into timeline DTOs. Each content reader first locates its own "tamsi."
 * object, then checks the members it cannot do without and returns nullopt if one is missing.
 * Optional members are copied as read and may stay unset. The readers keep no state and only look
 * at the JSON they are given.
 */
#include "matrix_core/mapping/agent_readers.hpp"

#include <algorithm>
#include <limits>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping {

// Only the id is required. An unset "approved" is passed on as unset, which keeps an undecided
// approval apart from a refused one.
std::optional<TimelineToolApproval> tool_approval_from_json(const Value& approval) {
  auto id = text_member(&approval, "id");
  if (!id) return std::nullopt;
  return TimelineToolApproval{std::move(*id), flag_member(&approval, "approved"),
                              text_member(&approval, "reason")};
}

// Name and a known status are required; the rest is optional.
std::optional<TimelineToolCall> tool_call_from_content(const Value* content) {
  // The effective content is kept in a variable because two keys are read from it: the call itself
  // and, at the end, the assignee.
  const Value* effective = effective_content(content);
  const Value* call = top_level_key_object(effective, "tamsi.tool_call");
  if (!call) return std::nullopt;
  TimelineToolCall out;
  auto name = text_member(call, "name");
  if (!name) return std::nullopt;
  out.name = std::move(*name);
  const Value* status = member(call, "status");
  if (string_equals(status, "inprogress")) {
    out.status = TimelineToolCallStatus::InProgress;
  } else if (string_equals(status, "completed")) {
    out.status = TimelineToolCallStatus::Completed;
  } else if (string_equals(status, "failed")) {
    out.status = TimelineToolCallStatus::Failed;
  } else {
    // There is no fallback status: a missing or unknown word, even "in_progress" with an
    // underscore, drops the call.
    return std::nullopt;
  }
  out.tool_call_id = text_member(call, "tool_call_id");
  out.conversation_id = text_member(call, "conversation_id");
  out.display_name = text_member(call, "displayName");
  out.title = text_member(call, "title");
  out.state = text_member(call, "state");
  // These members have no fixed shape, so they are carried as JSON values instead of being read as
  // text.
  out.input = json_value(member(call, "input"));
  out.output = json_value(member(call, "output"));
  out.error = json_value(member(call, "error"));
  out.metadata = json_value(member(call, "metadata"));
  out.summary = json_value(member(call, "summary"));
  out.ref = json_value(member(call, "ref"));
  // An approval without an id leaves the field unset but does not drop the tool call.
  if (const Value* a = member(call, "approval"); a && a->is_object()) {
    out.approval = tool_approval_from_json(*a);
  }
  // The assignee stands beside the call in the content, not inside it.
  out.assignee = text_member(effective, "tamsi.initial_human_sender");
  return out;
}

// None of the members is required, so the result may have all its fields unset.
std::optional<TimelineReasoning> reasoning_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.reasoning");
  if (!r) return std::nullopt;
  TimelineReasoning out;
  out.duration_ms = unsigned_member(r, "duration_ms");
  out.streaming = flag_member(r, "streaming");
  out.empty = flag_member(r, "empty");
  if (const Value* ref = member(r, "ref"); ref && ref->is_object()) {
    auto path = text_member(ref, "reasoningPath");
    auto bridge = identifier_member(ref, "bridgeId");
    // A reference needs both path and bridge to be usable; with one missing it is left out and the
    // reasoning stays.
    if (path && bridge) out.ref = TimelineReasoningRef{std::move(*path), std::move(*bridge)};
  }
  return out;
}

// The presence of this result is what is_process_sse_event tests, so a stricter rule here also
// changes which events that function accepts.
std::optional<TimelineProcessSse> process_sse_from_content(const Value* content) {
  const Value* s = effective_key_object(content, "tamsi.sse");
  // Other kinds may use the same key, so the kind is checked before anything else is read.
  if (!s || !string_equals(member(s, "kind"), "agent-process")) return std::nullopt;
  auto process = text_member(s, "processId");
  if (!process) return std::nullopt;
  TimelineProcessSse out;
  out.process_id = std::move(*process);
  out.bridge_id = identifier_member(s, "bridgeId");
  out.streaming = flag_member(s, "streaming");
  out.has_process_content = flag_member(s, "hasProcessContent");
  out.has_response_content = flag_member(s, "hasResponseContent");
  return out;
}

// All three ids are needed to point at a process, so a partial reference is refused as a whole.
std::optional<TimelineProcessRef> process_ref_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.process_ref");
  if (!r) return std::nullopt;
  auto bridge = identifier_member(r, "bridgeId");
  auto process = text_member(r, "processId");
  auto event = text_member(r, "eventId");
  if (!bridge || !process || !event) return std::nullopt;
  return TimelineProcessRef{std::move(bridge), std::move(*process), std::move(*event)};
}

// Only the path is required. The counts stay unset when absent, which differs from a count of 0.
std::optional<TimelineDiffFile> diff_file_from_json(const Value& file) {
  if (!file.is_object()) return std::nullopt;
  auto path = text_member(&file, "path");
  if (!path) return std::nullopt;
  TimelineDiffFile out;
  out.path = std::move(*path);
  out.old_path = text_member(&file, "oldPath");
  out.status = text_member(&file, "status");
  out.patch = text_member(&file, "patch");
  out.added = unsigned_member(&file, "added");
  out.deleted = unsigned_member(&file, "deleted");
  out.size_bytes = unsigned_member(&file, "sizeBytes");
  out.patch_omitted = flag_member(&file, "patchOmitted");
  out.truncated = flag_member(&file, "truncated");
  return out;
}

// A diff can come as a summary, a list of files, a reference, raw text or a mix of these, and one
// usable part is enough.
std::optional<TimelineDiff> diff_from_content(const Value* content) {
  const Value* d = effective_key_object(content, "tamsi.diff");
  if (!d) return std::nullopt;
  TimelineDiff out;
  if (const Value* s = member(d, "summary"); s && s->is_object()) {
    TimelineDiffSummary summary;
    summary.files = unsigned_member(s, "files");
    summary.detailed_files = unsigned_member(s, "detailedFiles");
    summary.remaining_files = unsigned_member(s, "remainingFiles");
    summary.too_large_files = unsigned_member(s, "tooLargeFiles");
    summary.added = unsigned_member(s, "added");
    summary.deleted = unsigned_member(s, "deleted");
    summary.truncated = flag_member(s, "truncated");
    summary.patch_omitted = flag_member(s, "patchOmitted");
    out.summary = summary;
  }
  if (const Value* files = member(d, "files"); files && files->as_array()) {
    for (const Value& f : *files->as_array()) {
      // Unreadable files are skipped one by one, so the list can be shorter than the counts in the
      // summary suggest.
      if (auto file = diff_file_from_json(f)) out.files.push_back(std::move(*file));
    }
  }
  if (const Value* ref = member(d, "ref"); ref && ref->is_object()) {
    auto path = text_member(ref, "diffPath");
    auto bridge = identifier_member(ref, "bridgeId");
    if (path && bridge) out.ref = TimelineDiffRef{std::move(*path), std::move(*bridge)};
  }
  // The presence of "diff" decides, not its value: if it is there but is not usable text,
  // "rawDiff" is not tried.
  if (has_key(d, "diff")) {
    out.raw_diff = text_member(d, "diff");
  } else {
    out.raw_diff = text_member(d, "rawDiff");
  }
  // An object with only "files": [] ends here as no diff. An empty "summary" object does count,
  // since it sets out.summary.
  if (!out.summary && out.files.empty() && !out.ref && !out.raw_diff) return std::nullopt;
  return out;
}

std::optional<FileReferenceDto> file_reference_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.file_reference");
  if (!r) return std::nullopt;
  auto path = text_member(r, "path");
  if (!path) return std::nullopt;
  FileReferenceDto out;
  out.path = std::move(*path);
  const Value* kind = member(r, "kind");
  // A kind that is missing or not a string leaves the DTO's default in place, and "file" does the
  // same. Any other word except "directory" drops the reference.
  if (kind && kind->as_string()) {
    if (*kind->as_string() == "directory") {
      out.kind = FileReferenceKind::Directory;
    } else if (*kind->as_string() != "file") {
      return std::nullopt;
    }
  }
  out.workspace_id = text_member(r, "workspaceId");
  out.workspace_name = text_member(r, "workspaceName");
  out.execution_environment_id = text_member(r, "executionEnvironmentId");
  out.conversation_id = text_member(r, "conversationId");
  return out;
}

}  // namespace matrix_core::mapping
