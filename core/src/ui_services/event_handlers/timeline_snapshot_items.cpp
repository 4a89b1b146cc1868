/*
 * Turns the library's timeline items into the list the front end shows and gathers what later
 * stages need from the raw items. The retry state of failed echoes is refreshed first, because the
 * mapping reads it through its context. One pass then collects acknowledgement candidates,
 * contents and thread previews, a second notes prompt answers, and a third maps the items. The
 * mapped entries are deduplicated at the end.
 */
#include "timeline_snapshot_items.hpp"

#include <iterator>
#include <unordered_set>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/thread_summary.hpp"

namespace matrix_core::ui_services {

// The special members are defined here because the header only forward-declares AgentAckCandidate,
// and a vector's construction and destruction need the complete type.
MappedTimelineSnapshot::MappedTimelineSnapshot() = default;
MappedTimelineSnapshot::MappedTimelineSnapshot(MappedTimelineSnapshot&&) noexcept = default;
MappedTimelineSnapshot::~MappedTimelineSnapshot() = default;

MappedTimelineSnapshot map_timeline_snapshot(const LocalEchoState& echoes,
                                             const std::vector<mxc::ui::TimelineItemPtr>& items,
                                             const std::string& room_id, bool main,
                                             const trust::SenderTrustPolicy& policy,
                                             const std::string& own_user_id) {
  // Copied out inside `with`, so the mapping works on its own copy and a later change to the
  // shared map does not affect it.
  mapping::LocalContentMap local_contents = echoes.contents->with(
      [](const std::unordered_map<std::string, base::json::Value>& m) {
        return mapping::LocalContentMap(m.begin(), m.end());
      });
  mapping::RetryableMap retry_flags = [&] {
    auto flags =
        update_retryable_timeline_items(echoes.send_handles, echoes.retryable, items);
    return mapping::RetryableMap(flags.begin(), flags.end());
  }();

  MappedTimelineSnapshot out;
  auto& preview_updates = out.preview_updates;
  auto& backfill_roots = out.backfill_roots;
  auto& ack_candidates = out.ack_candidates;
  auto& contents = out.contents;
  {
    // Several items can name the same thread root; the set lets each root into the list once, in
    // order of first appearance.
    std::unordered_set<std::string> backfill_seen;
    for (const auto& item : items) {
      const auto* event = item ? item->as_event() : nullptr;
      if (!event) continue;
      auto candidates = mapping::agent_ack_reaction_candidates(*item);
      std::move(candidates.begin(), candidates.end(), std::back_inserter(ack_candidates));
      // Only remote events with a known id are recorded. The stored pointer borrows from the item,
      // so `items` must outlive the returned snapshot's use of `contents`; for a repeated id the
      // first content stays.
      if (auto id = event->known_event_id(); id && !event->is_local_echo()) {
        if (const auto* content = mapping::raw_event_content(*event, nullptr)) {
          contents.emplace(*id, content);
        }
      }
      // Thread timelines stop here: they supply candidates and contents but no previews or
      // back-fill roots.
      if (!main) continue;
      if (auto update = mapping::thread_summary::timeline_item_thread_latest_preview(
              room_id, *event, policy)) {
        preview_updates.push_back(std::move(*update));
      }
      if (auto root =
              mapping::thread_summary::timeline_item_thread_preview_backfill_root(*event, policy);
          root && backfill_seen.insert(*root).second) {
        backfill_roots.push_back(std::move(*root));
      }
    }
  }

  mapping::MappingContext context{.room_id = room_id,
                                  .own_user_id = own_user_id,
                                  .local_contents = &local_contents,
                                  .retryable = &retry_flags,
                                  .policy = &policy};
  // Answers to agents' prompts come after the prompts: they are gathered first.
  mapping::PromptAnswers answers;
  for (const auto& item : items) {
    if (item) mapping::note_prompt_answer(context, *item, answers);
  }
  std::vector<SnapshotEntry<TimelineItemDto>> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    if (!item) continue;
    auto dto = mapping::timeline_item_to_dto_with_local_content(context, *item);
    // An item the mapping gives no record for is left out of the list, though what the first pass
    // took from it stays.
    if (!dto) continue;
    if (auto* m = std::get_if<timeline_item::Message>(&*dto)) {
      mapping::apply_prompt_answers(answers, m->message);
    }
    const auto* event = item->as_event();
    // Made in place: an item is large, and is moved once more, out of the survivors.
    auto& entry = entries.emplace_back(std::move(*dto), item->unique_id, std::nullopt, std::nullopt,
                                       event && event->is_local_echo());
    if (event) {
      entry.event_id = event->known_event_id();
      // Only local entries get a transaction id, so the transaction pass compares echoes with each
      // other. An echo and its remote event meet through the item id or the event id.
      if (entry.is_local) entry.transaction_id = event->transaction_id;
    }
  }
  out.list = deduplicate_snapshot_entries(room_id, std::move(entries));
  return out;
}

}  // namespace matrix_core::ui_services
