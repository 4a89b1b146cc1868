// Thread summaries and thread events: the summary of a thread from a thread list item, from a root
// event with the thread's events, or from a root alone; the first and newest replies filled in
// later; the newest-reply update of a thread root in a room timeline; the root message at the
// head of a thread; and the readers of one thread event (its thread, whether it is an edit, the
// agent turn status, the person an agent works for, an agent's final answer).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "mxc/ui/thread_list_item.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::mapping::thread_summary {

using base::json::Value;

// Readers of one event's raw JSON.
std::optional<std::string> thread_relation_root_event_id(const Value& event);
bool is_replacement_event(const Value& event);
std::optional<AgentTurnStatus> agent_turn_status(const Value& event);
std::optional<std::string> initial_human_sender(const Value& event);
std::optional<TimelineStageConclusion> thread_stage_conclusion(const Value& event);

// The new content of a thread root's (or reply's) newest edit by its own sender, as bundled under
// `unsigned.m.relations.m.replace`; none when the event has no such edit or is redacted.
const Value* thread_root_edit_content(const Value& root);
// The raw event as it shows: that edit's new content in place of its own, the event's relation
// kept.
Value thread_root_as_shown(const Value& root);

RoomThreadSummary thread_list_item_to_summary(std::string_view room_id,
                                              const mxc::ui::ThreadListItem& item,
                                              std::string_view own_user_id);
std::optional<RoomThreadSummary> timeline_events_to_thread_summary(
    std::string_view room_id, const Value& root, std::span<const Value> events,
    std::uint32_t reply_count, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy);
std::optional<RoomThreadSummary> thread_root_event_to_summary(
    std::string_view room_id, const Value& root, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy);
bool backfill_thread_first_reply(RoomThreadSummary& summary, std::span<const Value> events,
                                 std::string_view own_user_id,
                                 const trust::SenderTrustPolicy& policy);
bool backfill_thread_latest_preview(RoomThreadSummary& summary, std::span<const Value> events,
                                    std::string_view own_user_id,
                                    const trust::SenderTrustPolicy& policy);
void use_thread_root_as_latest(RoomThreadSummary& summary, std::string_view own_user_id);
void merge_thread_relay_metadata_from_root(RoomThreadSummary& summary, const Value& root,
                                           std::string_view own_user_id,
                                           const trust::SenderTrustPolicy& policy);

using matrix_core::ThreadLatestPreviewUpdate;
std::optional<ThreadLatestPreviewUpdate> timeline_item_thread_latest_preview(
    std::string_view room_id, const mxc::ui::EventItem& item,
    const trust::SenderTrustPolicy& policy);
std::optional<std::string> timeline_item_thread_preview_backfill_root(
    const mxc::ui::EventItem& item, const trust::SenderTrustPolicy& policy);

// The thread's root as the message at the head of the thread view; `root_event` is the root's
// raw event when the caller holds it (its custom keys are read from there).
TimelineMessage thread_list_item_to_root_message(std::string_view room_id,
                                                 const mxc::ui::ThreadListItem& item,
                                                 const Value* root_event,
                                                 std::string_view own_user_id,
                                                 const trust::SenderTrustPolicy& policy);

}  // namespace matrix_core::mapping::thread_summary
