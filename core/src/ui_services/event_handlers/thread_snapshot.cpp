#include "matrix_core/ui_services/thread_snapshot.hpp"

#include <asio/this_coro.hpp>
#include <set>
#include <unordered_set>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/text/text.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/message_media.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
namespace ts = mapping::thread_summary;

constexpr std::string_view kLog = "matrix_core::ui_services";
constexpr std::string_view kThreadTopicType = "tamsi.thread_topic";

template <class R>
base::Task<R> holding(base::Task<R> task, base::SemaphorePermit permit) {
  auto value = co_await std::move(task);
  (void)permit;
  co_return value;
}

// Runs `make(key)` for every key, at most kThreadSnapshotConcurrency at a time, and answers the
// results by key (a later result for a repeated key replaces the earlier; a key answered with
// none is left out). The runs own what they use: when the caller is dropped they are aborted, and
// none outlives it by more than its current wait.
template <class R, class Make>
base::Task<std::unordered_map<std::string, R>> load_by_key(std::vector<std::string> keys,
                                                           Make make) {
  std::unordered_map<std::string, R> out;
  if (keys.empty()) co_return out;
  auto executor = co_await asio::this_coro::executor;
  base::Semaphore slots(kThreadSnapshotConcurrency);
  std::vector<base::JoinHandle<std::optional<R>>> runs;
  struct AbortOnExit {
    std::vector<base::JoinHandle<std::optional<R>>>& runs;
    ~AbortOnExit() {
      for (auto& run : runs) run.abort();
    }
  } guard{runs};
  runs.reserve(keys.size());
  for (const auto& key : keys) {
    auto acquiring = slots.acquire();
    auto slot = co_await std::move(acquiring);
    runs.push_back(base::spawn(executor, holding(make(key), std::move(slot))));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto joining = runs[i].join();
    auto done = co_await std::move(joining);
    if (done && *done) out.insert_or_assign(keys[i], std::move(**done));
  }
  co_return out;
}

std::string_view server_of(std::string_view user_id) {
  auto colon = user_id.find(':');
  return colon == std::string_view::npos ? std::string_view() : user_id.substr(colon + 1);
}

// A topic from someone else than the root's sender counts only from a service account ("@_") of
// the own homeserver: anyone may pick such a name on a homeserver of their own.
bool is_relay_topic_sender(std::string_view sender, std::string_view own_user_id) {
  return sender.size() >= 2 && sender.starts_with("@_") && !server_of(sender).empty() &&
         server_of(sender) == server_of(own_user_id);
}

bool accepted_topic_sender(const ThreadTopic& topic, const RoomThreadSummary& summary,
                           std::string_view own_user_id) {
  return (summary.root_sender && topic.sender == *summary.root_sender) ||
         is_relay_topic_sender(topic.sender, own_user_id);
}

base::log::Field text_field(std::string_view key, const std::string& value) {
  return {key, std::string_view(value)};
}

