#include "matrix_core/mapping/agent_readers.hpp"

#include <algorithm>
#include <limits>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping {

namespace {

constexpr std::uint64_t kTokenLimit = 9007199254740992ULL;

}  // namespace

std::optional<TimelineToolApproval> tool_approval_from_json(const Value& approval) {
  auto id = text_member(&approval, "id");
  if (!id) return std::nullopt;
  return TimelineToolApproval{std::move(*id), flag_member(&approval, "approved"),
                              text_member(&approval, "reason")};
}

std::optional<TimelineToolCall> tool_call_from_content(const Value* content) {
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
    return std::nullopt;
  }
  out.tool_call_id = text_member(call, "tool_call_id");
  out.conversation_id = text_member(call, "conversation_id");
  out.display_name = text_member(call, "displayName");
  out.title = text_member(call, "title");
  out.state = text_member(call, "state");
  out.input = json_value(member(call, "input"));
  out.output = json_value(member(call, "output"));
  out.error = json_value(member(call, "error"));
  out.metadata = json_value(member(call, "metadata"));
  out.summary = json_value(member(call, "summary"));
  out.ref = json_value(member(call, "ref"));
  if (const Value* a = member(call, "approval"); a && a->is_object()) {
    out.approval = tool_approval_from_json(*a);
  }
  out.assignee = text_member(effective, "tamsi.initial_human_sender");
  return out;
}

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
    if (path && bridge) out.ref = TimelineReasoningRef{std::move(*path), std::move(*bridge)};
  }
  return out;
}

std::optional<TimelineProcessSse> process_sse_from_content(const Value* content) {
  const Value* s = effective_key_object(content, "tamsi.sse");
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

std::optional<TimelineProcessRef> process_ref_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.process_ref");
  if (!r) return std::nullopt;
  auto bridge = identifier_member(r, "bridgeId");
  auto process = text_member(r, "processId");
  auto event = text_member(r, "eventId");
  if (!bridge || !process || !event) return std::nullopt;
  return TimelineProcessRef{std::move(bridge), std::move(*process), std::move(*event)};
}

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
      if (auto file = diff_file_from_json(f)) out.files.push_back(std::move(*file));
    }
  }
  if (const Value* ref = member(d, "ref"); ref && ref->is_object()) {
    auto path = text_member(ref, "diffPath");
    auto bridge = identifier_member(ref, "bridgeId");
    if (path && bridge) out.ref = TimelineDiffRef{std::move(*path), std::move(*bridge)};
  }
  if (has_key(d, "diff")) {
    out.raw_diff = text_member(d, "diff");
  } else {
    out.raw_diff = text_member(d, "rawDiff");
  }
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

std::optional<std::uint64_t> token_count_member(const Value& object, std::string_view key,
                                                bool& invalid) {
  const Value* v = object.find(key);
  if (!v) return std::nullopt;
  if (!v->as_u64() || *v->as_u64() >= kTokenLimit) {
    invalid = true;
    return std::nullopt;
  }
  return *v->as_u64();
}

std::optional<std::string> activity_error_text(const Value& object, bool& invalid) {
  const Value* v = object.find("error");
  if (!v) return std::nullopt;
  auto text = json_string(v);
  if (!text) invalid = true;
  return text;
}

namespace {

// A present "last" or "total": nullopt with `invalid` set when it breaks a rule.
std::optional<TimelineTokenCounts> token_counts(const Value& counts, bool& invalid) {
  if (!counts.is_object()) {
    invalid = true;
    return std::nullopt;
  }
  bool bad = false;
  auto in = token_count_member(counts, "input_tokens", bad);
  auto out = token_count_member(counts, "output_tokens", bad);
  auto total = token_count_member(counts, "total_tokens", bad);
  if (bad || !in || !out) {
    invalid = true;
    return std::nullopt;
  }
  if (!total) {
    if (*in + *out >= kTokenLimit) {
      invalid = true;
      return std::nullopt;
    }
    total = *in + *out;
  }
  return TimelineTokenCounts{*in, *out, *total};
}

}  // namespace

std::optional<TimelineTokenUsage> token_usage_from_content(const Value* content) {
  const Value* u = top_level_key_object(content, "tamsi.token_usage");
  if (!u) return std::nullopt;
  TimelineTokenUsage out;
  if (const Value* c = u->find("context"); c && c->is_object()) {
    bool bad = false;
    auto used = token_count_member(*c, "used_tokens", bad);
    auto window = token_count_member(*c, "window_tokens", bad);
    if (!bad && used && window && *window >= 1) out.context = TimelineTokenContext{*used, *window};
  }
  bool invalid = false;
  if (const Value* last = u->find("last")) out.last = token_counts(*last, invalid);
  if (const Value* total = u->find("total")) out.total = token_counts(*total, invalid);
  if (invalid || (!out.last && !out.total)) return std::nullopt;
  return out;
}

