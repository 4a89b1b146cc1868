// The handler of every synced timeline event: the agent turn of a thread (or of a room's main
// timeline) and its unread mark, thread topics, and the user's part in threads; a thread that
// got a message has the room's thread list loaded again; a withdrawn message shows withdrawn in
// the quotes of it, also where no open timeline holds the message itself. The client's sync
// listener hands each response's events that may concern any of these to one supervised task,
// which handles them in order.
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/thread_topic/topic_events.hpp"
#include "matrix_core/ui_services/agent_turn_events.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/thread_list_stream.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {
namespace {

namespace ts = mapping::thread_summary;
using base::json::Value;

constexpr std::string_view kThreadTopicType = "tamsi.thread_topic";

// What the handler owns: clones of the services' shared handles.
struct ThreadEventHandler {
  AgentThreadTurnPersistence persistence;
  SharedReadModel read_model;
  std::shared_ptr<trust::SharedSenderTrustPolicy> policy;
  ThreadTopics topics;
  ParticipatedThreadLists participated_lists;
  SharedLocked<TextPairSet> participated_thread_marks;
  ThreadRefreshHandles refresh;
  ReplySummaryCache reply_summaries;
};

struct RoomEvents {
  std::string room_id;
  std::vector<Value> events;
};

bool is_redaction(const Value& event) {
  return mapping::string_equals(event.find("type"), "m.room.redaction");
}

// The event a redaction withdraws: in its content from room version 11, at the top level before.
std::optional<std::string> redacted_event_id(const Value& redaction) {
  for (const Value* holder : {redaction.find("content"), &redaction}) {
    auto id = mapping::json_string(holder ? holder->find("redacts") : nullptr);
    if (id && mxc::EventId::parse(*id)) return id;
  }
  return std::nullopt;
}

// The quotes of a withdrawn message show it withdrawn: in the cache the snapshots complete them
// from, and in the room's timelines as they are shown now.
void handle_redaction(const ThreadEventHandler& h, const std::string& room_id, const Value& event) {
  auto target = redacted_event_id(event);
  if (!target) return;
  withdraw_cached_reply_summary(h.reply_summaries, room_id, *target);
  auto keys = h.read_model->read([&](const store::ReadModel& m) {
    std::vector<TimelineKey> out;
    for (auto it = m.timelines.lower_bound(TimelineKey::main(room_id));
         it != m.timelines.end() && it->first.room_id() == room_id; ++it) {
      out.push_back(it->first);
    }
    return out;
  });
  for (const auto& key : keys) {
    h.read_model->update_timeline_items(key, [&](std::vector<TimelineItemDto>& items) {
      return withdraw_reply_summaries(items, *target);
    });
  }
}

// Whether the event may change an agent turn, a topic or a thread's participation: others pass
// through every stage of the handler without effect, so they are not handed to it. Edits change
// nothing either.
bool may_concern_threads(const Value& event) {
  if (ts::is_replacement_event(event)) return false;
  const Value* type = event.find("type");
  if (mapping::string_equals(type, kThreadTopicType)) return true;
  if (ts::thread_relation_root_event_id(event)) return true;
  if (!mapping::string_equals(type, "m.room.message")) return false;
  const Value* content = mapping::effective_content(event.find("content"));
  if (!content) return false;
  return content->find("tamsi.initial_human_sender") || content->find("tamsi.agent_turn") ||
         content->find("tamsi.agent_final");
}

std::optional<std::string> text_member(const Value& event, std::string_view key) {
  return mapping::json_string(event.find(key));
}

// The room's unread message count, as the client knows it.
std::uint64_t room_unread_count(const mxc::Client& client, const std::string& room_id) {
  auto id = mxc::RoomId::parse(room_id);
  if (!id) return 0;
  auto room = client.room(*id);
  return room ? room->unread.notification_count : 0;
}

// The event's agent turn and its unread mark.
void handle_agent_turn(const ThreadEventHandler& h, const mxc::Client& client,
                       const std::string& room_id, const std::string& own_user_id,
                       const trust::SenderTrustPolicy& policy, const Value& event) {
  auto cls = classify_agent_turn_event(event, own_user_id, policy);
  bool changed = false;
  if (auto* update = std::get_if<AgentTurnUpdate>(&cls)) {
    TimelineKey key = update->thread_root_event_id
                          ? TimelineKey::thread(room_id, *update->thread_root_event_id)
                          : TimelineKey::main(room_id);
    std::optional<store::AgentTurnUnreadWrite> unread;
    auto sender = text_member(event, "sender");
    auto status = ts::agent_turn_status(event);
    auto human = ts::initial_human_sender(event);
    if (sender && status && human && *human == own_user_id &&
        policy.classify(*sender) == trust::SenderTrustClass::TrustedAgent) {
      auto root = ts::thread_relation_root_event_id(event);
      bool skip = !root && *status != AgentTurnStatus::InProgress &&
                  room_unread_count(client, room_id) == 0;
      if (!skip) {
        unread = store::AgentTurnUnreadWrite{
            .key = root ? TimelineKey::thread(room_id, *root) : TimelineKey::main(room_id),
            .status = *status,
            .at = update->origin_server_ts};
      }
    }
    changed = h.read_model->apply_live_agent_turn(
        store::AgentTurnWrite{.kind = store::AgentTurnWrite::Kind::Update,
                              .key = std::move(key),
                              .status = update->status,
                              .conclusion = std::move(update->conclusion),
                              .at = update->origin_server_ts},
        unread);
  } else if (auto* reset = std::get_if<AgentTurnReset>(&cls)) {
    changed = h.read_model->apply_live_agent_turn(
        store::AgentTurnWrite{.kind = store::AgentTurnWrite::Kind::Reset,
                              .key = TimelineKey::thread(room_id, reset->thread_root_event_id),
                              .status = std::nullopt,
                              .conclusion = std::nullopt,
                              .at = reset->origin_server_ts},
        std::nullopt);
  }
  if (changed) h.persistence.schedule();
}

std::string_view server_of(std::string_view user_id) {
  auto colon = user_id.find(':');
  return colon == std::string_view::npos ? std::string_view() : user_id.substr(colon + 1);
}

// A topic counts from the root's sender, and else only from a service account ("@_") of the own
// homeserver: anyone may pick such a name on a homeserver of their own.
bool counts_as_topic(const ThreadTopic& topic, std::string_view root_sender,
                     std::string_view own_user_id) {
  if (topic.sender == root_sender) return true;
  return topic.sender.starts_with("@_") && !server_of(topic.sender).empty() &&
         server_of(topic.sender) == server_of(own_user_id);
}

// A topic event names its thread.
void handle_thread_topic(const ThreadEventHandler& h, const std::string& room_id,
                         const std::string& own_user_id, const Value& event) {
  const std::string json = event.to_string();
  auto root = thread_topic::relation_root_event_id(json);
  if (!root) return;
  auto topic = thread_topic::parse_thread_topic(json, *root);
  if (!topic) return;
  ThreadKey key{room_id, *root};
  auto thread = h.read_model->get_thread(room_id, *root);
  if (!thread) {
    // Not listed yet: kept for when the refreshed list brings the thread.
    cache_thread_topic(h.topics, std::move(key), std::move(topic));
    spawn_thread_list_refresh(h.refresh, room_id);
    return;
  }
  if (!thread->root_sender) {
    cache_thread_topic(h.topics, std::move(key), std::move(topic));
    return;
  }
  auto preferred = h.topics->with([&](auto& cache) {
    std::optional<ThreadTopic> cached;
    if (auto it = cache.find(key); it != cache.end()) cached = std::move(it->second);
    const std::string& root_sender = *thread->root_sender;
    if (cached && !counts_as_topic(*cached, root_sender, own_user_id)) cached.reset();
    auto chosen = counts_as_topic(*topic, root_sender, own_user_id)
                      ? thread_topic::preferred_topic(root_sender, cached, *topic)
                      : cached;
    cache.insert_or_assign(key, chosen);
    return chosen;
  });
  h.read_model->set_thread_topic(
      room_id, *root, preferred ? std::optional<std::string>(preferred->topic) : std::nullopt);
}

// Whether the own user started the thread (as far as the state knows, else its root event).
base::Task<bool> own_thread(const ThreadEventHandler& h, std::shared_ptr<mxc::Client> client,
                            const std::string& room_id, const std::string& root,
                            const std::string& own_user_id) {
  if (auto sender = known_thread_root_sender(h.read_model, room_id, root)) {
    co_return *sender == own_user_id;
  }
  auto room = mxc::RoomId::parse(room_id);
  auto event = mxc::EventId::parse(root);
  if (!room || !event) co_return false;
  auto loading = client->load_event(*room, *event);
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return false;
  auto sender = loaded->event.sender();
  co_return sender && *sender == own_user_id;
}

base::Task<void> handle_event(const ThreadEventHandler& h, std::shared_ptr<mxc::Client> client,
                              const std::string& room_id, const Value& event) {
  if (is_redaction(event)) {
    handle_redaction(h, room_id, event);
    co_return;
  }
  const std::string own_user_id = client->user_id().value_or("");
  const trust::SenderTrustPolicy policy = h.policy->get();
  handle_agent_turn(h, *client, room_id, own_user_id, policy, event);
  if (ts::is_replacement_event(event)) co_return;
  if (mapping::string_equals(event.find("type"), kThreadTopicType)) {
    handle_thread_topic(h, room_id, own_user_id, event);
    co_return;
  }
  auto root = ts::thread_relation_root_event_id(event);
  if (!root) co_return;
  bool took_part = text_member(event, "sender") == own_user_id;
  if (!took_part) {
    auto checking = own_thread(h, client, room_id, *root, own_user_id);
    took_part = co_await std::move(checking);
  }
  if (took_part) {
    // Announced by the account state when it was news.
    mark_thread_participated_and_invalidate(h.read_model, h.participated_lists,
                                            h.participated_thread_marks, room_id, *root);
  }
  spawn_thread_list_refresh(h.refresh, room_id);
}

base::Task<void> handle_events(std::shared_ptr<const ThreadEventHandler> h,
                               std::weak_ptr<mxc::Client> weak_client,
                               std::vector<RoomEvents> rooms) {
  for (const auto& room : rooms) {
    for (const auto& event : room.events) {
      auto client = weak_client.lock();
      if (!client) co_return;
      auto handling = handle_event(*h, std::move(client), room.room_id, event);
      co_await std::move(handling);
    }
  }
}

void collect(std::vector<RoomEvents>& out, const std::string& room_id,
             const std::vector<mxc::Event>& events) {
  RoomEvents room{room_id, {}};
  for (const auto& event : events) {
    if (event.unreadable_reason()) continue;
    // A redaction may withdraw a quoted message.
    if (!is_redaction(event.json()) && !may_concern_threads(event.json())) continue;
    // Of a key given twice the parsed event keeps one: such a topic is none.
    if (event.has_duplicate_key() && event.type() == kThreadTopicType) continue;
    room.events.push_back(event.json());
  }
  if (!room.events.empty()) out.push_back(std::move(room));
}

}  // namespace