// The room's events as the event cache holds them; empty when the cache cannot be read.
base::Task<std::vector<Value>> cached_room_events(const ThreadRoom& room) {
  auto cache = room.client ? room.client->event_cache() : nullptr;
  if (!cache) co_return std::vector<Value>{};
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

std::optional<std::string> event_id_of(const Value& event) {
  const Value* id = event.find("event_id");
  if (!id || !id->as_string()) return std::nullopt;
  return std::string(*id->as_string());
}

// Encrypted events of a relations answer, in their cleartext form when they can be decrypted.
base::Task<std::vector<Value>> readable_events(const ThreadRoom& room,
                                               std::vector<mxc::Event> events) {
  std::vector<Value> out;
  out.reserve(events.size());
  for (auto& e : events) {
    if (e.unreadable_reason()) continue;
    if (e.type() == "m.room.encrypted") {
      auto decrypting = room.client->decrypt_room_event(room.room_id, e);
      auto decrypted = co_await std::move(decrypting);
      if (!decrypted) continue;
      out.push_back(std::move(decrypted->event.json()));
      continue;
    }
    out.push_back(std::move(e.json()));
  }
  co_return out;
}

// One relations request of a thread root, its events in their cleartext form; none, logged as
// `failure`, when the request fails.
base::Task<std::optional<std::vector<Value>>> root_relations(const ThreadRoom& room,
                                                             mxc::EventId root,
                                                             mxc::RelationsOptions options,
                                                             std::string_view failure) {
  auto requesting = room.client->relations(room.room_id, root, std::move(options));
  auto answer = co_await std::move(requesting);
  if (!answer) {
    std::string error = answer.error().full_message();
    base::log::warn(kLog, failure,
                    {text_field("error", error),
                     {"room_id", room.room_id.str()},
                     {"thread_root_event_id", root.str()}});
    co_return std::nullopt;
  }
  auto reading = readable_events(room, std::move(answer->chunk));
  co_return co_await std::move(reading);
}

// The root event with no relations asked for from the server: replies only come from the cache.
base::Task<std::optional<Value>> load_raw_event(ThreadRoom room, std::string event_id,
                                                bool log_failure) {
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
    auto events = readable_events(room, {std::move(loaded->event)});
    auto readable = co_await std::move(events);
    if (readable.empty()) co_return std::nullopt;
    co_return std::move(readable.front());
  }
  co_return std::move(loaded->event.json());
}

const Value* content_of(const Value& event) {
  const Value* content = event.find("content");
  return content && content->is_object() ? content : nullptr;
}

bool is_notice_reply(const mxc::ui::ThreadListItem& item) {
  if (!item.latest_event || !item.latest_event->raw) return false;
  const Value& raw = *item.latest_event->raw;
  const Value* type = raw.find("type");
  if (!type || !type->as_string() || *type->as_string() != "m.room.message") return false;
  const Value* content = content_of(raw);
  const Value* msgtype = content ? content->find("msgtype") : nullptr;
  return msgtype && msgtype->as_string() && *msgtype->as_string() == "m.notice";
}

}  // namespace

// ---- caches ----

