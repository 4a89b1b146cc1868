/*
 * Reads the app's custom content blocks from a message into typed values, one reader per block.
 * Most readers find their block through effective_key_object and return nothing when a required
 * field is absent or has the wrong form. List readers are more lenient: they drop unusable entries
 * and give up when none remain. The last function works on a timeline item's reactions instead of
 * its content.
 */
#include "matrix_core/mapping/task_readers.hpp"

#include "base/text/text.hpp"
#include "matrix_core/dto/bot_card.hpp"
#include "matrix_core/dto/references.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping {

// The slug falls back to the id, and the title to the slug, so a block holding just an id of "T-7"
// gives "T-7" for both.
std::optional<TaskReferenceDto> task_reference_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.task_reference");
  if (!r) return std::nullopt;
  auto slug = text_member(r, "slug");
  if (!slug) slug = text_member(r, "id");
  if (!slug) return std::nullopt;
  auto title = text_member(r, "title");
  return TaskReferenceDto{*slug, title ? *title : *slug, text_member(r, "status"),
                          text_member(r, "sourceType")};
}

// The provider picks one of three result shapes, and each shape needs its full set of ids. An
// unknown provider or agent type gives no session rather than a partial one.
std::optional<TimelineAgentSession> agent_session_from_content(const Value* content) {
  const Value* s = effective_key_object(content, "tamsi.agent_session");
  if (!s) return std::nullopt;
  auto provider = json_text(s->find("provider"));
  if (!provider) return std::nullopt;
  if (*provider == "wexel-workspace" || *provider == "tovra-workspace") {
    auto conversation = text_member(s, "conversationId");
    if (!conversation) return std::nullopt;
    return agent_session::WorkspaceAgent{std::string(*provider), std::move(*conversation)};
  }
  if (*provider != "coding-agent") return std::nullopt;
  const Value* type = s->find("agentType");
  bool claude = false;
  // A missing agentType is read as the codex form; one that is present must be "claude" or
  // "codex".
  if (type) {
    if (string_equals(type, "claude")) {
      claude = true;
    } else if (!string_equals(type, "codex")) {
      return std::nullopt;
    }
  }
  if (claude) {
    // Ids belonging to the other form make the block ambiguous, so finding either of them rejects
    // it. The thread form below applies the same rule in reverse.
    if (s->find("threadId") || s->find("turnId")) return std::nullopt;
    auto session = text_member(s, "sessionId");
    auto message = text_member(s, "messageId");
    if (!session || !message) return std::nullopt;
    return agent_session::CodingAgentMessage{"coding-agent", "claude", std::move(*session),
                                             std::move(*message)};
  }
  if (s->find("sessionId") || s->find("messageId")) return std::nullopt;
  auto thread = text_member(s, "threadId");
  auto turn = text_member(s, "turnId");
  if (!thread || !turn) return std::nullopt;
  return agent_session::CodingAgentThread{"coding-agent", std::move(*thread), std::move(*turn)};
}

// Entries that are not objects, have another action or lack a slug are skipped without affecting
// the rest. A "delete" entry is among those skipped, which is why tasks_only_delete exists as a
// separate test.
std::optional<TimelineTasks> tasks_from_content(const Value* content) {
  const Value* t = effective_key_object(content, "tamsi.tasks");
  const Value* list = member(t, "tasks");
  if (!list || !list->as_array()) return std::nullopt;
  TimelineTasks out;
  for (const Value& e : *list->as_array()) {
    if (!e.is_object()) continue;
    auto action = json_text(e.find("action"));
    if (!action) continue;
    TimelineTaskChange change;
    if (*action == "create") {
      change.action = TimelineTaskAction::Create;
    } else if (*action == "update") {
      change.action = TimelineTaskAction::Update;
    } else if (*action == "completed") {
      change.action = TimelineTaskAction::Completed;
    } else {
      continue;
    }
    auto slug = text_member(&e, "slug");
    if (!slug) continue;
    auto title = text_member(&e, "title");
    // The title must be set before the next line, which moves the slug away.
    change.title = title ? *title : *slug;
    change.slug = std::move(*slug);
    change.status = text_member(&e, "status").value_or("");
    out.tasks.push_back(std::move(change));
  }
  if (out.tasks.empty()) return std::nullopt;
  return out;
}