AgentTurnRecoveryState agent_turn_recovery_state(const UiServices& services) {
  return AgentTurnRecoveryState{
      .read_model = services.read_model,
      .attempts = services.thread_hydration_marks,
      .policy = services.sender_trust_policy->get(),
      .schedule_persistence = [persistence = services.agent_turn_persistence] {
        persistence.schedule();
      }};
}

void UiServices::register_timeline_event_handler() {
  if (!client || timeline_event_handler) return;
  auto handler = std::make_shared<const ThreadEventHandler>(ThreadEventHandler{
      .persistence = agent_turn_persistence,
      .read_model = read_model,
      .policy = sender_trust_policy,
      .topics = thread_topics,
      .participated_lists = participated_thread_lists,
      .participated_thread_marks = participated_thread_marks,
      .refresh = thread_refresh_handles(*this),
      .reply_summaries = reply_summaries});
  std::weak_ptr<mxc::Client> weak_client = client;
  auto supervisor = task_supervisor;
  std::uint64_t id = client->add_sync_listener(
      [handler, weak_client, supervisor](const mxc::SyncResult& result) {
        std::vector<RoomEvents> rooms;
        for (const auto& [room_id, room] : result.response.rooms.join) {
          collect(rooms, room_id, room.timeline.events);
        }
        for (const auto& [room_id, room] : result.response.rooms.leave) {
          collect(rooms, room_id, room.timeline.events);
        }
        if (rooms.empty()) return;
        supervisor.spawn(handle_events(handler, weak_client, std::move(rooms)));
      });
  // The listener holds the services' maps, which hold the client: it leaves the client with the
  // record, so that neither keeps the other alive.
  struct Registration {
    std::weak_ptr<mxc::Client> client;
    std::uint64_t id = 0;
    ~Registration() {
      if (auto owner = client.lock()) owner->remove_sync_listener(id);
    }
  };
  auto registration = std::make_shared<Registration>();
  registration->client = weak_client;
  registration->id = id;
  timeline_event_handler = std::move(registration);
}

}  // namespace matrix_core::ui_services