void cache_thread_topic(const ThreadTopics& topics, ThreadKey key,
                        std::optional<ThreadTopic> topic) {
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

void apply_cached_thread_first_reply(RoomThreadSummary& summary, const ThreadFirstReply& reply) {
  summary.first_reply_sender = reply.sender;
  summary.first_reply_dingtalk_relay_owner_id = reply.dingtalk_relay_owner_id;
  summary.first_reply_is_own = reply.is_own;
}

// ---- topics ----

base::Task<std::optional<ThreadTopic>> resolve_thread_topic(const ThreadRoom& room,
                                                            const ThreadTopics& topics,
                                                            const RoomThreadSummary& summary) {
  if (!summary.root_sender) co_return std::nullopt;
  ThreadKey key{summary.room_id, summary.thread_root_event_id};
  struct Cached {
    bool hit = false;
    std::optional<ThreadTopic> topic;
  };
  auto cached = topics->with([&](const auto& map) -> Cached {
    auto it = map.find(key);
    if (it == map.end()) return {};
    if (!it->second) return {true, std::nullopt};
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
    co_return std::nullopt;
  }
  // In an encrypted room the server sees topic events as m.room.encrypted: ask for every
  // reference and keep the topics once decrypted.
  auto info = room.client->room(room.room_id);
  const bool encrypted = info && info->is_encrypted();
  mxc::RelationsOptions options;
  options.rel_type = "m.reference";
  if (!encrypted) options.event_type = std::string(kThreadTopicType);
  options.dir = mxc::api::Direction::Backward;
  options.limit = kThreadTopicRelationsLimit;
  auto requesting =
      root_relations(room, *root, std::move(options), "failed to load thread topic relations");
  auto answer = co_await std::move(requesting);
  if (!answer) co_return std::nullopt;
  const auto& events = *answer;
  std::optional<ThreadTopic> from_root;
  std::optional<ThreadTopic> from_relay;
  for (const auto& event : events) {
    auto topic = thread_topic::parse_thread_topic(event.to_string(), summary.thread_root_event_id);
    if (!topic) continue;
    if (topic->sender == *summary.root_sender) {
      if (!from_root || topic->origin_server_ts >= from_root->origin_server_ts) from_root = topic;
    } else if (is_relay_topic_sender(topic->sender, room.own_user_id)) {
      if (!from_relay || topic->origin_server_ts >= from_relay->origin_server_ts) {
        from_relay = topic;
      }
    }
  }
  std::optional<ThreadTopic> chosen = from_root ? from_root : from_relay;
  cache_thread_topic(topics, std::move(key), chosen);
  co_return chosen;
}

// ---- first replies ----

base::Task<std::optional<std::vector<Value>>> load_first_thread_reply(ThreadRoom room,
                                                                      std::string thread_root) {
  auto root = mxc::EventId::parse(thread_root);
  if (!root) co_return std::nullopt;
  mxc::RelationsOptions options;
  options.rel_type = "m.thread";
  options.dir = mxc::api::Direction::Forward;
  options.limit = 1;
  auto requesting =
      root_relations(room, *root, std::move(options), "failed to load first thread reply");
  co_return co_await std::move(requesting);
}

base::Task<void> hydrate_thread_first_replies(const ThreadRoom& room,
                                              std::vector<RoomThreadSummary>& summaries,
                                              const ThreadFirstReplies& cache,
                                              const trust::SenderTrustPolicy& policy) {
  const std::string room_id = room.room_id.str();
  auto remember = [&](const RoomThreadSummary& s) {
    cache_thread_first_reply(cache, room_id, s.thread_root_event_id, *s.first_reply_sender,
                             s.first_reply_dingtalk_relay_owner_id, s.first_reply_is_own);
  };
  for (auto& s : summaries) {
    if (s.first_reply_sender) {
      remember(s);
      continue;
    }
    cache->with([&](const auto& map) {
      auto it = map.find(ThreadKey{room_id, s.thread_root_event_id});
      if (it != map.end()) apply_cached_thread_first_reply(s, it->second);
    });
  }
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
    if (auto id = event_id_of(event); id && !distinct[*root].insert(*id).second) continue;
    local_by_root[*root].push_back(std::move(event));
  }
  for (auto& s : summaries) {
    if (!needs(s)) continue;
    auto events = local_by_root.find(s.thread_root_event_id);
    if (events == local_by_root.end()) continue;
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
  auto loading = load_by_key<std::vector<Value>>(
      std::move(remote), [room](std::string root) { return load_first_thread_reply(room, root); });
  auto answers = co_await std::move(loading);
  for (auto& s : summaries) {
    if (!needs(s)) continue;
    auto events = answers.find(s.thread_root_event_id);
    if (events == answers.end()) continue;
    if (ts::backfill_thread_first_reply(s, events->second, room.own_user_id, policy) &&
        s.first_reply_sender) {
      remember(s);
    }
  }
}

// ---- root reply quotes ----

namespace {

// The quote of one replied-to event, with an edit by its own sender applied; none when the event
// cannot be loaded or previewed.
base::Task<std::optional<TimelineReplySummary>> load_reply_target(ThreadRoom room,
                                                                  std::string event_id,
                                                                  trust::SenderTrustPolicy policy) {
  auto parsed = mxc::EventId::parse(event_id);
  if (!parsed) co_return std::nullopt;
  auto loading =
      room.client->load_event(room.room_id, *parsed, {std::string(mxc::store::kRelReplace)});
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::nullopt;
  std::vector<mxc::Event> all;
  all.push_back(std::move(loaded->event));
  for (auto& e : loaded->related) all.push_back(std::move(e));
  auto reading = readable_events(room, std::move(all));
  auto events = co_await std::move(reading);
  if (events.empty()) co_return std::nullopt;
  std::span<const Value> related(events.data() + 1, events.size() - 1);
  co_return mapping::reply_summary_from_timeline_event(events.front(), related, policy);
}

}  // namespace

base::Task<void> hydrate_thread_root_reply_summaries(const ThreadRoom& room,
                                                     std::vector<TimelineMessage>& roots,
                                                     const ReplySummaries& reply_summaries,
                                                     const ThreadRootReplySummaries& cache,
                                                     const trust::SenderTrustPolicy& policy) {
  const std::string room_id = room.room_id.str();
  std::unordered_map<std::string, TimelineReplySummary> resolved;
  std::vector<std::string> pending;
  cache->with([&](const auto& map) {
    for (const auto& m : roots) {
      auto it = map.find(ThreadKey{room_id, m.event_id});
      if (it == map.end()) {
        pending.push_back(m.event_id);
      } else if (it->second) {
        resolved.insert_or_assign(m.event_id, *it->second);
      }
    }
  });
  if (!pending.empty()) {
    auto loading = load_by_key<Value>(std::move(pending), [room](std::string id) {
      return load_raw_event(room, std::move(id), false);
    });
    auto loaded = co_await std::move(loading);
    std::vector<std::pair<std::string, std::optional<TimelineReplySummary>>> results;
    for (const auto& [id, event] : loaded) {
      results.emplace_back(id, mapping::reply_to_event_id(content_of(event)));
    }
    cache->with([&](auto& map) {
      for (const auto& [id, summary] : results) {
        map.insert_or_assign(ThreadKey{room_id, id}, summary);
      }
    });
    for (auto& [id, summary] : results) {
      if (summary) resolved.insert_or_assign(id, std::move(*summary));
    }
  }
  if (resolved.empty()) co_return;

  // Quotes come from the quote cache, else from the quoted event (the roots of this list are in
  // the library's cache by now).
  std::vector<std::string> targets;
  std::set<std::string> asked;
  reply_summaries->with([&](const auto& map) {
    for (auto& [root, summary] : resolved) {
      auto known = map.find(ThreadKey{room_id, summary.event_id});
      if (known != map.end()) {
        summary = known->second;
        continue;
      }
      if (asked.insert(summary.event_id).second) targets.push_back(summary.event_id);
    }
  });
  if (!targets.empty()) {
    auto loading = load_by_key<TimelineReplySummary>(
        std::move(targets),
        [room, policy](std::string id) { return load_reply_target(room, std::move(id), policy); });
    auto found = co_await std::move(loading);
    reply_summaries->with([&](auto& map) {
      for (const auto& [id, summary] : found) map.insert_or_assign(ThreadKey{room_id, id}, summary);
    });
    for (auto& [root, summary] : resolved) {
      auto hit = found.find(summary.event_id);
      if (hit != found.end()) summary = hit->second;
    }
  }
  for (auto& m : roots) {
    auto it = resolved.find(m.event_id);
    if (it == resolved.end()) {
      m.reply_summary.reset();
    } else {
      m.reply_summary = it->second;
    }
  }
}

// ---- latest previews and sender profiles ----

base::Task<std::optional<std::vector<Value>>> load_thread_relations_for_preview(
    ThreadRoom room, std::string thread_root) {
  auto root = mxc::EventId::parse(thread_root);
  if (!root) {
    base::log::warn(kLog, "failed to parse thread root event id for preview lookup",
                    {{"error", mxc::text(root.error())},
                     {"room_id", room.room_id.str()},
                     text_field("thread_root_event_id", thread_root)});
    co_return std::nullopt;
  }
  mxc::RelationsOptions options;
  options.rel_type = "m.thread";
  options.dir = mxc::api::Direction::Backward;
  options.limit = kThreadPreviewRelationsLimit;
  auto requesting = root_relations(room, *root, std::move(options),
                                   "failed to load thread relations for preview");
  co_return co_await std::move(requesting);
}

void apply_thread_sender_profiles(RoomThreadSummary& summary,
                                  const ThreadSenderProfiles& profiles) {
  auto fill = [&](const std::optional<std::string>& sender, std::optional<std::string>& name,
                  std::optional<std::string>& avatar) {
    if (!sender) return;
    auto it = profiles.find(*sender);
    name = it == profiles.end() ? std::nullopt : it->second.display_name;
    avatar = it == profiles.end() ? std::nullopt : it->second.avatar_path;
  };
  fill(summary.root_sender, summary.root_sender_display_name, summary.root_sender_avatar_url);
  fill(summary.first_reply_sender, summary.first_reply_sender_display_name,
       summary.first_reply_sender_avatar_url);
  fill(summary.latest_sender, summary.latest_sender_display_name, summary.latest_sender_avatar_url);
}

// ---- the writer ----

namespace {

void apply_process_previews(const std::vector<mxc::ui::ThreadListItemPtr>& items,
                            std::vector<RoomThreadSummary>& summaries,
                            const std::unordered_set<std::string>& process_ids) {
  if (process_ids.empty()) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& latest = items[i]->latest_event;
    if (!latest || !process_ids.contains(latest->event_id)) continue;
    summaries[i].latest_body = std::string();
    summaries[i].latest_preview = RoomLatestPreview(preview::Process{});
  }
}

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
    if (events == answers.end()) continue;
    if (!ts::backfill_thread_latest_preview(s, events->second, room.own_user_id, policy)) {
      ts::use_thread_root_as_latest(s, room.own_user_id);
    }
  }
}

}  // namespace