// True for a non-empty list in which every entry is a delete. Two deletes give true; a delete
// beside an update without a slug gives false, although tasks_from_content finds nothing usable
// there either.
bool tasks_only_delete(const Value* content) {
  if (tasks_from_content(content)) return false;
  const Value* list = member(effective_key_object(content, "tamsi.tasks"), "tasks");
  if (!list || !list->as_array() || list->as_array()->empty()) return false;
  for (const Value& e : *list->as_array()) {
    if (!string_equals(member(&e, "action"), "delete")) return false;
  }
  return true;
}

std::optional<TimelineSuggestions> suggestions_from_content(const Value* content) {
  const Value* effective = effective_content(content);
  const Value* s = top_level_key_object(effective, "tamsi.suggestions");
  if (!s) return std::nullopt;
  auto for_event = text_member(s, "for_event_id");
  // The human sender sits beside the suggestions block in the effective content, not inside it.
  auto human = text_member(effective, "tamsi.initial_human_sender");
  const Value* items = s->find("items");
  if (!for_event || !human || !items || !items->as_array()) return std::nullopt;
  std::size_t n = items->as_array()->size();
  // The limit applies to the raw list, before unusable entries are dropped: four items reject the
  // block even if one of them would have been skipped.
  if (n < 1 || n > 3) return std::nullopt;
  TimelineSuggestions out{std::move(*for_event), std::move(*human), {}};
  for (const Value& item : *items->as_array()) {
    auto action = text_member(&item, "action");
    // Length is counted in Unicode scalars, not bytes, so 40 accented letters still fit. A longer
    // action is dropped and its neighbours stay.
    if (action && base::text::scalar_count(*action) <= 40)
      out.items.push_back({std::move(*action)});
  }
  if (out.items.empty()) return std::nullopt;
  return out;
}

namespace {

// With all_four false just the first two names are accepted. The binding prompt allows all four,
// the assistant invite prompt the two.
std::optional<WorkspaceSourceType> source_type(const Value* v, bool all_four) {
  if (string_equals(v, "wexel")) return WorkspaceSourceType::Wexel;
  if (string_equals(v, "tovra")) return WorkspaceSourceType::Tovra;
  if (all_four && string_equals(v, "tamsi")) return WorkspaceSourceType::Tamsi;
  if (all_four && string_equals(v, "coding")) return WorkspaceSourceType::Coding;
  return std::nullopt;
}

}  // namespace

std::optional<TimelineWorkspaceBindingPrompt> workspace_binding_prompt_from_content(
    const Value* content) {
  const Value* p = effective_key_object(content, "tamsi.workspace_binding_prompt");
  auto type = source_type(member(p, "source_type"), true);
  if (!type) return std::nullopt;
  return TimelineWorkspaceBindingPrompt{*type};
}

std::optional<TimelineWorkspaceAssistantInvitePrompt>
workspace_assistant_invite_prompt_from_content(const Value* content) {
  const Value* p = effective_key_object(content, "tamsi.workspace_assistant_invite_prompt");
  auto type = source_type(member(p, "source_type"), false);
  if (!type) return std::nullopt;
  auto workspace = text_member(p, "workspace_id");
  if (!workspace) return std::nullopt;
  // Walks by whole characters rather than bytes, so white space encoded in several bytes is
  // recognised too. One such character anywhere, as in "a b", refuses the prompt.
  for (std::size_t i = 0; i < workspace->size();) {
    TextChar c = text_char_at(*workspace, i);
    if (c.white_space) return std::nullopt;
    i += c.length;
  }
  return TimelineWorkspaceAssistantInvitePrompt{*type, std::move(*workspace),
                                                text_member(p, "requester_user_id")};
}

std::optional<bool> markdown_html_from_content(const Value* content) {
  return flag_member(effective_key_object(content, "tamsi.markdown"), "html");
}

// Yields one candidate for each matching sender that has a reaction event id, paired with the id
// of the event reacted to. Items without a known event id, or that are not message-like, yield
// none.
std::vector<AgentAckCandidate> agent_ack_reaction_candidates(const mxc::ui::TimelineItem& item) {
  std::vector<AgentAckCandidate> out;
  const mxc::ui::EventItem* e = item.as_event();
  if (!e) return out;
  if (message_like_view(*e).kind == MessageLikeKind::None) return out;
  auto event_id = e->known_event_id();
  if (!event_id) return out;
  for (const auto& group : e->reactions) {
    // The key is compared byte for byte as UTF-8, so a variant of the emoji with extra code points
    // does not match.
    if (group.key != "\xF0\x9F\x91\x80") continue;
    for (const auto& s : group.senders) {
      if (s.event_id) out.push_back({*event_id, *s.event_id, s.sender});
    }
  }
  return out;
}

}  // namespace matrix_core::mapping
