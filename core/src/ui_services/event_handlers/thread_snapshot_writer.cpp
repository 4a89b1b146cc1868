// The thread snapshot writer: one write of a room's thread summaries and root messages.
#include <algorithm>
#include <unordered_set>
#include <variant>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/message_media.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "thread_snapshot_loads.hpp"

namespace matrix_core::ui_services {

using base::json::Value;
using namespace thread_loads;
namespace ts = mapping::thread_summary;

// ---- the writer ----

namespace {

// Anything that cannot be read, such as a missing latest event, missing raw JSON or a field that
// is not a string, answers false, so the item keeps the preview it has.
bool is_notice_reply(const mxc::ui::ThreadListItem& item) {
  if (!item.latest_event || !item.latest_event->raw) return false;
  const Value& raw = *item.latest_event->raw;
  const Value* type = raw.find("type");
  if (!type || !type->as_string() || *type->as_string() != "m.room.message") return false;
  const Value* content = content_of(raw);
  const Value* msgtype = content ? content->find("msgtype") : nullptr;
  return msgtype && msgtype->as_string() && *msgtype->as_string() == "m.notice";
}

// Relies on summaries[i] having been built from items[i]. Both vectors must keep the same order
// and length.
void apply_process_previews(const std::vector<mxc::ui::ThreadListItemPtr>& items,
                            std::vector<RoomThreadSummary>& summaries,
                            const std::unordered_set<std::string>& process_ids) {
  if (process_ids.empty()) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& latest = items[i]->latest_event;
    if (!latest || !process_ids.contains(latest->event_id)) continue;
    // Body and preview are replaced together, so no text of the process output is left beside the
    // process marker.
    summaries[i].latest_body = std::string();
    summaries[i].latest_preview = RoomLatestPreview(preview::Process{});
  }
}

// Replaces the preview of threads whose latest event is a notice, first from the cached events,
// then from a relations request, and last with the root itself.
base::Task<void> repair_notice_previews(const ThreadRoom& room,
                                        const std::vector<mxc::ui::ThreadListItemPtr>& items,
                                        std::vector<RoomThreadSummary>& summaries,
                                        const std::vector<Value>& cached,
                                        const trust::SenderTrustPolicy& policy) {
  std::vector<std::string> pending;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!is_notice_reply(*items[i])) continue;
    if (ts::backfill_thread_latest_preview(summaries[i], cached, room.own_user_id, policy)) {
      continue;
    }
    pending.push_back(summaries[i].thread_root_event_id);
  }
  if (pending.empty()) co_return;
  auto loading = load_by_key<std::vector<Value>>(std::move(pending), [room](std::string root) {
    return load_thread_relations_for_preview(room, root);
  });
  auto answers = co_await std::move(loading);
  for (auto& s : summaries) {
    auto events = answers.find(s.thread_root_event_id);
    // A failed request leaves the summary as it is. The root stands in only when the server did
    // answer and its events gave no preview either.
    if (events == answers.end()) continue;
    if (!ts::backfill_thread_latest_preview(s, events->second, room.own_user_id, policy)) {
      ts::use_thread_root_as_latest(s, room.own_user_id);
    }
  }
}

}  // namespace