base::Task<void> write_thread_snapshot(ThreadSnapshotState state, ThreadRoom room,
                                       std::vector<mxc::ui::ThreadListItemPtr> items) {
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
  auto roots = co_await std::move(loading);

  // The room's cached events, and which of them are process output.
  auto reading = cached_room_events(room);
  auto cached = co_await std::move(reading);
  std::unordered_set<std::string> process_ids;
  for (const auto& event : cached) {
    const Value* sender = event.find("sender");
    if (!sender || !sender->as_string()) continue;
    if (!mapping::is_process_sse_event(*sender->as_string(), &event, policy)) continue;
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
      if (root != roots.end()) {
        ts::merge_thread_relay_metadata_from_root(s, root->second, room.own_user_id, policy);
      }
    }
  }
  apply_process_previews(items, summaries, process_ids);
  auto first_replies =
      hydrate_thread_first_replies(room, summaries, state.thread_first_replies, policy);
  co_await std::move(first_replies);
  auto notices = repair_notice_previews(room, items, summaries, cached, policy);
  co_await std::move(notices);

  std::vector<TimelineMessage> root_messages;
  root_messages.reserve(items.size());
  for (const auto& item : items) {
    auto root = roots.find(item->root.event_id);
    root_messages.push_back(ts::thread_list_item_to_root_message(
        room_id, *item, root == roots.end() ? nullptr : &root->second, room.own_user_id, policy));
  }
  auto quotes = hydrate_thread_root_reply_summaries(room, root_messages, state.reply_summaries,
                                                    state.thread_root_reply_summaries, policy);
  co_await std::move(quotes);

  // Sender names and avatars, each distinct sender once.
  ThreadSenderProfiles profiles;
  if (state.sender_profiles) {
    std::vector<std::string> senders;
    for (const auto& s : summaries) {
      for (const auto* sender : {&s.root_sender, &s.first_reply_sender, &s.latest_sender}) {
        if (*sender) senders.push_back(**sender);
      }
    }
    auto resolving =
        state.sender_profiles->resolve_sender_profiles(room.room_id, std::move(senders));
    auto resolved = co_await std::move(resolving);
    for (auto& [sender, profile] : resolved) {
      profiles.insert_or_assign(sender, ThreadSenderProfile{std::move(profile.display_name),
                                                            std::move(profile.avatar_path)});
    }
  }
  for (auto& s : summaries) {
    if (!s.root_sender) {
      s.topic.reset();
    } else {
      auto resolving = resolve_thread_topic(room, state.thread_topics, s);
      auto topic = co_await std::move(resolving);
      s.topic = topic ? std::optional<std::string>(std::move(topic->topic)) : std::nullopt;
    }
    apply_thread_sender_profiles(s, profiles);
  }

  // Root message avatars (each sender once) and media.
  std::unordered_map<std::string, std::optional<std::string>> root_avatars;
  for (auto& m : root_messages) {
    if (m.sender_avatar_url) {
      auto known = root_avatars.find(m.sender);
      if (known == root_avatars.end()) {
        std::optional<std::string> path;
        if (state.sender_profiles) {
          auto resolving =
              state.sender_profiles->resolve_item_sender_profile(room.room_id, m.sender);
          path = co_await std::move(resolving);
        }
        known = root_avatars.emplace(m.sender, std::move(path)).first;
      }
      m.sender_avatar_url = known->second;
    }
    const Value* content = nullptr;
    if (auto root = roots.find(m.event_id); root != roots.end()) content = content_of(root->second);
    auto media = media::resolve_message_media(state.media_store, room.client, m, content);
    co_await std::move(media);
  }

  state.read_model->with([&](store::ReadModel& model) {
    model.set_thread_roots(room_id, std::move(root_messages));
    model.set_threads(room_id, std::move(summaries));
  });
  state.event_sink->threads_updated(room_id);
}