std::optional<TimelineAgentActivity> compaction_activity_from_content(const Value* content) {
  const Value* a = member(content, "tamsi.agent_activity");
  if (!a || !a->as_object() || a->as_object()->empty()) return std::nullopt;
  auto kind = json_text(a->find("kind"));
  auto phase = json_text(a->find("phase"));
  if (!kind || !phase) return std::nullopt;
  TimelineAgentActivity out;
  if (const Value* id = a->find("activityId")) {
    out.activity_id = json_string(id);
    if (!out.activity_id) return std::nullopt;
  }
  if (const Value* s = a->find("status"); s && s->as_string()) {
    if (*s->as_string() == "completed") {
      out.status = AgentActivityStatus::Completed;
    } else if (*s->as_string() == "failed") {
      out.status = AgentActivityStatus::Failed;
    } else {
      return std::nullopt;
    }
  }
  if (const Value* t = a->find("trigger"); t && t->as_string()) {
    if (*t->as_string() == "manual") {
      out.trigger = AgentActivityTrigger::Manual;
    } else if (*t->as_string() == "auto") {
      out.trigger = AgentActivityTrigger::Auto;
    } else {
      return std::nullopt;
    }
  }
  if (*kind != "compact") return std::nullopt;
  bool end = *phase == "end";
  if (end ? !out.status : (*phase != "start" || out.status)) return std::nullopt;
  out.phase = end ? AgentActivityPhase::End : AgentActivityPhase::Start;
  static constexpr std::string_view kEndKeys[] = {"kind",       "phase",      "activityId",
                                                  "status",     "trigger",    "preTokens",
                                                  "postTokens", "durationMs", "error"};
  static constexpr std::string_view kStartKeys[] = {"kind", "phase", "activityId", "trigger"};
  for (const auto& m : *a->as_object()) {
    auto allowed = [&](auto& list) {
      return std::find(std::begin(list), std::end(list), m.key) != std::end(list);
    };
    if (end ? !allowed(kEndKeys) : !allowed(kStartKeys)) return std::nullopt;
  }
  bool invalid = false;
  out.pre_tokens = token_count_member(*a, "preTokens", invalid);
  out.post_tokens = token_count_member(*a, "postTokens", invalid);
  out.duration_ms = token_count_member(*a, "durationMs", invalid);
  out.error = activity_error_text(*a, invalid);
  if (invalid) return std::nullopt;
  return out;
}

std::optional<TimelineAgentError> agent_error_from_content(const Value* content) {
  const Value* e = effective_key_object(content, "tamsi.agent_error");
  if (!e) return std::nullopt;
  auto code = text_member(e, "code");
  auto message = text_member(e, "message");
  if (!code || !message) return std::nullopt;
  return TimelineAgentError{std::move(*code), std::move(*message), text_member(e, "details")};
}

bool is_process_sse_event(std::string_view sender, const Value* raw_event,
                          const trust::SenderTrustPolicy& policy) {
  if (sender.empty() || policy.classify(sender) != trust::SenderTrustClass::TrustedAgent) {
    return false;
  }
  const Value* content = member(raw_event, "content");
  if (!content) return false;
  return process_sse_from_content(content).has_value();
}

bool is_agent_ack_reaction(const Value& event, const AgentAckCandidate& candidate,
                           const trust::SenderTrustPolicy& policy) {
  if (!string_equals(event.find("type"), "m.reaction")) return false;
  if (!string_equals(event.find("sender"), candidate.user_id)) return false;
  if (policy.classify(candidate.user_id) != trust::SenderTrustClass::TrustedAgent) return false;
  const Value* content = event.find("content");
  if (!top_level_key_object(content, "tamsi.agent_ack")) return false;
  const Value* rel = top_level_key_object(content, "m.relates_to");
  return string_equals(member(rel, "rel_type"), "m.annotation") &&
         string_equals(member(rel, "event_id"), candidate.event_id) &&
         string_equals(member(rel, "key"), "\xF0\x9F\x91\x80");
}

std::vector<TimelineReaction> reactions_from_event(const mxc::ui::EventItem& item,
                                                   std::string_view own_user_id) {
  using mxc::ui::ContentKind;
  std::vector<TimelineReaction> out;
  bool message_like = item.kind == ContentKind::Message || item.kind == ContentKind::Sticker ||
                      item.kind == ContentKind::Poll || item.kind == ContentKind::Redacted ||
                      item.kind == ContentKind::UnableToDecrypt;
  if (!message_like) return out;
  for (const auto& group : item.reactions) {
    TimelineReaction r;
    r.key = group.key;
    r.count = to_count32(group.senders.size());
    for (const auto& s : group.senders) {
      r.sender_ids.push_back(s.sender);
      if (s.sender == own_user_id) r.has_own_reaction = true;
    }
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TimelineReaction& a, const TimelineReaction& b) {
                     if (a.count != b.count) return a.count > b.count;
                     return a.key < b.key;
                   });
  return out;
}

}  // namespace matrix_core::mapping