// State, room and items are taken by value, so the coroutine owns them through all its awaits.
// Everything is gathered in locals first, and the read model gets the finished list in one call
// near the end.
base::Task<void> write_thread_snapshot(ThreadSnapshotState state, ThreadRoom room,
                                       std::vector<mxc::ui::ThreadListItemPtr> items) {
  // Must come first: the loops below dereference each item, and summaries and root messages are
  // matched to the items by position.
  std::erase(items, nullptr);
  const std::string room_id = room.room_id.str();
  const auto& policy = state.policy;

  // Raw root events.
  std::vector<std::string> root_ids;
  root_ids.reserve(items.size());
  for (const auto& item : items) root_ids.push_back(item->root.event_id);
  auto loading = load_by_key<Value>(std::move(root_ids), [room](std::string id) {
    return load_raw_event(room, std::move(id), true);
  });
  // Keyed by event id; a root that could not be loaded has no entry, and the steps below do
  // without it.
  auto roots = co_await std::move(loading);

  // The room's cached events, and which of them are process output.
  auto reading = cached_room_events(room);
  auto cached = co_await std::move(reading);
  std::unordered_set<std::string> process_ids;
  for (const auto& event : cached) {
    const Value* sender = event.find("sender");
    if (!sender || !sender->as_string()) continue;
    if (!mapping::is_process_sse_event(*sender->as_string(), &event, policy)) continue;
    // An event without an id cannot be matched with a thread's latest event, so it is left out.
    if (auto id = event_id_of(event)) process_ids.insert(std::move(*id));
  }

  std::vector<RoomThreadSummary> summaries;
  summaries.reserve(items.size());
  for (const auto& item : items) {
    summaries.push_back(ts::thread_list_item_to_summary(room_id, *item, room.own_user_id));
  }
  if (!roots.empty()) {
    for (auto& s : summaries) {
      auto root = roots.find(s.thread_root_event_id);
      // When the root did not load, the summary stays as the list item gave it.
      if (root != roots.end()) {
        ts::merge_thread_relay_metadata_from_root(s, root->second, room.own_user_id, policy);
      }
    }
  }
  // Goes by the raw latest event, as the notice repair does. The repair runs later and may replace
  // this preview if the same event is also a notice.
  apply_process_previews(items, summaries, process_ids);
  // Has to finish before the sender profiles are resolved, because the first reply's sender found
  // here is one of those looked up.
  auto first_replies =
      load_first_thread_reply(room, room_id, summaries, state.thread_first_replies, policy);
  co_await std::move(first_replies);
  auto notices = repair_notice_previews(room, items, summaries, cached, policy);
  co_await std::move(notices);

  std::vector<TimelineMessage> root_messages;
  root_messages.reserve(items.size());
  for (const auto& item : items) {
    auto root = roots.find(item->root.event_id);
    // Null tells the mapping that there is no raw root, leaving it the list item alone.
    root_messages.push_back(ts::thread_list_item_to_root_message(
        room_id, *item, root == roots.end() ? nullptr : &root->second, room.own_user_id, policy));
  }
  // Whole messages are moved back into `root_messages`, so this is awaited before avatars and
  // media are filled in below.
  auto quotes =
      hydrate_thread_root_reply_summaries(room, root_messages, state.reply_summaries,
                                          state.reply_summary_lookups, policy,
                                          state.sender_profiles);
  co_await std::move(quotes);

  // Sender names and avatars, each distinct sender once.
  auto resolving_profiles =
      resolve_thread_sender_profiles(state.sender_profiles, room.room_id, summaries);
  const ThreadSenderProfiles profiles = co_await std::move(resolving_profiles);
  for (auto& s : summaries) {
    // A topic is accepted by comparing its sender with the root's, so without a root sender any
    // earlier topic is dropped.
    if (!s.root_sender) {
      s.topic.reset();
    } else {
      // Topics are resolved one after another; a thread with a usable cache entry costs no
      // request.
      auto resolving = resolve_thread_topic(room, state.thread_topics, s);
      auto topic = co_await std::move(resolving);
      s.topic = topic ? std::optional<std::string>(std::move(topic->topic)) : std::nullopt;
    }
    apply_thread_sender_profiles(s, profiles);
  }

  // Root message avatars (each sender once) and media.
  std::unordered_map<std::string, std::optional<std::string>> root_avatars;
  for (auto& m : root_messages) {
    // Only a message that already has an avatar value gets one resolved; the others are left
    // without. With no resolver the value is cleared.
    if (m.sender_avatar_url) {
      auto known = root_avatars.find(m.sender);
      if (known == root_avatars.end()) {
        std::optional<std::string> path;
        if (state.sender_profiles) {
          auto resolving =
              state.sender_profiles->resolve_item_sender_profile(room.room_id, m.sender);
          path = co_await std::move(resolving);
        }
        // A result of none is kept too. Three roots by one sender lead to a single lookup, even
        // when it finds no avatar.
        known = root_avatars.emplace(m.sender, std::move(path)).first;
      }
      m.sender_avatar_url = known->second;
    }
    const Value* content = nullptr;
    // `content` points into `roots`, or into an item's raw event once an edit is found. Both
    // belong to this coroutine and must stay unchanged until the media is resolved.
    if (auto root = roots.find(m.event_id); root != roots.end()) content = content_of(root->second);
    if (auto item = std::ranges::find_if(
            items, [&](const auto& i) { return i->root.event_id == m.event_id; });
        item != items.end() && (*item)->root.raw) {
      // The media of the root as it shows: its newest edit's, none of a redacted root.
      if (const Value* edited = ts::thread_root_edit_content(*(*item)->root.raw)) content = edited;
      if (std::holds_alternative<content::Redacted>(m.content)) content = nullptr;
    }
    auto media = media::resolve_message_media(state.media_store, room.client, m, content);
    co_await std::move(media);
  }

  // Recovery needs both the supervisor to run it and the marks that it is given as its attempts.
  const bool recover = state.task_supervisor && state.thread_hydration_marks;
  std::vector<RoomThreadSummary> written;
  // Copied before the next line moves the summaries into the read model, and only when recovery
  // will use them.
  if (recover) written = summaries;
  state.read_model->set_thread_list(room_id, std::move(root_messages), std::move(summaries));
  if (recover) {
    // Started after the list is written, since recovery is given the same read model. `room` may
    // be moved because nothing uses it afterwards.
    spawn_agent_thread_turn_recovery(
        *state.task_supervisor,
        AgentTurnRecoveryState{.read_model = state.read_model,
                               .attempts = state.thread_hydration_marks,
                               .policy = policy,
                               .schedule_persistence = state.schedule_agent_turn_persistence},
        std::move(room), std::move(written));
  }
}

}  // namespace matrix_core::ui_services