// ---- participation and agent turns ----

std::optional<std::string> known_thread_root_sender(const SharedReadModel& read_model,
                                                    const std::string& room_id,
                                                    const std::string& thread_root) {
  return read_model->with([&](const store::ReadModel& model) -> std::optional<std::string> {
    auto summary = model.get_thread(room_id, thread_root);
    if (summary && summary->root_sender) return summary->root_sender;
    return model.get_main_timeline_message_sender(room_id, thread_root);
  });
}

bool mark_thread_participated_and_invalidate(const SharedReadModel& read_model,
                                             const ParticipatedThreadLists& lists,
                                             const SharedLocked<std::set<ThreadKey>>& pending,
                                             const std::string& room_id,
                                             const std::string& thread_root) {
  bool changed = read_model->with([&](store::ReadModel& model) {
    bool& flag = model.participation[room_id][thread_root];
    bool was = flag;
    flag = true;
    return !was;
  });
  bool removed = pending->with([&](std::set<ThreadKey>& set) {
    return set.erase(ThreadKey{room_id, thread_root}) > 0;
  });
  if (!changed && !removed) return false;
  lists->with([&](auto& map) {
    auto it = map.find(room_id);
    if (it == map.end()) return;
    it->second.next_batch.reset();
    it->second.loaded = false;
    it->second.end_reached = false;
  });
  return true;
}

bool apply_recovered_agent_thread_turn_event(store::ReadModel& model, const TimelineKey& key,
                                             const Value& event, std::string_view own_user_id,
                                             const trust::SenderTrustPolicy& policy) {
  auto cls = classify_agent_turn_event(event, own_user_id, policy);
  if (std::holds_alternative<AgentTurnUnrelated>(cls)) return false;
  if (const auto* reset = std::get_if<AgentTurnReset>(&cls)) {
    const std::string* root = key.thread_root_event_id();
    if (!root) return false;
    return model.reset_existing_agent_thread_turn(key.room_id(), *root, reset->origin_server_ts);
  }
  const auto& update = std::get<AgentTurnUpdate>(cls);
  return model.update_current_agent_turn(key, update.status, update.conclusion,
                                         update.origin_server_ts);
}

}  // namespace matrix_core::ui_services
