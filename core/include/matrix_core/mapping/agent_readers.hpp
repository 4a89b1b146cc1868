// Readers of what agents and bridges attach to their messages: tool calls, reasoning, process
// streams and references, diffs, file references (from any sender), token usage, context
// compactions and errors; the process-stream and acknowledgement tests of single events; the
// sorted reaction list of an item. Each reader gives its record or none and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::mapping {

using base::json::Value;

// Readers of a message's content (as raw_event_content gives it).
std::optional<TimelineToolCall> tool_call_from_content(const Value* content);
std::optional<TimelineToolApproval> tool_approval_from_json(const Value& approval);
std::optional<TimelineReasoning> reasoning_from_content(const Value* content);
std::optional<TimelineProcessSse> process_sse_from_content(const Value* content);
std::optional<TimelineProcessRef> process_ref_from_content(const Value* content);
std::optional<TimelineDiff> diff_from_content(const Value* content);
std::optional<TimelineDiffFile> diff_file_from_json(const Value& file);
std::optional<FileReferenceDto> file_reference_from_content(const Value* content);

// Read from the top level of the content, not from an edit's new content.
std::optional<TimelineTokenUsage> token_usage_from_content(const Value* content);
std::optional<TimelineAgentActivity> compaction_activity_from_content(const Value* content);
std::optional<TimelineAgentError> agent_error_from_content(const Value* content);

// A token count: a non-negative integer below 2^53. None when missing; `invalid` is set when the
// member is there but breaks the rule.
std::optional<std::uint64_t> token_count_member(const Value& object, std::string_view key,
                                                bool& invalid);
std::optional<std::string> activity_error_text(const Value& object, bool& invalid);

// Whether the event is an agent's process-stream message (its own content, no edit applied).
bool is_process_sse_event(std::string_view sender, const Value* raw_event,
                          const trust::SenderTrustPolicy& policy);

struct AgentAckCandidate {
  std::string event_id;
  std::string reaction_event_id;
  std::string user_id;
};
bool is_agent_ack_reaction(const Value& reaction_event, const AgentAckCandidate& candidate,
                           const trust::SenderTrustPolicy& policy);

// The item's reaction groups, largest first, equal counts by key bytes. The own user's reaction,
// sent or being sent, sets hasOwnReaction.
std::vector<TimelineReaction> reactions_from_event(const mxc::ui::EventItem& item,
                                                   std::string_view own_user_id);

}  // namespace matrix_core::mapping
