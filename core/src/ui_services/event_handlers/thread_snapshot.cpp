/*
 * Resolves the topic and the first reply of a room's threads, and holds the loaders that the other
 * thread snapshot steps build on. Both lookups consult a shared map keyed by room id and thread
 * root event id, and turn to the server for what is still unknown. Relations answers pass through
 * root_relations and readable_events, so events are decrypted before a topic or reply is read from
 * them. The maps are reached through short `with` calls that copy values in or out, and no await
 * happens inside one. A failed request stores nothing, so a later lookup asks again.
 */
#include "matrix_core/ui_services/thread_snapshot.hpp"

#include "base/runtime/blocking.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/store/event_cache.hpp"
#include "thread_snapshot_loads.hpp"

namespace matrix_core::ui_services {

using base::json::Value;
namespace ts = mapping::thread_summary;

namespace thread_loads {

// The field is built from a view of `value` and nothing is copied here. The string has to stay
// alive until the log call is done, which is why callers keep error texts in a local first.
base::log::Field text_field(std::string_view key, const std::string& value) {
  return {key, std::string_view(value)};
}

// The room's events as the event cache holds them; empty when the cache cannot be read.
base::Task<std::vector<Value>> cached_room_events(const ThreadRoom& room) {
  // A room without a client is treated like one without a cache: the answer is an empty list, not
  // an error.
  auto cache = room.client ? room.client->event_cache() : nullptr;
  if (!cache) co_return std::vector<Value>{};
  // The closure holds its own cache pointer and a copy of the room id, so the read does not depend
  // on `room` while it runs.
  auto read = [cache, id = room.room_id.str()] {
    std::vector<Value> out;
    auto events = cache->events(id);
    if (!events) return out;
    out.reserve(events->size());
    for (auto& e : *events) {
      if (!e.event.unreadable_reason()) out.push_back(std::move(e.event.json()));
    }
    return out;
  };
  auto reading = base::blocking(std::move(read));
  co_return co_await std::move(reading);
}

// None when the id is missing or is not a string.
std::optional<std::string> event_id_of(const Value& event) {
  const Value* id = event.find("event_id");
  if (!id || !id->as_string()) return std::nullopt;
  return std::string(*id->as_string());
}

constexpr std::string_view kThreadTopicType = "tamsi.thread_topic";

// Of a key given twice the parsed event keeps one: such a topic is none.
bool refused_topic(const mxc::Event& e) {
  // Both conditions are needed: an event of another type with a repeated key still passes.
  return e.has_duplicate_key() && e.type() == kThreadTopicType;
}

// Encrypted events of a relations answer, in their cleartext form when they can be decrypted.
// `as_delivered`: every event of the answer is kept, one that does not decrypt as it came;
// otherwise such events, and topics with a key given twice, are left out.
base::Task<std::vector<Value>> readable_events(const ThreadRoom& room,
                                               std::vector<mxc::Event> events,
                                               bool as_delivered) {
  // The encrypted ones are decrypted in one batch.
  std::vector<mxc::Event> sealed;
  for (const auto& e : events) {
    // Copied, not moved: the event itself is still needed below, where it may have to be delivered
    // as it came.
    if (!e.unreadable_reason() && e.type() == "m.room.encrypted") sealed.push_back(e);
  }
  // Stays empty when the whole batch fails; the bounds check below then treats each encrypted
  // event as one that did not decrypt.
  std::vector<std::expected<mxc::crypto::DecryptedRoomEvent, mxc::Error>> opened;
  if (!sealed.empty()) {
    auto decrypting = room.client->decrypt_room_events(room.room_id, std::move(sealed));
    auto page = co_await std::move(decrypting);
    if (page) opened = std::move(*page);
  }
  std::vector<Value> out;
  out.reserve(events.size());
  // Position in `opened` of the next encrypted event. For the answer plain, A, plain, B with A and
  // B encrypted, the batch is A, B, so A reads opened[0] and B reads opened[1].
  std::size_t next = 0;
  for (auto& e : events) {
    // Tested before the type, as in the loop that filled the batch. Both loops must pick out the
    // same events, or `next` would pair an event with another one's cleartext.
    if (e.unreadable_reason()) {
      if (as_delivered) out.push_back(std::move(e.json()));
      continue;
    }
    if (e.type() == "m.room.encrypted") {
      // Advanced for each encrypted event, also for one that failed to decrypt, so that those
      // after it keep their place.
      std::size_t k = next++;
      // The topic check runs on the decrypted event, because the outer type is m.room.encrypted
      // and hides the real one. The bounds check covers a batch that is shorter than what was
      // sent.
      if (k < opened.size() && opened[k] && (as_delivered || !refused_topic(opened[k]->event))) {
        out.push_back(std::move(opened[k]->event.json()));
      } else if (as_delivered) {
        out.push_back(std::move(e.json()));
      }
      continue;
    }
    if (as_delivered || !refused_topic(e)) out.push_back(std::move(e.json()));
  }
  co_return out;
}

// One relations request of a thread root, its events in their cleartext form; none, logged as
// `failure`, when the request fails.
base::Task<std::optional<std::vector<Value>>> root_relations(const ThreadRoom& room,
                                                             mxc::EventId root,
                                                             mxc::RelationsOptions options,
                                                             std::string_view failure,
                                                             bool as_delivered) {
  auto requesting = room.client->relations(room.room_id, root, std::move(options));
  auto answer = co_await std::move(requesting);
  if (!answer) {
    // Kept in a local because text_field only takes a view of it.
    std::string error = answer.error().full_message();
    base::log::warn(kLog, failure,
                    {text_field("error", error),
                     {"room_id", room.room_id.str()},
                     {"thread_root_event_id", root.str()}});
    // None means the request failed; a request that found nothing answers an empty list. Callers
    // rely on the difference when they decide what to cache.
    co_return std::nullopt;
  }
  auto reading = readable_events(room, std::move(answer->chunk), as_delivered);
  co_return co_await std::move(reading);
}

// The root event with no relations asked for from the server: replies only come from the cache.
base::Task<std::optional<Value>> load_raw_event(ThreadRoom room, std::string event_id,
                                                bool log_failure) {
  // The coroutine has its own room and id, as load_by_key starts it through a lambda whose
  // parameters are gone once the task is returned. An id that does not parse ends here without a
  // request.
  auto parsed = mxc::EventId::parse(event_id);
  if (!parsed) co_return std::nullopt;
  auto loading =
      room.client->load_event(room.room_id, *parsed, {std::string(mxc::store::kRelReply)});
  auto loaded = co_await std::move(loading);
  if (!loaded) {
    if (log_failure) {
      std::string error = loaded.error().full_message();
      base::log::debug(kLog, "failed to load raw thread root event",
                       {text_field("error", error),
                        {"room_id", room.room_id.str()},
                        text_field("event_id", event_id)});
    }
    co_return std::nullopt;
  }
  if (loaded->event.type() == "m.room.encrypted") {
    // Sent through as a batch of one. With `as_delivered` false, a root that does not decrypt
    // gives an empty list and so counts as not loaded.
    auto events = readable_events(room, {std::move(loaded->event)}, false);
    auto readable = co_await std::move(events);
    if (readable.empty()) co_return std::nullopt;
    co_return std::move(readable.front());
  }
  co_return std::move(loaded->event.json());
}

// The result points into `event`, so the event must outlive it and stay unchanged. Null when there
// is no content or it is not an object.
const Value* content_of(const Value& event) {
  const Value* content = event.find("content");
  return content && content->is_object() ? content : nullptr;
}

}  // namespace thread_loads

using namespace thread_loads;

namespace {


// Cuts at the first colon, so a port stays part of the server: "@a:example.org:8448" gives
// "example.org:8448". An id without a colon gives an empty view.
std::string_view server_of(std::string_view user_id) {
  auto colon = user_id.find(':');
  return colon == std::string_view::npos ? std::string_view() : user_id.substr(colon + 1);
}

// A topic from someone else than the root's sender counts only from a service account ("@_") of
// the own homeserver: anyone may pick such a name on a homeserver of their own.
bool is_relay_topic_sender(std::string_view sender, std::string_view own_user_id) {
  // The test for an empty server matters: two ids without a colon would otherwise compare as being
  // on the same server.
  return sender.size() >= 2 && sender.starts_with("@_") && !server_of(sender).empty() &&
         server_of(sender) == server_of(own_user_id);
}

bool accepted_topic_sender(const ThreadTopic& topic, const RoomThreadSummary& summary,
                           std::string_view own_user_id) {
  return (summary.root_sender && topic.sender == *summary.root_sender) ||
         is_relay_topic_sender(topic.sender, own_user_id);
}

}  // namespace

// ---- caches ----

void cache_thread_topic(const ThreadTopics& topics, ThreadKey key,
                        std::optional<ThreadTopic> topic) {
  // A stored none means "looked up, has no topic" and is not the same as a missing entry, which
  // means "not looked up yet".
  topics->with([&](auto& map) { map.insert_or_assign(std::move(key), std::move(topic)); });
}

void cache_thread_first_reply(const ThreadFirstReplies& replies, std::string_view room_id,
                              std::string_view thread_root, std::string sender,
                              std::optional<std::string> relay_owner, bool is_own) {
  replies->with([&](auto& map) {
    map.insert_or_assign(ThreadKey{std::string(room_id), std::string(thread_root)},
                         ThreadFirstReply{std::move(sender), std::move(relay_owner), is_own});
  });
}

// Sets the sender, relay owner and own flag only. The display name and avatar come later, from
// apply_thread_sender_profiles.
void apply_cached_thread_first_reply(RoomThreadSummary& summary, const ThreadFirstReply& reply) {
  summary.first_reply_sender = reply.sender;
  summary.first_reply_dingtalk_relay_owner_id = reply.dingtalk_relay_owner_id;
  summary.first_reply_is_own = reply.is_own;
}

// ---- topics ----

base::Task<std::optional<ThreadTopic>> resolve_thread_topic(const ThreadRoom& room,
                                                            const ThreadTopics& topics,
                                                            const RoomThreadSummary& summary) {
  // Without the root's sender no topic can be judged. Nothing is cached here, so the lookup still
  // happens once a summary names the sender.
  if (!summary.root_sender) co_return std::nullopt;
  ThreadKey key{summary.room_id, summary.thread_root_event_id};
  // `hit` tells a cached "no topic" apart from no usable entry; the optional alone would look the
  // same in both cases.
  struct Cached {
    bool hit = false;
    std::optional<ThreadTopic> topic;
  };
  auto cached = topics->with([&](const auto& map) -> Cached {
    auto it = map.find(key);
    if (it == map.end()) return {};
    if (!it->second) return {true, std::nullopt};
    // The sender is checked again against this summary. A cached topic that does not fit its root
    // sender counts as a miss, and the relations are asked for anew.
    if (accepted_topic_sender(*it->second, summary, room.own_user_id)) return {true, it->second};
    return {};
  });
  if (cached.hit) co_return cached.topic;

  auto root = mxc::EventId::parse(summary.thread_root_event_id);
  if (!root) {
    base::log::warn(kLog, "failed to parse thread root event id for topic lookup",
                    {{"error", mxc::text(root.error())},
                     text_field("room_id", summary.room_id),
                     text_field("thread_root_event_id", summary.thread_root_event_id)});
    // No root of that form can carry a topic: the answer stands for later lookups.
    cache_thread_topic(topics, std::move(key), std::nullopt);
    co_return std::nullopt;
  }
  // In an encrypted room the server sees topic events as m.room.encrypted: ask for every
  // reference and keep the topics once decrypted.
  auto info = room.client->room(room.room_id);
  const bool encrypted = info && info->is_encrypted();
  mxc::RelationsOptions options;
  options.rel_type = "m.reference";
  // With the type filter the limit counts topic events alone; in an encrypted room it counts
  // references of every type.
  if (!encrypted) options.event_type = std::string(kThreadTopicType);
  options.dir = mxc::api::Direction::Backward;
  options.limit = kThreadTopicRelationsLimit;
  auto requesting =
      root_relations(room, *root, std::move(options), "failed to load thread topic relations",
                     false);
  auto answer = co_await std::move(requesting);
  // A failed request is not cached. An answer without a usable topic is, further down.
  if (!answer) co_return std::nullopt;
  const auto& events = *answer;
  std::optional<ThreadTopic> from_root;
  std::optional<ThreadTopic> from_relay;
  for (const auto& event : events) {
    // Events that do not parse as a topic for this root are skipped, which is what drops the other
    // references of an encrypted room.
    auto topic = thread_topic::parse_thread_topic(event.to_string(), summary.thread_root_event_id);
    if (!topic) continue;
    if (topic->sender == *summary.root_sender) {
      // The newest timestamp wins, and on a tie the event later in the answer. With times 700,
      // 500, 700 the first is taken, the second passed over, and the third replaces the first.
      if (!from_root || topic->origin_server_ts >= from_root->origin_server_ts) from_root = topic;
    } else if (is_relay_topic_sender(topic->sender, room.own_user_id)) {
      if (!from_relay || topic->origin_server_ts >= from_relay->origin_server_ts) {
        from_relay = topic;
      }
    }
  }
  // The root sender's topic wins whatever its age: one from time 100 is chosen over a relay topic
  // from time 900.
  std::optional<ThreadTopic> chosen = from_root ? from_root : from_relay;
  cache_thread_topic(topics, std::move(key), chosen);
  co_return chosen;
}

// ---- first replies ----

namespace {

// The thread's oldest reply (zero or one event), or none when it could not be asked for. A reply
// this device cannot decrypt stays as it came: its sender and time are outside the encryption.
base::Task<std::optional<std::vector<Value>>> request_first_thread_reply(ThreadRoom room,
                                                                         std::string thread_root) {
  auto root = mxc::EventId::parse(thread_root);
  if (!root) co_return std::nullopt;
  mxc::RelationsOptions options;
  options.rel_type = "m.thread";
  options.dir = mxc::api::Direction::Forward;
  options.limit = 1;
  auto requesting =
      root_relations(room, *root, std::move(options), "failed to load first thread reply", true);
  co_return co_await std::move(requesting);
}

}  // namespace

// Works in four stages, each handling what the one before left open: the summary's own first
// reply, the shared cache, the room's cached events, then one request per thread. The summaries
// are changed in place across awaits, so the caller must keep them alive and must not resize them
// until the task is done.
base::Task<void> load_first_thread_reply(const ThreadRoom& room, std::string room_id,
                                         std::vector<RoomThreadSummary>& summaries,
                                         const ThreadFirstReplies& cache,
                                         trust::SenderTrustPolicy policy) {
  // Dereferences the first reply's sender, so it may only be called once that is set.
  auto remember = [&](const RoomThreadSummary& s) {
    cache_thread_first_reply(cache, room_id, s.thread_root_event_id, *s.first_reply_sender,
                             s.first_reply_dingtalk_relay_owner_id, s.first_reply_is_own);
  };
  for (auto& s : summaries) {
    // A summary that already knows its first reply refreshes the cache instead of reading from it.
    if (s.first_reply_sender) {
      remember(s);
      continue;
    }
    cache->with([&](const auto& map) {
      auto it = map.find(ThreadKey{room_id, s.thread_root_event_id});
      if (it != map.end()) apply_cached_thread_first_reply(s, it->second);
    });
  }
  // Evaluated again before each stage, so a thread filled in earlier drops out. A reply count of
  // zero leaves nothing to look for.
  auto needs = [](const RoomThreadSummary& s) {
    return !s.first_reply_sender && s.reply_count != 0;
  };
  std::unordered_set<std::string> pending;
  for (const auto& s : summaries) {
    if (needs(s)) pending.insert(s.thread_root_event_id);
  }
  if (pending.empty()) co_return;

  // The room's cached events stand in for a request when they hold every reply of the thread.
  auto reading = cached_room_events(room);
  auto local = co_await std::move(reading);
  std::unordered_map<std::string, std::vector<Value>> local_by_root;
  std::unordered_map<std::string, std::unordered_set<std::string>> distinct;
  for (auto& event : local) {
    auto root = ts::thread_relation_root_event_id(event);
    if (!root || !pending.contains(*root)) continue;
    // Counts each event id once, so a repeated event cannot make a thread look complete. An event
    // without an id is kept but not counted.
    if (auto id = event_id_of(event); id && !distinct[*root].insert(*id).second) continue;
    local_by_root[*root].push_back(std::move(event));
  }
  for (auto& s : summaries) {
    if (!needs(s)) continue;
    auto events = local_by_root.find(s.thread_root_event_id);
    if (events == local_by_root.end()) continue;
    // With a reply count of 5 and only 3 distinct cached replies, the oldest may be one of the
    // missing two, so the thread goes on to the server.
    if (distinct[s.thread_root_event_id].size() < s.reply_count) continue;
    if (ts::backfill_thread_first_reply(s, events->second, room.own_user_id, policy) &&
        s.first_reply_sender) {
      remember(s);
    }
  }

  std::vector<std::string> remote;
  for (const auto& s : summaries) {
    if (needs(s)) remote.push_back(s.thread_root_event_id);
  }
  if (remote.empty()) co_return;
  // The lambda owns a copy of the room, so the runs do not lean on this function's reference.
  auto loading = load_by_key<std::vector<Value>>(
      std::move(remote), [room](std::string root) { return request_first_thread_reply(room, root); });
  auto answers = co_await std::move(loading);
  for (auto& s : summaries) {
    if (!needs(s)) continue;
    auto events = answers.find(s.thread_root_event_id);
    // A thread whose request failed has no entry here. It keeps no first reply and is not cached,
    // so the next call tries again.
    if (events == answers.end()) continue;
    if (ts::backfill_thread_first_reply(s, events->second, room.own_user_id, policy) &&
        s.first_reply_sender) {
      remember(s);
    }
  }
}

// The optional in the map lets an entry say that a thread has no topic. First replies have no such
// form, so there a missing entry is the only sign that nothing is known.
ThreadTopics make_thread_topics() {
  return make_shared_locked<std::map<ThreadKey, std::optional<ThreadTopic>>>();
}
ThreadFirstReplies make_thread_first_replies() {
  return make_shared_locked<std::map<ThreadKey, ThreadFirstReply>>();
}
ThreadRootReplySummaries make_thread_root_reply_summaries() {
  return make_shared_locked<std::map<ThreadKey, std::optional<TimelineReplySummary>>>();
}
ReplySummaries make_reply_summaries() {
  return make_shared_locked<std::map<ThreadKey, TimelineReplySummary>>();
}
ParticipatedThreadLists make_participated_thread_lists() {
  return make_shared_locked<std::unordered_map<std::string, ParticipatedThreadListState>>();
}

}  // namespace matrix_core::ui_services
