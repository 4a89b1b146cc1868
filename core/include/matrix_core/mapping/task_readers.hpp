// Readers of task references, agent sessions, task lists, reply suggestions, the two workspace
// prompts and the markdown HTML flag; and the acknowledgement candidates of an item (its confirmed
// "👀" reactions). Content that breaks a rule is ignored whole.
#pragma once

#include <optional>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/agent_run.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::mapping {

using base::json::Value;

std::optional<TaskReferenceDto> task_reference_from_content(const Value* content);
std::optional<TimelineAgentSession> agent_session_from_content(const Value* content);
std::optional<TimelineTasks> tasks_from_content(const Value* content);
// The content only deletes tasks (every element's action is "delete").
bool tasks_only_delete(const Value* content);
std::optional<TimelineSuggestions> suggestions_from_content(const Value* content);
std::optional<TimelineWorkspaceBindingPrompt> workspace_binding_prompt_from_content(
    const Value* content);
std::optional<TimelineWorkspaceAssistantInvitePrompt>
workspace_assistant_invite_prompt_from_content(const Value* content);
std::optional<bool> markdown_html_from_content(const Value* content);
std::vector<AgentAckCandidate> agent_ack_reaction_candidates(const mxc::ui::TimelineItem& item);

}  // namespace matrix_core::mapping
